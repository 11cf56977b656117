// The program in a real window on a virtual X display: its icon, synthetic
// clicks on the panel, full screen and back, and a resize that moves the
// panels; under a window manager (openbox), the click that focuses the window
// and the way back from full screen.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/dxut/dxut.h"
#include "platform/dxut/exit_code.h"
#include "tests/e2e/run_program.h"
#include "tests/e2e/virtual_display.h"

namespace lensora::e2e {
namespace {

using namespace std::chrono_literals;

class WindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!HaveXTools()) GTEST_SKIP() << "Xvfb, xdotool and xwininfo are not installed";
        ASSERT_TRUE(m_display.ok());
    }
    std::string xdotool(const std::string& args) { return m_display.xdotool(args); }
    // The id of the program's window once it shows; empty if it never does.
    std::string findWindow() {
        std::string window;
        WaitUntil([&] { return !(window = m_display.visibleWindow("Lensora")).empty(); }, 90s);
        return window;
    }
    // Client-area size of the window, as X reports it.
    std::pair<int, int> windowSize(const std::string& window) {
        int w = 0, h = 0;
        const std::string geometry = xdotool("getwindowgeometry " + window);
        const size_t at = geometry.find("Geometry: ");
        if (at != std::string::npos) std::sscanf(geometry.c_str() + at, "Geometry: %dx%d", &w, &h);
        return {w, h};
    }
    bool waitForSize(const std::string& window, int w, int h) {
        return WaitUntil([&] { return windowSize(window) == std::make_pair(w, h); }, 60s);
    }
    // A click that arrives before the program has drawn its panels is lost, so
    // click again while nothing happens. A late click cannot switch back: at
    // the other size no button is there.
    bool clickUntilResized(const std::string& window, int x, int y, std::pair<int, int> from) {
        return WaitUntil(
            [&] {
                click(window, x, y);
                return WaitUntil([&] { return windowSize(window) != from; }, 5s);
            },
            90s);
    }
    // The program from a sandbox without the object's texture, on that display:
    // the failure comes before the window shows.
    static RunOptions missingMediaRun(const std::string& sandbox, const std::string& display) {
        RunOptions options;
        options.program = sandbox + "/lensora";
        options.workingDirectory = sandbox;
        options.env = {"DISPLAY=" + display, "SDL_VIDEODRIVER=x11"};
        return options;
    }
    void click(const std::string& window, int x, int y) {
        xdotool("mousemove --window " + window + " " + std::to_string(x) + " " + std::to_string(y) + " click 1");
    }
    // The client area's top-left corner on the screen, as X reports it.
    std::pair<int, int> windowPosition(const std::string& window) {
        int x = -1, y = -1;
        const std::string geometry = xdotool("getwindowgeometry " + window);
        const size_t at = geometry.find("Position: ");
        if (at != std::string::npos) std::sscanf(geometry.c_str() + at, "Position: %d,%d", &x, &y);
        return {x, y};
    }

    VirtualDisplay m_display;
};

// The same display with openbox managing its windows.
class ManagedWindowTest : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        const std::string openbox = Shell("command -v openbox");
        if (openbox.empty()) GTEST_SKIP() << "openbox is not installed";
        RunOptions options;
        options.program = openbox.substr(0, openbox.find('\n'));
        options.args = {"--sm-disable"};
        options.env = {"DISPLAY=" + m_display.name()};
        m_windowManager = std::make_unique<RunningProgram>(options);
        ASSERT_TRUE(WaitUntil(
            [&] {
                return Shell("DISPLAY=" + m_display.name() + " xprop -root _NET_SUPPORTING_WM_CHECK")
                           .find("window id") != std::string::npos;
            },
            60s))
            << "openbox did not take the display";
    }
    // Ended by its pid (as a member of the derived class, before the display goes).
    std::unique_ptr<RunningProgram> m_windowManager;
};

TEST_F(WindowTest, ToggleFullScreenButtonSwitchesAndAResizeMovesThePanels) {
    RunOptions options;
    options.args = {"-noerrormsgboxes", "-startx:0", "-starty:0"};
    options.env = {"DISPLAY=" + m_display.name(), "SDL_VIDEODRIVER=x11"};
    RunningProgram program(options);

    const std::string id = findWindow();
    ASSERT_FALSE(id.empty());
    ASSERT_TRUE(waitForSize(id, 512, 512));

    // "Toggle full screen" spans x 377-502, y 10-32 in the 512 x 512 window.
    constexpr int kFullWidth = VirtualDisplay::kWidth, kFullHeight = VirtualDisplay::kHeight;
    ASSERT_TRUE(clickUntilResized(id, 440, 21, {512, 512})) << "full screen after the click";
    ASSERT_TRUE(waitForSize(id, kFullWidth, kFullHeight));
    EXPECT_TRUE(clickUntilResized(id, kFullWidth - 170 + 35 + 60, 21, {kFullWidth, kFullHeight})) << "windowed again";
    EXPECT_TRUE(waitForSize(id, 512, 512));

    // After a resize the panel sits at the new right edge: a click at its old
    // place does nothing. The resize reaches the program before the click, and
    // the Alt+Enter after the click shows that the click was handled: had the
    // click switched to full screen, Alt+Enter would switch back.
    xdotool("windowsize " + id + " 700 500");
    ASSERT_TRUE(waitForSize(id, 700, 500));
    click(id, 440, 21);
    xdotool("key --window " + id + " alt+Return");
    EXPECT_TRUE(waitForSize(id, kFullWidth, kFullHeight)) << "the click at the old place did something";
    EXPECT_TRUE(clickUntilResized(id, kFullWidth - 170 + 35 + 60, 21, {kFullWidth, kFullHeight}));
    EXPECT_TRUE(waitForSize(id, 700, 500));
    EXPECT_TRUE(clickUntilResized(id, 700 - 170 + 35 + 60, 21, {700, 500})) << "the panel's new place switches";

    xdotool("key --window " + id + " Escape");
    const RunResult r = program.Wait(60);
    EXPECT_EQ(r.exitCode, dxut::kExitNormal) << r.err;
}

// WinMain passes no icon, so the window shows the program file's first icon
// group: its largest full-colour image, pixel for pixel.
TEST_F(WindowTest, ShowsTheProgramsIcon) {
    int groupCount = 0;
    const DXUTIconGroup* groups = DXUTGetProgramIcons(&groupCount);
    ASSERT_GE(groupCount, 1);
    const DXUTIconImage* expected = nullptr;
    for (int i = 0; i < groups[0].imageCount; i++) {
        const DXUTIconImage& image = groups[0].images[i];
        if (image.width == 48 && image.bitsPerPixel == 32) expected = &image;
    }
    ASSERT_NE(expected, nullptr) << "no 48-pixel full-colour image in the group";

    RunOptions options;
    options.args = {"-noerrormsgboxes"};
    options.env = {"DISPLAY=" + m_display.name(), "SDL_VIDEODRIVER=x11"};
    RunningProgram program(options);
    const std::string id = findWindow();
    ASSERT_FALSE(id.empty());

    // "_NET_WM_ICON = width, height, pixel, pixel, ..." with ARGB pixels, rows top-down.
    const std::string icon = Shell("DISPLAY=" + m_display.name() + " xprop -id " + id + " -notype 32c _NET_WM_ICON");
    const size_t equals = icon.find(" = ");
    ASSERT_NE(equals, std::string::npos) << icon;
    std::istringstream fields(icon.substr(equals + 3));
    std::vector<unsigned long> values;
    for (std::string field; std::getline(fields, field, ',');) values.push_back(std::stoul(field));
    ASSERT_EQ(values.size(), 2u + 48 * 48) << icon.substr(0, 200);
    EXPECT_EQ(values[0], 48u);
    EXPECT_EQ(values[1], 48u);
    int different = 0;
    for (int i = 0; i < 48 * 48; i++) different += values[2 + i] != expected->pixels[i];
    EXPECT_EQ(different, 0) << "pixels unlike the icon's";
    xdotool("key --window " + id + " Escape");
    EXPECT_EQ(program.Wait(60).exitCode, dxut::kExitNormal);
}

// The reference device's frames reach the window through a copy of their own
// (the hardware device draws into it straight): the same still picture, the
// settings dialog, must show the same way up on both.
TEST_F(WindowTest, TheReferenceDeviceShowsItsFramesTheSameWayUpAsTheHardwareOne) {
    auto stillPicture = [&](std::vector<std::string> args, int* width) {
        args.push_back("-noerrormsgboxes");
        RunOptions options;
        options.args = args;
        options.env = {"DISPLAY=" + m_display.name(), "SDL_VIDEODRIVER=x11"};
        RunningProgram program(options);
        std::string picture;
        const std::string id = findWindow();
        if (!id.empty()) {
            *width = windowSize(id).first;
            auto shot = [&] {
                return Shell("DISPLAY=" + m_display.name() + " import -window " + id + " -depth 8 rgb:- 2>/dev/null");
            };
            // A frame of the scene has shown (the reference device takes
            // seconds a frame), then the dialog, unchanged over seconds.
            const std::string first = shot();
            EXPECT_TRUE(WaitUntil([&] { return shot() != first; }, 90s)) << "no frames";
            const std::string scene = shot();
            xdotool("key --window " + id + " F2");
            EXPECT_TRUE(WaitUntil(
                [&] {
                    picture = shot();
                    if (picture.empty() || picture == scene) return false;
                    std::this_thread::sleep_for(3s);
                    return picture == shot();
                },
                90s))
                << "the settings dialog did not show";
        }
        // Not Escape: the window goes before the key is up, and a key left
        // down on the display would end the next run as it starts.
        program.Signal(SIGTERM);
        const RunResult r = program.Wait(60);
        EXPECT_EQ(r.exitCode, dxut::kExitTerminated) << r.err;
        return picture;
    };
    int width = 0, refWidth = 0;
    const std::string hal = stillPicture({}, &width);
    const std::string ref = stillPicture({"-forceref"}, &refWidth);
    ASSERT_GT(width, 0);
    ASSERT_EQ(refWidth, width);
    ASSERT_EQ(ref.size(), hal.size());
    const size_t row = static_cast<size_t>(width) * 3, rows = hal.size() / row;
    ASSERT_GT(rows, 0u);
    // Mean difference from the hardware picture as it is and upside down.
    double same = 0, flipped = 0;
    for (size_t y = 0; y < rows; y++) {
        for (size_t x = 0; x < row; x++) {
            const int r = static_cast<unsigned char>(ref[y * row + x]);
            same += std::abs(r - static_cast<unsigned char>(hal[y * row + x]));
            flipped += std::abs(r - static_cast<unsigned char>(hal[(rows - 1 - y) * row + x]));
        }
    }
    same /= static_cast<double>(hal.size());
    flipped /= static_cast<double>(hal.size());
    EXPECT_LT(same * 4, flipped) << "mean difference " << same << " as it is, " << flipped << " upside down";
}

TEST_F(WindowTest, ErrorBoxesShowUnlessSwitchedOff) {
    const std::string sandbox = MakeSandbox({"orlo.bmp"});
    RunOptions options = missingMediaRun(sandbox, m_display.name());

    // Switched off: nothing waits for an answer, the failure still reaches stderr.
    options.args = {"-noerrormsgboxes"};
    options.timeoutSeconds = 60;
    const RunResult quiet = RunProgram(options);
    EXPECT_EQ(quiet.exitCode, dxut::kExitMediaNotFound) << quiet.err;
    EXPECT_NE(quiet.err.find("Could not find required media."), std::string::npos) << quiet.err;
    EXPECT_FALSE(m_display.hasClasslessWindowNamed("Unexpected error encountered"));

    // On: the trace's box comes up and waits.
    options.args = {};
    {
        RunningProgram program(options);
        EXPECT_TRUE(WaitUntil([&] { return m_display.hasClasslessWindowNamed("Unexpected error encountered"); }, 90s))
            << "the trace's message box was not shown";
    }  // ends the program
    std::filesystem::remove_all(sandbox);
}

// The box comes up before the window shows; it lies on the screen wherever the
// window was asked to be.
TEST_F(WindowTest, ErrorBoxesLieOnTheScreenWhereverTheWindowIs) {
    const std::string sandbox = MakeSandbox({"orlo.bmp"});
    RunOptions options = missingMediaRun(sandbox, m_display.name());
    const std::pair<int, int> corners[] = {{0, 0}, {VirtualDisplay::kWidth - 200, VirtualDisplay::kHeight - 200}};
    for (const auto& [x, y] : corners) {
        SCOPED_TRACE("window at " + std::to_string(x) + "," + std::to_string(y));
        options.args = {"-startx:" + std::to_string(x), "-starty:" + std::to_string(y)};
        RunningProgram program(options);
        const std::string name = "\"Unexpected error encountered\": ()";
        std::string tree;
        ASSERT_TRUE(WaitUntil(
            [&] {
                return (tree = Shell("DISPLAY=" + m_display.name() + " xwininfo -root -tree")).find(name) !=
                       std::string::npos;
            },
            90s))
            << "the trace's message box was not shown";
        int w = 0, h = 0, bx = 0, by = 0;
        ASSERT_EQ(std::sscanf(tree.c_str() + tree.find(name) + name.size(), " %dx%d+%d+%d", &w, &h, &bx, &by), 4)
            << tree;
        EXPECT_GE(bx, 0);
        EXPECT_GE(by, 0);
        EXPECT_LE(bx + w, VirtualDisplay::kWidth);
        EXPECT_LE(by + h, VirtualDisplay::kHeight);
    }  // each run ends with its program
    std::filesystem::remove_all(sandbox);
}

// With only the server's built-in fonts no box can open: the failure still
// reaches stderr and the exit code, and one line says that no box will come.
TEST_F(WindowTest, ErrorBoxesThatCannotOpenAreReportedOnce) {
    VirtualDisplay bare({"-fp", "built-ins"});
    ASSERT_TRUE(bare.ok());
    const std::string sandbox = MakeSandbox({"orlo.bmp"});
    RunOptions options = missingMediaRun(sandbox, bare.name());
    options.timeoutSeconds = 60;
    const RunResult r = RunProgram(options);
    EXPECT_EQ(r.exitCode, dxut::kExitMediaNotFound) << r.err;
    EXPECT_NE(r.err.find("Could not find required media."), std::string::npos) << r.err;
    const std::string notice = "Message boxes cannot be shown";
    const size_t first = r.err.find(notice);
    ASSERT_NE(first, std::string::npos) << r.err;
    EXPECT_EQ(r.err.find(notice, first + 1), std::string::npos) << "said more than once:\n" << r.err;
    std::filesystem::remove_all(sandbox);
}

// The window is made ready first (full screen and back, so the loop runs and
// the panels are placed), then another window takes the focus; one click on
// "Toggle full screen" both focuses Lensora and presses the button.
TEST_F(ManagedWindowTest, TheClickThatFocusesTheWindowCounts) {
    RunOptions options;
    options.args = {"-noerrormsgboxes", "-startx:0", "-starty:0"};
    options.env = {"DISPLAY=" + m_display.name(), "SDL_VIDEODRIVER=x11"};
    RunningProgram program(options);
    const std::string id = findWindow();
    ASSERT_FALSE(id.empty());
    ASSERT_TRUE(waitForSize(id, 512, 512));
    xdotool("key --window " + id + " alt+Return");
    ASSERT_TRUE(waitForSize(id, VirtualDisplay::kWidth, VirtualDisplay::kHeight));
    xdotool("key --window " + id + " alt+Return");
    ASSERT_TRUE(waitForSize(id, 512, 512));

    RunOptions otherOptions;
    otherOptions.program = "/usr/bin/xmessage";
    otherOptions.args = {"-geometry", "+700+600", "another window"};
    otherOptions.env = {"DISPLAY=" + m_display.name()};
    RunningProgram other(otherOptions);
    std::string otherId;
    ASSERT_TRUE(WaitUntil([&] { return !(otherId = m_display.visibleWindow("xmessage")).empty(); }, 60s));
    xdotool("windowactivate --sync " + otherId);
    ASSERT_TRUE(WaitUntil([&] { return xdotool("getactivewindow").find(otherId) == 0; }, 30s))
        << "the other window did not take the focus";

    click(id, 440, 21);  // once only
    EXPECT_TRUE(waitForSize(id, VirtualDisplay::kWidth, VirtualDisplay::kHeight))
        << "the focusing click did not press the button";
    xdotool("key --window " + id + " Escape");
    EXPECT_EQ(program.Wait(60).exitCode, dxut::kExitNormal);
}

// The window manager's frame (title bar, border) is put back around the
// window where it was: three round trips leave the window where it started.
TEST_F(ManagedWindowTest, FullScreenAndBackReturnsTheWindowWhereItWas) {
    RunOptions options;
    options.args = {"-noerrormsgboxes", "-startx:300", "-starty:200"};
    options.env = {"DISPLAY=" + m_display.name(), "SDL_VIDEODRIVER=x11"};
    RunningProgram program(options);
    const std::string id = findWindow();
    ASSERT_FALSE(id.empty());
    ASSERT_TRUE(waitForSize(id, 512, 512));
    // Placed by the window manager once mapped: wait until it stays put.
    std::pair<int, int> start = windowPosition(id);
    ASSERT_TRUE(WaitUntil(
        [&] {
            const std::pair<int, int> before = start;
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            start = windowPosition(id);
            return start == before;
        },
        30s));
    for (int trip = 1; trip <= 3; trip++) {
        SCOPED_TRACE("round trip " + std::to_string(trip));
        xdotool("key --window " + id + " alt+Return");
        ASSERT_TRUE(waitForSize(id, VirtualDisplay::kWidth, VirtualDisplay::kHeight));
        xdotool("key --window " + id + " alt+Return");
        ASSERT_TRUE(waitForSize(id, 512, 512));
        std::pair<int, int> now;
        EXPECT_TRUE(WaitUntil([&] { return (now = windowPosition(id)) == start; }, 10s))
            << "at " << now.first << "," << now.second << " instead of " << start.first << "," << start.second;
    }
    xdotool("key --window " + id + " Escape");
    EXPECT_EQ(program.Wait(60).exitCode, dxut::kExitNormal);
}

}  // namespace
}  // namespace lensora::e2e
