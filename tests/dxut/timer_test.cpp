// The framework's clock and frame-rate meter, driven with chosen times.
#include <gtest/gtest.h>

#include "platform/dxut/timer.h"

using namespace lensora::dxut;

namespace {

TEST(FrameClock, FollowsRealTimeAndStandsStillWhilePaused) {
    FrameClock clock;
    clock.reset(100.0);
    clock.tick(100.5, 0.0, false);
    EXPECT_DOUBLE_EQ(clock.time(), 0.5);
    EXPECT_FLOAT_EQ(clock.elapsed(), 0.5f);
    clock.tick(101.0, 0.0, true);
    clock.tick(103.0, 0.0, true);
    EXPECT_DOUBLE_EQ(clock.time(), 0.5);
    EXPECT_FLOAT_EQ(clock.elapsed(), 0.0f);
    // The paused span is not made up for afterwards.
    clock.tick(103.25, 0.0, false);
    EXPECT_DOUBLE_EQ(clock.time(), 0.75);
    EXPECT_FLOAT_EQ(clock.elapsed(), 0.25f);
}

TEST(FrameClock, ConstantStepIgnoresRealTime) {
    FrameClock clock;
    clock.reset(0.0);
    for (double now : {5.0, 5.001, 60.0}) clock.tick(now, 0.0333, false);
    EXPECT_NEAR(clock.time(), 3 * 0.0333, 1e-12);
    EXPECT_FLOAT_EQ(clock.elapsed(), 0.0333f);
    clock.tick(61.0, 0.0333, true);
    EXPECT_NEAR(clock.time(), 3 * 0.0333, 1e-12);
}

TEST(FrameClock, BackwardsClockGivesNoNegativeStep) {
    FrameClock clock;
    clock.reset(10.0);
    clock.tick(9.0, 0.0, false);
    EXPECT_EQ(clock.elapsed(), 0.0f);
    EXPECT_EQ(clock.time(), 0.0);
}

TEST(FrameRateMeter, MeasuresOverSpansOfAtLeastPointThreeSeconds) {
    FrameRateMeter meter;
    meter.reset(0.0);
    // 20 frames 0.01 s apart: 0.2 s, too short a span for a figure.
    for (int i = 1; i <= 20; ++i) EXPECT_FALSE(meter.frame(i * 0.01));
    EXPECT_EQ(meter.fps(), 0.0f);
    for (int i = 21; i < 30; ++i) EXPECT_FALSE(meter.frame(i * 0.01));
    EXPECT_TRUE(meter.frame(0.30));
    EXPECT_NEAR(meter.fps(), 100.0f, 0.01f);
    // The next span starts afresh: 3 frames over 0.4 s.
    EXPECT_FALSE(meter.frame(0.45));
    EXPECT_FALSE(meter.frame(0.55));
    EXPECT_TRUE(meter.frame(0.70));
    EXPECT_NEAR(meter.fps(), 7.5f, 0.01f);
}

}  // namespace
