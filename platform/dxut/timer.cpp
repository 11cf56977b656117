// Frame time and frame rate.
#include "platform/dxut/timer.h"

#include <chrono>

namespace lensora::dxut {

// Turns time stamps passed in by the caller into frame times and a frame rate. Each reset sets the
// base for the next measurement, so it comes first, with a time from the same clock.
void FrameClock::reset(double now) {
    m_last = now;
    m_time = 0.0;
    m_elapsed = 0.0f;
}

void FrameClock::tick(double now, double constantStep, bool paused) {
    const double real = now - m_last;
    // Moved on even while paused, so the paused time does not land in the first step afterwards.
    m_last = now;
    if (paused) {
        m_elapsed = 0.0f;
        return;
    }
    const double step = constantStep > 0.0 ? constantStep : (real > 0.0 ? real : 0.0);
    m_time += step;
    m_elapsed = static_cast<float>(step);
}

void FrameRateMeter::reset(double now) {
    m_spanStart = now;
    m_frames = 0;
    m_fps = 0.0f;
}

bool FrameRateMeter::frame(double now) {
    ++m_frames;
    const double span = now - m_spanStart;
    if (span < kSpan) return false;
    // Divides by the real span, not kSpan: 20 frames in 0.4 s give 50.
    m_fps = static_cast<float>(m_frames / span);
    m_frames = 0;
    m_spanStart = now;
    return true;
}

double MonotonicSeconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace lensora::dxut
