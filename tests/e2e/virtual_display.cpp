// Xvfb for one test, and the X tools around it.
#include "tests/e2e/virtual_display.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <thread>

namespace lensora::e2e {

bool WaitUntil(const std::function<bool()>& condition, std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return true;
}

std::string Shell(const std::string& command) {
    std::string output;
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    if (!pipe) return output;
    char buffer[256];
    while (fgets(buffer, sizeof buffer, pipe.get())) output += buffer;
    return output;
}

bool HaveXTools() {
    return Shell("for t in Xvfb xdotool xwininfo; do command -v $t >/dev/null || echo $t; done").empty();
}

VirtualDisplay::VirtualDisplay(const std::vector<std::string>& extraArgs) {
    // The server picks a free display itself (-displayfd) and says which once
    // it accepts clients, so suites side by side never race for a number; one
    // free of lock files here may also be taken by a server of another
    // file-system root that shares the abstract sockets.
    int ready[2];
    if (pipe(ready) != 0) return;
    const std::string fd = std::to_string(ready[1]);
    const std::string screen = std::to_string(kWidth) + "x" + std::to_string(kHeight) + "x24";
    m_pid = fork();
    if (m_pid == 0) {
        close(ready[0]);
        // -noreset: a server that resets whenever its last client leaves refuses
        // a client that connects meanwhile, such as a program just starting
        // while a test's probe disconnects.
        std::vector<const char*> argv = {"Xvfb", "-displayfd",   fd.c_str(),  "-noreset", "-screen",
                                         "0",    screen.c_str(), "-nolisten", "tcp"};
        for (const std::string& a : extraArgs) argv.push_back(a.c_str());
        argv.push_back(nullptr);
        execvp("Xvfb", const_cast<char* const*>(argv.data()));
        _exit(127);
    }
    close(ready[1]);
    std::string number;
    pollfd wait{ready[0], POLLIN, 0};
    char c = 0;
    while (m_pid > 0 && poll(&wait, 1, 60000) > 0 && read(ready[0], &c, 1) == 1 && c != '\n') number += c;
    close(ready[0]);
    if (c != '\n' || number.empty()) {
        Kill();
        m_pid = -1;
        return;
    }
    m_name = ":" + number;
}

VirtualDisplay::~VirtualDisplay() { Kill(); }

void VirtualDisplay::Kill() {
    if (m_pid <= 0) return;
    kill(m_pid, SIGKILL);
    waitpid(m_pid, nullptr, 0);
    m_pid = 0;
}

std::string VirtualDisplay::xdotool(const std::string& args) const {
    return Shell("DISPLAY=" + m_name + " xdotool " + args);
}

bool VirtualDisplay::hasClasslessWindowNamed(const std::string& name) const {
    return Shell("DISPLAY=" + m_name + " xwininfo -root -tree").find("\"" + name + "\": ()") != std::string::npos;
}

std::string VirtualDisplay::visibleWindow(const std::string& name) const {
    const std::string ids = xdotool("search --onlyvisible --name '^" + name + "$'");
    const size_t end = ids.find('\n');
    return ids.substr(0, end);
}

}  // namespace lensora::e2e
