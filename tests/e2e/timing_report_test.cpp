// The LENSORA_TIMING report of build/lensora and of the frame-time baseline:
// one line, written only when asked, with the frames that were presented.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "platform/dxut/exit_code.h"
#include "tests/e2e/run_program.h"

namespace lensora::e2e {
namespace {

namespace fs = std::filesystem;

// The figures of one report line as numbers. The child writes the line to the file named by
// LENSORA_TIMING, ReadAll loads it and ParseReport converts it; the tests then check the frame
// count exactly but the times only for being positive, since those vary between machines. frames
// stands last here but second in the line.
struct Report {
    double firstFrameMs, frameMsMedian, drawsPerFrame, stateChangesPerFrame, peakRssMib;
    unsigned frames;
};

// The whole text must be exactly one report line.
bool ParseReport(const std::string& text, Report* pReport) {
    // The value patterns admit only digits and dots, so a negative number, an exponent or nan
    // fails the match.
    static const std::regex kLine(
        "first_frame_ms=([0-9.]+) frames=([0-9]+) frame_ms_median=([0-9.]+) draws_per_frame=([0-9.]+) "
        "state_changes_per_frame=([0-9.]+) peak_rss_mib=([0-9.]+)\n");
    std::smatch m;
    // regex_match, unlike regex_search, rejects any text around the line, so a second report or a
    // missing newline fails and *pReport stays untouched.
    if (!std::regex_match(text, m, kLine)) return false;
    *pReport = {std::stod(m[1]), std::stod(m[3]), std::stod(m[4]),
                std::stod(m[5]), std::stod(m[6]), static_cast<unsigned>(std::stoul(m[2]))};
    return true;
}

// A file that cannot be opened gives an empty string, which ParseReport rejects, so a report that
// was never written fails the test.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class TimingReport : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test processes that run side by side from sharing a file.
        m_path = (fs::temp_directory_path() / ("lensora-timing-" + std::to_string(getpid()))).string();
    }
    // remove just returns false for a missing file, so a test that wrote no report there still
    // tears down normally.
    void TearDown() override { fs::remove(m_path); }
    std::string m_path;
};

TEST_F(TimingReport, ProgramWritesOneLineForThePresentedFrames) {
    RunOptions options;
    options.args = {"-quitafterframe:4", "-constantframetime", "-noerrormsgboxes"};
    options.env = {"LENSORA_TIMING=" + m_path};
    const RunResult r = RunProgram(options);
    ASSERT_EQ(r.exitCode, dxut::kExitNormal) << r.err;
    Report report{};
    const std::string text = ReadAll(m_path);
    ASSERT_TRUE(ParseReport(text, &report)) << text;
    EXPECT_EQ(report.frames, 4u);
    EXPECT_GT(report.firstFrameMs, 0.0);
    EXPECT_GT(report.frameMsMedian, 0.0);
    // The object, the room, the lens quad and the thumbnail at the least,
    // besides the panels and the statistics text.
    EXPECT_GE(report.drawsPerFrame, 4.0);
    EXPECT_GT(report.stateChangesPerFrame, 0.0);
    // A GL driver and the media: tens of MiB at the least.
    EXPECT_GT(report.peakRssMib, 10.0);
}

TEST_F(TimingReport, DashWritesToStderrAndNothingIsWrittenUnasked) {
    RunOptions options;
    options.args = {"-quitafterframe:2", "-constantframetime", "-noerrormsgboxes"};
    options.env = {"LENSORA_TIMING=-"};
    RunResult r = RunProgram(options);
    ASSERT_EQ(r.exitCode, dxut::kExitNormal) << r.err;
    EXPECT_NE(r.err.find("first_frame_ms="), std::string::npos) << r.err;
    // The spaces pin the whole number: frames=20 would not match.
    EXPECT_NE(r.err.find(" frames=2 "), std::string::npos) << r.err;

    // The variable is set again rather than left out, so that a value inherited from the tester's
    // shell is replaced.
    options.env = {"LENSORA_TIMING="};
    r = RunProgram(options);
    ASSERT_EQ(r.exitCode, dxut::kExitNormal) << r.err;
    EXPECT_EQ(r.err.find("first_frame_ms="), std::string::npos) << r.err;
}

TEST_F(TimingReport, BaselineWritesTheSameLineWithItsOwnCounts) {
    const std::string baseline = BinaryDir() + "/lensora_baseline";
    if (!fs::exists(baseline)) GTEST_SKIP() << "configure with -DLENSORA_BENCH=ON to build " << baseline;
    RunOptions options;
    options.program = baseline;
    options.args = {"-quitafterframe:3", "-constantframetime", "-width:320", "-height:200"};
    options.env = {"LENSORA_TIMING=" + m_path};
    const RunResult r = RunProgram(options);
    ASSERT_EQ(r.exitCode, dxut::kExitNormal) << r.err;
    Report report{};
    const std::string text = ReadAll(m_path);
    ASSERT_TRUE(ParseReport(text, &report)) << text;
    EXPECT_EQ(report.frames, 3u);
    // Equality here, where the program's own test sets a lower bound: one draw more or fewer in
    // the reported figure fails.
    EXPECT_DOUBLE_EQ(report.drawsPerFrame, 4.0);
    EXPECT_GT(report.stateChangesPerFrame, 0.0);
}

}  // namespace
}  // namespace lensora::e2e
