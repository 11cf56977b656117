// Xvfb on a display of its own for the length of one test, and the X tools
// the window tests look at it and drive it with.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace lensora::e2e {

// Polls the condition until it holds or the limit is up. Limits are generous:
// a green run must not depend on an idle machine.
bool WaitUntil(const std::function<bool()>& condition, std::chrono::seconds limit);

// The output of a shell command.
std::string Shell(const std::string& command);

// Xvfb, xdotool and xwininfo are all installed.
bool HaveXTools();

class VirtualDisplay {
public:
    // extraArgs go to Xvfb, for instance a font path without the fonts a box needs.
    explicit VirtualDisplay(const std::vector<std::string>& extraArgs = {});
    ~VirtualDisplay();
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;

    bool ok() const { return m_pid > 0; }
    const std::string& name() const { return m_name; }
    // Ends the server at once, as a crash or a lost remote display would.
    void Kill();

    std::string xdotool(const std::string& args) const;
    // A top-level window of that name and no window class (message boxes
    // carry none, so a search by name that needs a class cannot find them).
    bool hasClasslessWindowNamed(const std::string& name) const;
    // The id of the visible window named exactly so, or empty.
    std::string visibleWindow(const std::string& name) const;

    static constexpr int kWidth = 1024;
    static constexpr int kHeight = 768;

private:
    pid_t m_pid = -1;
    std::string m_name;
};

}  // namespace lensora::e2e
