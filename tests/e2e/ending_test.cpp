// Ending from outside, in a real window on a virtual X display: the display
// lost under a running program, and SIGTERM, SIGINT and SIGHUP, on both
// devices and while a message box or the settings dialog waits.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/dxut/exit_code.h"
#include "tests/e2e/run_program.h"
#include "tests/e2e/virtual_display.h"

namespace lensora::e2e {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Runs the real program on a virtual X display and ends it from outside, by killing the display or
// sending a signal. Each run is started with RunningProgram, watched until its window or box
// shows, then disturbed, and Wait collects its exit code and stderr. The Ending fixture owns the
// display and supplies the environment that points the program at it. Waiting for the window first
// matters: an earlier signal would test start-up, not a running program.
const char* const kReferencesHeld = "The D3D device has a non-zero reference count";

// Steps on by one character after a hit, so overlapping matches count too. The callers need the
// number, since a message printed twice is also a failure.
size_t Count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

void ExpectNoSanitizerReport(const std::string& err) {
    for (const char* report : {"ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "runtime error:"})
        EXPECT_EQ(err.find(report), std::string::npos) << err;
}

class Ending : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip in SetUp also keeps the test body from running, so a machine without the tools
        // reports a skip and not a failure.
        if (!HaveXTools()) GTEST_SKIP() << "Xvfb, xdotool and xwininfo are not installed";
        ASSERT_TRUE(m_display.ok());
    }
    RunOptions onDisplay(std::vector<std::string> args) const {
        RunOptions options;
        options.args = std::move(args);
        // Names the X11 driver outright, so that SDL opens a real window on this display and does
        // not choose another backend.
        options.env = {"DISPLAY=" + m_display.name(), "SDL_VIDEODRIVER=x11"};
        return options;
    }
    // The window shows once the device and its objects are made.
    std::string waitForWindow() const {
        std::string id;
        // The lambda stores each answer in id, so the last one is returned. On a timeout that is
        // an empty string, which the callers check.
        WaitUntil([&] { return !(id = m_display.visibleWindow("Lensora")).empty(); }, 90s);
        return id;
    }
    // A screenshot of the window, as raw pixels.
    std::string picture(const std::string& id) const {
        // Error output is thrown away, so a failed screenshot comes back as an empty string.
        return Shell("DISPLAY=" + m_display.name() + " import -window " + id + " rgb:- 2>/dev/null");
    }

    VirtualDisplay m_display;
};

// The id also becomes the test's name suffix, so it must hold only letters, digits or underscores.
struct Device {
    const char* id;
    std::vector<std::string> args;
};

void PrintTo(const Device& device, std::ostream* os) { *os << device.id; }

// Adds the parameter to the plain fixture, which leaves Ending itself usable with TEST_F below.
class EndingOnEachDevice : public Ending, public ::testing::WithParamInterface<Device> {};

TEST_P(EndingOnEachDevice, LosingTheDisplayEndsTheRunWithOneLine) {
    std::vector<std::string> args = GetParam().args;
    args.push_back("-noerrormsgboxes");
    RunningProgram program(onDisplay(args));
    ASSERT_FALSE(waitForWindow().empty());
    const std::string line = "Lensora: the connection to the display " + m_display.name() + " was lost; ending.\n";
    m_display.Kill();

    const RunResult r = program.Wait(60);
    ASSERT_FALSE(r.timedOut) << "still running after the display was lost:\n" << r.err;
    // Losing the display must end in an ordinary exit with a code; death by a signal would show in
    // r.signal.
    EXPECT_EQ(r.exitCode, dxut::kExitFailure) << "signal " << r.signal << "\n" << r.err;
    EXPECT_EQ(Count(r.err, line), 1u) << r.err;
    ExpectNoSanitizerReport(r.err);
}

TEST_P(EndingOnEachDevice, EachEndSignalEndsTheRunWithItsCode) {
    const struct {
        int signal;
        const char* name;
        dxut::ExitCode code;
    } cases[] = {
        {SIGTERM, "SIGTERM", dxut::kExitTerminated},
        {SIGINT, "SIGINT", dxut::kExitInterrupted},
        {SIGHUP, "SIGHUP", dxut::kExitHangUp},
    };
    std::vector<std::string> args = GetParam().args;
    args.push_back("-noerrormsgboxes");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RunningProgram program(onDisplay(args));
        ASSERT_FALSE(waitForWindow().empty());
        program.Signal(c.signal);
        const RunResult r = program.Wait(60);
        ASSERT_FALSE(r.timedOut) << r.err;
        EXPECT_EQ(r.exitCode, c.code) << "signal " << r.signal << "\n" << r.err;
        EXPECT_EQ(Count(r.err, std::string("Lensora: ") + c.name + " received;"), 1u) << r.err;
        // The framework prints this when objects still hold the device at release, so its absence
        // shows that the signal led through the normal clean-up.
        EXPECT_EQ(r.err.find(kReferencesHeld), std::string::npos) << r.err;
        ExpectNoSanitizerReport(r.err);
        // The next round finds its window by the same title, so this one has to be gone first;
        // otherwise the wait could pick up the old window.
        EXPECT_TRUE(WaitUntil([&] { return m_display.visibleWindow("Lensora").empty(); }, 60s));
    }
}

INSTANTIATE_TEST_SUITE_P(Devices, EndingOnEachDevice,
                         ::testing::Values(Device{"Hardware", {}}, Device{"Reference", {"-forceref"}}),
                         [](const ::testing::TestParamInfo<Device>& info) { return std::string(info.param.id); });

// A box waits for an answer in a process of its own; the signal takes it
// down and the run closes as usual.
TEST_F(Ending, ASignalTakesDownTheMessageBoxTheRunWaitsIn) {
    const std::string sandbox = MakeSandbox({"orlo.bmp"});
    const std::string config = sandbox + "/config";  // no setting yet: the warning shows
    fs::create_directory(config);
    const struct {
        const char* box;
        std::vector<std::string> args;
    } cases[] = {
        {"Unexpected error encountered", {}},  // the trace's box for the missing texture
        {"Lensora", {"-forceref"}},            // the reference-rasterizer warning, before the device
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.box);
        RunOptions options = onDisplay(c.args);
        // Points at the empty folder, so a choice saved by the user running the tests cannot
        // suppress the warning.
        options.env.push_back("XDG_CONFIG_HOME=" + config);
        // Only the first case needs the sandbox copy, whose missing texture raises the box. The
        // -forceref case keeps the default program.
        if (c.args.empty()) {
            options.program = sandbox + "/lensora";
            options.workingDirectory = sandbox;
        }
        RunningProgram program(options);
        ASSERT_TRUE(WaitUntil([&] { return m_display.hasClasslessWindowNamed(c.box); }, 90s)) << "no box";
        program.Signal(SIGTERM);
        const RunResult r = program.Wait(60);
        ASSERT_FALSE(r.timedOut) << r.err;
        EXPECT_EQ(r.exitCode, dxut::kExitTerminated) << "signal " << r.signal << "\n" << r.err;
        // The box lives in another process, so the program's exit alone does not prove that it is
        // gone.
        EXPECT_TRUE(WaitUntil([&] { return !m_display.hasClasslessWindowNamed(c.box); }, 60s)) << "the box stayed";
        ExpectNoSanitizerReport(r.err);
    }
    fs::remove_all(sandbox);
}

TEST_F(Ending, ASignalEndsTheRunWhileTheSettingsDialogIsShown) {
    RunningProgram program(onDisplay({"-noerrormsgboxes"}));
    const std::string id = waitForWindow();
    ASSERT_FALSE(id.empty());
    // The turning object changes every frame; the dialog, shown alone, does not.
    ASSERT_TRUE(WaitUntil([&] { return picture(id) != picture(id); }, 90s)) << "no frames";
    m_display.xdotool("key --window " + id + " F2");
    ASSERT_TRUE(WaitUntil(
        [&] {
            const std::string first = picture(id);
            // Two equal pictures mean the animation has given way to the dialog. The empty check
            // matters because two failed screenshots would be equal as well.
            return !first.empty() && first == picture(id);
        },
        90s))
        << "the settings dialog did not show";

    program.Signal(SIGTERM);
    const RunResult r = program.Wait(60);
    ASSERT_FALSE(r.timedOut) << r.err;
    EXPECT_EQ(r.exitCode, dxut::kExitTerminated) << "signal " << r.signal << "\n" << r.err;
    // The device must be released with nothing left holding it, even though the signal came while
    // the dialog was up.
    EXPECT_EQ(r.err.find(kReferencesHeld), std::string::npos) << r.err;
    ExpectNoSanitizerReport(r.err);
}

}  // namespace
}  // namespace lensora::e2e
