// The program in a real window on a virtual X display: its icon, synthetic
// clicks on the panel, full screen and back, and a resize that moves the panels.
#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/dxut/dxut.h"
#include "platform/dxut/exit_code.h"
#include "tests/e2e/run_program.h"

namespace lensora::e2e {
namespace {

constexpr int kScreenWidth = 1024;
constexpr int kScreenHeight = 768;

// Xvfb on a display of its own for the length of one test. Xvfb picks the
// number itself (-displayfd): a number free of lock files here may still be
// taken by a server of another file-system root that shares the abstract sockets.
class VirtualDisplay {
public:
    // extraArgs go to Xvfb, for instance a font path without the fonts a box needs.
    explicit VirtualDisplay(const std::vector<std::string>& extraArgs = {}) {
        int fds[2];
        if (pipe(fds) != 0) return;
        const std::string screen = std::to_string(kScreenWidth) + "x" + std::to_string(kScreenHeight) + "x24";
        const std::string fd = std::to_string(fds[1]);
        m_pid = fork();
        if (m_pid == 0) {
            close(fds[0]);
            std::vector<const char*> argv = {"Xvfb", "-displayfd",   fd.c_str(),  "-screen",
                                             "0",    screen.c_str(), "-nolisten", "tcp"};
            for (const std::string& a : extraArgs) argv.push_back(a.c_str());
            argv.push_back(nullptr);
            execvp("Xvfb", const_cast<char* const*>(argv.data()));
            _exit(127);
        }
        close(fds[1]);
        // Xvfb writes the number once it accepts clients; a loaded machine may take a while.
        std::string number;
        pollfd p{fds[0], POLLIN, 0};
        char c = 0;
        while (m_pid > 0 && poll(&p, 1, 60000) == 1 && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        close(fds[0]);
        if (number.empty()) {
            stop();
            return;
        }
        m_name = ":" + number;
    }
    ~VirtualDisplay() { stop(); }
    bool ok() const { return m_pid > 0; }
    const std::string& name() const { return m_name; }

private:
    void stop() {
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
        }
        m_pid = -1;
    }

    pid_t m_pid = -1;
    std::string m_name;
};

std::string Shell(const std::string& command) {
    std::string output;
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    if (!pipe) return output;
    char buffer[256];
    while (fgets(buffer, sizeof buffer, pipe.get())) output += buffer;
    return output;
}

class WindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!Shell("for t in Xvfb xdotool xwininfo; do command -v $t >/dev/null || echo $t; done").empty())
            GTEST_SKIP() << "Xvfb, xdotool and xwininfo are not installed";
        ASSERT_TRUE(m_display.ok());
    }
    // Message boxes carry no window class, which xdotool's search needs.
    bool hasWindowNamed(const std::string& name) {
        return Shell("DISPLAY=" + m_display.name() + " xwininfo -root -tree").find("\"" + name + "\"") !=
               std::string::npos;
    }
    std::string xdotool(const std::string& args) { return Shell("DISPLAY=" + m_display.name() + " xdotool " + args); }
    // The decimal id of the program's window once it shows; empty if it never does.
    std::string findWindow() {
        std::string window;
        for (int i = 0; i < 100 && window.empty(); i++) {
            window = xdotool("search --name '^Lensora$'");
            if (window.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return window.empty() ? window : std::to_string(std::stoul(window));
    }
    // Client-area size of the window, as X reports it.
    std::pair<int, int> windowSize(const std::string& window) {
        int w = 0, h = 0;
        const std::string geometry = xdotool("getwindowgeometry " + window);
        const size_t at = geometry.find("Geometry: ");
        if (at != std::string::npos) std::sscanf(geometry.c_str() + at, "Geometry: %dx%d", &w, &h);
        return {w, h};
    }
    // Waits until the window has the size or the time is up.
    bool waitForSize(const std::string& window, int w, int h) {
        for (int i = 0; i < 100; i++) {
            if (windowSize(window) == std::make_pair(w, h)) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }
    // A click that arrives before the program has drawn its panels is lost, so
    // click again when nothing happened for a while (a slow, sanitized build
    // on a busy machine may take seconds for its first frames).
    bool clickUntilResized(const std::string& window, int x, int y, std::pair<int, int> from) {
        for (int attempt = 0; attempt < 3; attempt++) {
            click(window, x, y);
            for (int i = 0; i < 150; i++) {
                if (windowSize(window) != from) return true;
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
        }
        return false;
    }
    void click(const std::string& window, int x, int y) {
        xdotool("mousemove --window " + window + " " + std::to_string(x) + " " + std::to_string(y) + " click 1");
    }

    VirtualDisplay m_display;
};

TEST_F(WindowTest, ToggleFullScreenButtonSwitchesAndAResizeMovesThePanels) {
    RunOptions options;
    options.args = {"-noerrormsgboxes", "-startx:0", "-starty:0"};
    options.env = {"DISPLAY=" + m_display.name(), "SDL_VIDEODRIVER=x11"};
    RunningProgram program(options);

    const std::string id = findWindow();
    ASSERT_FALSE(id.empty());
    ASSERT_TRUE(waitForSize(id, 512, 512));
    std::this_thread::sleep_for(std::chrono::seconds(2));  // first frames

    // "Toggle full screen" spans x 377-502, y 10-32 in the 512 x 512 window.
    ASSERT_TRUE(clickUntilResized(id, 440, 21, {512, 512})) << "full screen after the click";
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const auto [fullWidth, fullHeight] = windowSize(id);
    EXPECT_GE(fullWidth, 512);
    EXPECT_TRUE(clickUntilResized(id, fullWidth - 170 + 35 + 60, 21, {fullWidth, fullHeight})) << "windowed again";
    EXPECT_EQ(windowSize(id), std::make_pair(512, 512));

    // After a resize the panel sits at the new right edge: a click at its old
    // place does nothing, one at the new place switches.
    xdotool("windowsize " + id + " 700 500");
    ASSERT_TRUE(waitForSize(id, 700, 500));
    std::this_thread::sleep_for(std::chrono::seconds(1));
    click(id, 440, 21);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    EXPECT_EQ(windowSize(id), std::make_pair(700, 500));
    EXPECT_TRUE(clickUntilResized(id, 700 - 170 + 35 + 60, 21, {700, 500})) << "the panel's new place switches";

    xdotool("key --window " + id + " Escape");
    const RunResult r = program.Wait(30);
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
    EXPECT_EQ(program.Wait(30).exitCode, dxut::kExitNormal);
}

TEST_F(WindowTest, ErrorBoxesShowUnlessSwitchedOff) {
    const std::string sandbox = MakeSandbox({"orlo.bmp"});
    RunOptions options;
    options.program = sandbox + "/lensora";
    options.workingDirectory = sandbox;
    options.env = {"DISPLAY=" + m_display.name(), "SDL_VIDEODRIVER=x11"};

    // Switched off: nothing waits for an answer, the failure still reaches stderr.
    options.args = {"-noerrormsgboxes"};
    options.timeoutSeconds = 60;
    const RunResult quiet = RunProgram(options);
    EXPECT_EQ(quiet.exitCode, dxut::kExitMediaNotFound) << quiet.err;
    EXPECT_NE(quiet.err.find("Could not find required media."), std::string::npos) << quiet.err;
    EXPECT_FALSE(hasWindowNamed("Unexpected error encountered"));

    // On: the trace's box comes up and waits.
    options.args = {};
    {
        RunningProgram program(options);
        bool shown = false;
        for (int i = 0; i < 200 && !shown; i++) {
            shown = hasWindowNamed("Unexpected error encountered");
            if (!shown) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        EXPECT_TRUE(shown) << "the trace's message box was not shown";
    }  // ends the program
    std::filesystem::remove_all(sandbox);
}

// With only the server's built-in fonts no box can open: the failure still
// reaches stderr and the exit code, and one line says that no box will come.
TEST_F(WindowTest, ErrorBoxesThatCannotOpenAreReportedOnce) {
    VirtualDisplay bare({"-fp", "built-ins"});
    ASSERT_TRUE(bare.ok());
    const std::string sandbox = MakeSandbox({"orlo.bmp"});
    RunOptions options;
    options.program = sandbox + "/lensora";
    options.workingDirectory = sandbox;
    options.env = {"DISPLAY=" + bare.name(), "SDL_VIDEODRIVER=x11"};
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

}  // namespace
}  // namespace lensora::e2e
