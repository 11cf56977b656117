// The timing report's arithmetic, its reading of /proc and its writing of
// the file, without a device.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/dxut/frame_timing.h"
#include "tests/support/file_faults.h"
#include "tests/support/scratch_folder.h"

using namespace lensora::dxut;

namespace {

TEST(FrameTimingStartTime, ReadsFieldTwentyTwoWhateverTheCommandName) {
    // Fields 3..21 are filler; 22 is the start time.
    const std::string tail = " S 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 987654 19 20\n";
    struct Case {
        const char* what;
        std::string line;
        bool ok;
        unsigned long long ticks;
    } cases[] = {
        {"plain name", "1234 (lensora)" + tail, true, 987654},
        {"name with blanks and parentheses", "1234 (a) b (c d)" + tail, true, 987654},
        {"no name", "1234 lensora S 1 2 3", false, 0},
        {"line ends before field 22", "1234 (lensora) S 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18", false, 0},
        {"field 22 not a number", "1234 (lensora) S 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 x9 19", false, 0},
        {"field 22 overflows",
         "1234 (lensora) S 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 99999999999999999999999 19", false, 0},
    };
    for (const Case& c : cases) {
        unsigned long long ticks = 0;
        EXPECT_EQ(ParseProcessStartTicks(c.line, &ticks), c.ok) << c.what;
        if (c.ok) {
            EXPECT_EQ(ticks, c.ticks) << c.what;
        }
    }
}

TEST(FrameTimingStartTime, CountsFromTheProcessStart) {
    const double before = MillisecondsSinceProcessStart();
    ASSERT_TRUE(std::isfinite(before));
    EXPECT_GE(before, 0.0);
    usleep(30000);
    // Clock ticks are coarse, but the start stays put while now moves on.
    EXPECT_GE(MillisecondsSinceProcessStart() - before, 29.0);
}

TEST(FrameTimingSummary, MediansOfPresentIntervalsAndOfCounters) {
    // Intervals 10, 30, 20 ms: the median is the middle one, not the mean.
    const FrameTimingSummary odd = SummarizeFrames(250.0, {1.000, 1.010, 1.040, 1.060}, {4, 9, 4, 4}, {20, 20, 90, 21});
    EXPECT_EQ(odd.frames, 4u);
    EXPECT_NEAR(odd.frameMsMedian, 20.0, 1e-9);
    EXPECT_DOUBLE_EQ(odd.drawsPerFrame, 4.0);
    EXPECT_DOUBLE_EQ(odd.stateChangesPerFrame, 20.5);
    EXPECT_DOUBLE_EQ(odd.firstFrameMs, 250.0);

    // Intervals 10 and 30 ms: an even count takes the mean of the two middles.
    const FrameTimingSummary even = SummarizeFrames(1.0, {2.0, 2.010, 2.040}, {1, 2, 3}, {5, 5, 5});
    EXPECT_NEAR(even.frameMsMedian, 20.0, 1e-9);
    EXPECT_DOUBLE_EQ(even.drawsPerFrame, 2.0);

    // One frame has no interval.
    const FrameTimingSummary single = SummarizeFrames(1.0, {2.0}, {7}, {8});
    EXPECT_EQ(single.frames, 1u);
    EXPECT_TRUE(std::isnan(single.frameMsMedian));
    EXPECT_DOUBLE_EQ(single.drawsPerFrame, 7.0);
}

TEST(FrameTimingSummary, OneLineOfNamedFields) {
    EXPECT_EQ(FormatFrameTimingLine({212.46, 300, 16.6667, 13.0, 84.5, 131.26}),
              "first_frame_ms=212.5 frames=300 frame_ms_median=16.667 draws_per_frame=13.0 "
              "state_changes_per_frame=84.5 peak_rss_mib=131.3");
    EXPECT_EQ(FormatFrameTimingLine({std::nan(""), 1, std::nan(""), 4.0, 25.0}),
              "first_frame_ms=nan frames=1 frame_ms_median=nan draws_per_frame=4.0 state_changes_per_frame=25.0 "
              "peak_rss_mib=nan");
}

// The report is read from the environment once: one case a process. A
// report that does not fit on the disk leaves the last one as it was.
TEST(FrameTimingReport, AReportThatCannotBeWrittenLeavesTheLastOne) {
    namespace fs = std::filesystem;
    const lensora::test::ScratchFolder scratch("timing");
    const fs::path& folder = scratch.path();
    const fs::path report = folder / "timing.txt";
    std::ofstream(report) << "first_frame_ms=1.0 frames=2\n";
    const auto before = lensora::test::FolderContents(folder);
    setenv("LENSORA_TIMING", report.c_str(), 1);
    RecordFramePresented(3, 4);
    lensora::test::StderrCapture capture;
    {
        lensora::test::FileSizeLimit limit(8);
        WriteFrameTimingReport();
    }
    const std::string err = capture.text();
    EXPECT_EQ(lensora::test::FolderContents(folder), before);
    EXPECT_NE(err.find("Lensora: cannot write the timing report: " + report.string() + ": "), std::string::npos) << err;
}

}  // namespace
