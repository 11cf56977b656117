// The process's entry: traces allocations when asked, answers --help and
// --version, hands the arguments to the framework and the process to the
// program's WinMain.
#include <mcheck.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/dxut/dxut.h"

#ifndef LENSORA_VERSION
// Stands in when the build passes no version of its own, so that --version still prints a complete
// line.
#define LENSORA_VERSION "unknown"
#endif

namespace {

// glibc's allocation tracer, active when MALLOC_TRACE names a file (and
// libc_malloc_debug is preloaded); sanitizer builds report leaks through
// LeakSanitizer instead. Its priority makes it run from before the program's
// and the framework's static objects are made until after they are gone. It
// stops itself: glibc would end the trace by releasing the C library's own
// memory, the dynamic linker's lists included, before the libraries'
// destructors run, which then crash.
struct AllocationTrace {
    AllocationTrace() { mtrace(); }
    ~AllocationTrace() { muntrace(); }
} allocationTrace __attribute__((init_priority(101)));

constexpr const char* kUsage =
    "Usage: lensora [switch...]\n"
    "\n"
    "A switch begins with \"/\" or \"-\", in any case; a value follows a colon: -width:800.\n"
    "\n"
    "  -adapter:N            use adapter (display) N instead of 0\n"
    "  -windowed             start windowed\n"
    "  -fullscreen           start full screen\n"
    "  -forcehal             use the hardware device only\n"
    "  -forceref             use the reference (software) device only\n"
    "  -forcepurehwvp        pure device with hardware vertex processing\n"
    "  -forcehwvp            hardware vertex processing\n"
    "  -forceswvp            software vertex processing\n"
    "  -forcevsync:0|1       1: wait for the vertical blank; 0: present at once (default)\n"
    "  -width:N -height:N    back-buffer and window client size, 1 to 8192, instead of 512\n"
    "  -startx:N -starty:N   window position instead of the system's choice\n"
    "  -constantframetime[:S]  advance time by S seconds per frame (0.0333 without a value)\n"
    "  -quitafterframe:N     close after frame N\n"
    "  -noerrormsgboxes      report errors on stderr only, without message boxes\n"
    "  -nostats              stop updating the frame and device statistics\n"
    "  -relaunchmce          accepted for compatibility; no effect on Linux\n"
    "  -automation           any key press or left click enables keyboard input in dialogs\n"
    "\n"
    "  --help                show this text and exit\n"
    "  --version             show the version and exit\n";

}  // namespace

int main(int argc, char** argv) {
    // Starts at 1 to skip the program's name. Both words must match exactly and in lower case, and
    // the first one found wins. They return before WinMain runs, so neither creates a window or
    // device.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0) {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("lensora %s\n", LENSORA_VERSION);
            return 0;
        }
    }
    // Has to precede WinMain, because DXUTInit, which can parse these arguments, is called from
    // inside it.
    DXUTSetCommandLine(argc, argv);
    // WinMain's own copy of the command line, as one string.
    static std::string commandLine;
    for (int i = 1; i < argc; ++i) {
        // A space goes between arguments but not before the first: "-width:800" and "-nostats"
        // become "-width:800 -nostats". With no arguments the string stays empty.
        if (i > 1) commandLine += ' ';
        commandLine += argv[i];
    }
    // data() gives WinMain a writable, null-terminated buffer, and the string is static so the
    // buffer outlives this call. WinMain's result becomes the process's exit status.
    return WinMain(nullptr, nullptr, commandLine.data(), 0);
}
