// Child-process runs for the end-to-end suites.
#include "tests/e2e/run_program.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "tests/support/png_file.h"

// Child processes are started with both output streams on pipes, which are read until both reach
// end of file or a deadline passes; the child is then reaped and its exit code or signal decoded.
// RunProgram does all of this in one blocking call, while RunningProgram splits it: the
// constructor spawns and Wait collects. RunAndDump wraps a run in a temporary directory for its
// pictures, and MakeSandbox lays out a directory to run from.
extern char** environ;

namespace lensora::e2e {

namespace fs = std::filesystem;

// An unset variable means the current directory, so tests started without it must run where
// lensora lies.
std::string BinaryDir() {
    const char* dir = std::getenv("LENSORA_BINARY_DIR");
    return dir ? dir : ".";
}

std::string SourceDir() {
    const char* dir = std::getenv("LENSORA_SOURCE_DIR");
    return dir ? dir : ".";
}

namespace {

// Spawns the program with stdout and stderr on pipes; returns the pid or -1.
int Spawn(const RunOptions& options, int* pOut, int* pErr, std::string* pError) {
    const std::string program = options.program.empty() ? BinaryDir() + "/lensora" : options.program;
    std::vector<std::string> argStrings{program};
    argStrings.insert(argStrings.end(), options.args.begin(), options.args.end());
    // argv and envp hold raw pointers into the strings, so each vector of strings must be complete
    // before its pointers are taken.
    std::vector<char*> argv;
    for (auto& a : argStrings) argv.push_back(a.data());
    argv.push_back(nullptr);

    // The options' entries replace inherited ones of the same name.
    std::vector<std::string> envStrings(options.env.begin(), options.env.end());
    for (char** e = environ; *e; e++) {
        const std::string entry(*e);
        // The name keeps its '=', so an override for LENSORA_DUMP does not drop an inherited
        // LENSORA_DUMPS.
        const std::string name = entry.substr(0, entry.find('=') + 1);
        bool replaced = false;
        for (const auto& o : options.env) replaced = replaced || o.compare(0, name.size(), name) == 0;
        if (!replaced) envStrings.push_back(entry);
    }
    std::vector<char*> envp;
    for (auto& e : envStrings) envp.push_back(e.data());
    envp.push_back(nullptr);

    int outPipe[2], errPipe[2];
    if (pipe(outPipe) != 0 || pipe(errPipe) != 0) throw std::runtime_error("pipe failed");

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
    posix_spawn_file_actions_addclose(&actions, outPipe[0]);
    posix_spawn_file_actions_addclose(&actions, errPipe[0]);
    // The child gets end of file on stdin instead of sharing the test's input.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (!options.workingDirectory.empty())
        posix_spawn_file_actions_addchdir_np(&actions, options.workingDirectory.c_str());

    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // The parent must drop its write ends, or read would never report end of file and each run
    // would last until its timeout.
    close(outPipe[1]);
    close(errPipe[1]);
    if (spawned != 0) {
        close(outPipe[0]);
        close(errPipe[0]);
        *pError = std::string("spawn failed: ") + std::strerror(spawned);
        return -1;
    }
    *pOut = outPipe[0];
    *pErr = errPipe[0];
    return pid;
}

// Collects both pipes until they close or the time is up, then reaps the child.
RunResult Collect(int pid, int out, int err, int timeoutSeconds) {
    RunResult result;
    // One deadline covers the whole run; a child that keeps writing does not extend it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
    pollfd fds[2] = {{out, POLLIN, 0}, {err, POLLIN, 0}};
    std::string* sinks[2] = {&result.out, &result.err};
    int open = 2;
    while (open > 0) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        // A timeout of 0 lands here on the first pass, which is how ~RunningProgram kills its
        // child. Output read before the deadline stays in the result.
        if (left.count() <= 0) {
            result.timedOut = true;
            kill(pid, SIGKILL);
            break;
        }
        if (poll(fds, 2, static_cast<int>(left.count())) <= 0) continue;
        for (int i = 0; i < 2; i++) {
            // POLLHUP alone counts too: read then returns 0, and that is what closes the pipe and
            // brings open down to 0. poll skips the closed entry because its descriptor is
            // negative.
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
            char buffer[4096];
            const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                sinks[i]->append(buffer, static_cast<size_t>(n));
            } else {
                close(fds[i].fd);
                fds[i].fd = -1;
                open--;
            }
        }
    }
    for (auto& fd : fds)
        if (fd.fd >= 0) close(fd.fd);

    int status = 0;
    waitpid(pid, &status, 0);
    // After a timeout exitCode stays -1 and signal stays 0, so the SIGKILL sent above is not
    // mistaken for a crash.
    if (!result.timedOut && WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
    if (!result.timedOut && WIFSIGNALED(status)) result.signal = WTERMSIG(status);
    return result;
}

}  // namespace

RunResult RunProgram(const RunOptions& options) {
    int out = -1, err = -1;
    RunResult failed;
    // A failed spawn is not thrown here: the caller gets exitCode -1 and the reason in err.
    const int pid = Spawn(options, &out, &err, &failed.err);
    if (pid < 0) return failed;
    return Collect(pid, out, err, options.timeoutSeconds);
}

RunningProgram::RunningProgram(const RunOptions& options) {
    std::string error;
    m_pid = Spawn(options, &m_out, &m_err, &error);
    if (m_pid < 0) throw std::runtime_error(error);
}

RunningProgram::~RunningProgram() {
    if (m_pid > 0) Wait(0);
}

void RunningProgram::Signal(int number) {
    if (m_pid > 0) kill(m_pid, number);
}

RunResult RunningProgram::Wait(int timeoutSeconds) {
    const int pid = m_pid;
    // Clearing m_pid turns later Signal calls and the destructor into no-ops, so a reaped pid,
    // which the system may reuse, is not signalled.
    m_pid = -1;
    return Collect(pid, m_out, m_err, timeoutSeconds);
}

RunResult RunAndDump(RunOptions options, unsigned frame, FrameDump* pDump, std::string* pReason) {
    std::string pattern = (fs::temp_directory_path() / "lensora-dump-XXXXXX").string();
    // mkdtemp fills in the XXXXXX in place, so pattern is the real directory from here on; frame 3
    // gives something like LENSORA_DUMP=3:/tmp/lensora-dump-a1B2c3.
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    options.env.push_back("LENSORA_DUMP=" + std::to_string(frame) + ":" + pattern);
    const RunResult result = RunProgram(options);
    const struct {
        const char* name;
        test::Image* image;
        int channels;
    } files[] = {{"backbuffer.png", &pDump->backBuffer, 3}, {"rendertarget.png", &pDump->renderTarget, 4}};
    pReason->clear();
    for (const auto& f : files) {
        int channels = 0;
        std::string reason;
        // Both files are tried even if the first fails. An RGBA back buffer adds "backbuffer.png:
        // 4 channels; ", and an empty pReason means both pictures were read with the expected
        // channels.
        if (!test::ReadPng(pattern + "/" + f.name, f.image, &channels, &reason)) {
            *pReason += std::string(f.name) + ": " + reason + "; ";
        } else if (channels != f.channels) {
            *pReason += std::string(f.name) + ": " + std::to_string(channels) + " channels; ";
        }
    }
    fs::remove_all(pattern);
    return result;
}

// The caller owns the returned directory and has to delete it. copy_file throws if the program or
// a wanted media file is missing.
std::string MakeSandbox(const std::vector<std::string>& omitMedia) {
    std::string pattern = (fs::temp_directory_path() / "lensora-e2e-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    const fs::path dir(pattern);
    fs::copy_file(fs::path(BinaryDir()) / "lensora", dir / "lensora");
    fs::create_directory(dir / "media");
    for (const char* name : {"orlo.x", "room.x", "orlo.bmp", "room.bmp", "main.fx"}) {
        bool omitted = false;
        for (const auto& o : omitMedia) omitted = omitted || o == name;
        if (!omitted) fs::copy_file(fs::path(SourceDir()) / "media" / name, dir / "media" / name);
    }
    return dir.string();
}

}  // namespace lensora::e2e
