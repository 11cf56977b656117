// Xvfb for one test, and the X tools around it.
#include "tests/e2e/virtual_display.h"

#include <signal.h>
#include <sys/stat.h>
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
    for (int n = 70 + getpid() % 100; n < 400 && m_pid < 0; n++) {
        const std::string lock = "/tmp/.X" + std::to_string(n) + "-lock";
        struct stat st;
        if (stat(lock.c_str(), &st) == 0) continue;
        m_name = ":" + std::to_string(n);
        const std::string screen = std::to_string(kWidth) + "x" + std::to_string(kHeight) + "x24";
        m_pid = fork();
        if (m_pid == 0) {
            std::vector<const char*> argv = {"Xvfb",         m_name.c_str(), "-screen", "0",
                                             screen.c_str(), "-nolisten",    "tcp"};
            for (const std::string& a : extraArgs) argv.push_back(a.c_str());
            argv.push_back(nullptr);
            execvp("Xvfb", const_cast<char* const*>(argv.data()));
            _exit(127);
        }
        const std::string socket = "/tmp/.X11-unix/X" + std::to_string(n);
        const bool listening = WaitUntil([&] { return stat(socket.c_str(), &st) == 0; }, std::chrono::seconds(60));
        // Another server may have taken the number first: try the next one.
        if (!listening || waitpid(m_pid, nullptr, WNOHANG) != 0) {
            Kill();
            m_pid = -1;
        }
    }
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
