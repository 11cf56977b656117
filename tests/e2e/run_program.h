// Runs build/lensora as a child process and collects what it reports.
#pragma once

#include <string>
#include <vector>

#include "tests/support/device_fixture.h"

namespace lensora::e2e {

struct RunResult {
    int exitCode = -1;  // -1 when it did not exit by itself
    int signal = 0;     // the signal that ended it, if one did
    bool timedOut = false;
    std::string out;
    std::string err;
};

struct RunOptions {
    std::vector<std::string> args{};
    std::string workingDirectory{};  // empty: the test's own
    std::string program{};           // empty: build/lensora
    std::vector<std::string> env{};  // extra NAME=value entries
    int timeoutSeconds = 120;
};

RunResult RunProgram(const RunOptions& options);

// The pictures LENSORA_DUMP wrote: the back buffer (RGB) and the off-screen
// render target (RGBA).
struct FrameDump {
    test::Image backBuffer;
    test::Image renderTarget;
};

// Runs the program with LENSORA_DUMP asking for the given frame in a fresh
// directory, and reads what it wrote; pReason says what was missing or wrong.
RunResult RunAndDump(RunOptions options, unsigned frame, FrameDump* pDump, std::string* pReason);

// A run in the background, for tests that drive the window while it runs.
class RunningProgram {
public:
    explicit RunningProgram(const RunOptions& options);
    ~RunningProgram();  // kills the child if it is still running
    RunningProgram(const RunningProgram&) = delete;
    RunningProgram& operator=(const RunningProgram&) = delete;
    // Waits for the child to end by itself (killing it after the timeout).
    RunResult Wait(int timeoutSeconds);
    void Signal(int number);

private:
    int m_pid = -1;
    int m_out = -1;
    int m_err = -1;
};

// A fresh directory outside the source tree holding a copy of the program and
// the media except the files named, so that the media search finds only those.
std::string MakeSandbox(const std::vector<std::string>& omitMedia);

std::string BinaryDir();
std::string SourceDir();

}  // namespace lensora::e2e
