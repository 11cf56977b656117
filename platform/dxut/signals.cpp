// How a run ends from outside: SIGTERM, SIGINT and SIGHUP close it as the
// window's close box does, also while a message box waits for an answer; a
// lost X display ends the process at once. Everything a handler here does is
// async-signal-safe.
#include <SDL.h>
#include <X11/Xlib.h>

#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/dxut/framework_state.h"

namespace lensora::dxut {

namespace {

struct EndSignal {
    int number;
    const char* name;
};
constexpr EndSignal kEndSignals[] = {{SIGHUP, "SIGHUP"}, {SIGINT, "SIGINT"}, {SIGTERM, "SIGTERM"}};
// A frame of the reference device can take seconds; a run that has not seen
// the signal by then ends without its shutdown.
constexpr suseconds_t kGraceMicroseconds = 750000;

volatile sig_atomic_t g_endSignal = 0;
volatile sig_atomic_t g_endSeen = 0;

void say(const char* text) {
    for (size_t left = std::strlen(text); left > 0;) {
        const ssize_t n = write(STDERR_FILENO, text, left);
        if (n <= 0 && errno != EINTR) return;
        if (n > 0) text += n, left -= static_cast<size_t>(n);
    }
}

const char* signalName(int signal) {
    for (const EndSignal& e : kEndSignals)
        if (e.number == signal) return e.name;
    return "a signal";
}

// SDL shows a box in a child process of its own and waits until that child
// ends, retrying the wait when a signal interrupts it. To end that wait the
// signal handler kills the child, whose pid the fork handlers below learn
// through a pipe while the end signals are blocked, so none slips in between.
bool g_showingBox = false;
volatile sig_atomic_t g_boxChild = 0;
int g_boxPipe[2] = {-1, -1};
sigset_t g_maskBeforeFork;
bool g_inBoxChild = false;

void setGraceTimer(suseconds_t microseconds) {
    itimerval timer{};
    timer.it_value.tv_usec = microseconds;
    setitimer(ITIMER_REAL, &timer, nullptr);
}

void onEndSignal(int signal) {
    if (!g_endSignal) {
        g_endSignal = signal;
        setGraceTimer(kGraceMicroseconds);
    }
    if (g_boxChild > 0) kill(g_boxChild, SIGKILL);
}

void onGraceOver(int) {
    if (g_endSeen || !g_endSignal) return;
    say("Lensora: ");
    say(signalName(g_endSignal));
    say(" received; the work under way did not end in time, so the run ends at once.\n");
    _exit(128 + g_endSignal);
}

// The display's connection: a hang-up there must be noticed even while a
// long frame of the reference device keeps the program away from Xlib.
int g_displayFd = -1;
char g_displayName[128] = "";

[[noreturn]] void endForLostDisplay() {
    // A box's child leaves the report to the program.
    if (!g_inBoxChild) {
        say("Lensora: the connection to the display ");
        say(g_displayName);
        say(" was lost; ending.\n");
    }
    _exit(kExitFailure);
}

void onDisplayReadable(int) {
    if (g_displayFd < 0) return;
    const int saved = errno;
    char byte;
    const ssize_t n = recv(g_displayFd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) endForLostDisplay();
    errno = saved;
}

// Xlib's own handler calls exit(), whose shutdown hook would then wait for
// replies on the dead connection for ever. Nothing on that display can be
// released any more; the process's own resources go with it.
int onXlibConnectionLost(Display* display) {
    if (!g_displayName[0] && display) std::snprintf(g_displayName, sizeof g_displayName, "%s", XDisplayString(display));
    endForLostDisplay();
}

void beforeFork() {
    if (!g_showingBox) return;
    sigset_t ends;
    sigemptyset(&ends);
    for (const EndSignal& e : kEndSignals) sigaddset(&ends, e.number);
    pthread_sigmask(SIG_BLOCK, &ends, &g_maskBeforeFork);
}

void closeBoxPipe() {
    for (int& fd : g_boxPipe) {
        if (fd >= 0) close(fd);
        fd = -1;
    }
}

void afterForkInParent() {
    if (!g_showingBox) return;
    if (g_boxPipe[1] >= 0) {
        close(g_boxPipe[1]);
        g_boxPipe[1] = -1;
        pid_t child = 0;
        ssize_t n;
        while ((n = read(g_boxPipe[0], &child, sizeof child)) < 0 && errno == EINTR) {
        }
        if (n == static_cast<ssize_t>(sizeof child)) g_boxChild = child;
    }
    // A signal that came before the fork could not reach the child yet.
    if (g_endSignal && g_boxChild > 0) kill(g_boxChild, SIGKILL);
    pthread_sigmask(SIG_SETMASK, &g_maskBeforeFork, nullptr);
}

void afterForkInChild() {
    if (!g_showingBox) return;
    g_inBoxChild = true;
    g_displayFd = -1;
    for (const EndSignal& e : kEndSignals) signal(e.number, SIG_DFL);
    signal(SIGALRM, SIG_DFL);
    // The box must not outlive the program, whatever ends it.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    const pid_t self = getpid();
    if (g_boxPipe[1] >= 0 && write(g_boxPipe[1], &self, sizeof self) != static_cast<ssize_t>(sizeof self)) _exit(1);
    closeBoxPipe();
    pthread_sigmask(SIG_SETMASK, &g_maskBeforeFork, nullptr);
}

void handle(int signal, void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
}

}  // namespace

void InstallEndHandlers() {
    static const bool forkHandlers = (pthread_atfork(beforeFork, afterForkInParent, afterForkInChild), true);
    (void)forkHandlers;
    XSetIOErrorHandler(onXlibConnectionLost);
    // SDL would turn SIGINT and SIGTERM into a quit event of its own.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    g_endSignal = 0;
    g_endSeen = 0;
    handle(SIGALRM, onGraceOver);
    for (const EndSignal& e : kEndSignals) handle(e.number, onEndSignal);
}

void RemoveEndHandlers() {
    for (const EndSignal& e : kEndSignals) signal(e.number, SIG_DFL);
    setGraceTimer(0);
    signal(SIGALRM, SIG_DFL);
}

void WatchDisplayConnection(int fd, const char* name) {
    std::snprintf(g_displayName, sizeof g_displayName, "%s", name ? name : "");
    g_displayFd = fd;
    handle(SIGIO, onDisplayReadable);
    if (fcntl(fd, F_SETOWN, getpid()) != 0 || fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_ASYNC) != 0) {
        signal(SIGIO, SIG_DFL);
        g_displayFd = -1;
    }
}

void StopWatchingDisplayConnection() {
    if (g_displayFd < 0) return;
    // SIGIO's default action ends the process: the flag goes first.
    fcntl(g_displayFd, F_SETFL, fcntl(g_displayFd, F_GETFL) & ~O_ASYNC);
    signal(SIGIO, SIG_DFL);
    g_displayFd = -1;
}

bool EndIfSignalled() {
    const int signal = g_endSignal;
    if (!signal) return false;
    if (!g_endSeen) {
        g_endSeen = 1;
        setGraceTimer(0);
    }
    FrameworkState& s = State();
    if (s.quitting) return true;
    WriteDebugLine(std::string("Lensora: ") + signalName(signal) + " received; closing.");
    RecordExitCode(static_cast<ExitCode>(128 + signal));  // kExitHangUp, kExitInterrupted or kExitTerminated
    RequestQuit();
    return true;
}

int ShowMessageBox(const SDL_MessageBoxData& box, int* button) {
    if (EndIfSignalled()) return -1;
    if (pipe2(g_boxPipe, O_CLOEXEC) != 0) g_boxPipe[0] = g_boxPipe[1] = -1;
    g_showingBox = true;
    const int shown = SDL_ShowMessageBox(&box, button);
    g_showingBox = false;
    g_boxChild = 0;
    closeBoxPipe();
    return EndIfSignalled() ? -1 : shown;
}

}  // namespace lensora::dxut
