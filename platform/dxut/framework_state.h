// The framework's process-wide state, shared by its source files. It comes
// into being at the first registration or initialisation call, after the
// program's static objects, and the shutdown hook registered then runs
// before those objects are destroyed.
#pragma once

#include <SDL.h>

#include <string>
#include <vector>

#include "platform/dxut/command_line.h"
#include "platform/dxut/dxut.h"
#include "platform/dxut/events.h"
#include "platform/dxut/exit_code.h"
#include "platform/dxut/timer.h"

namespace lensora::dxut {

template <typename Fn>
struct Registered {
    Fn fn = nullptr;
    void* context = nullptr;
};

// What the program registers and sets before DXUTInit: kept when a second
// DXUTInit in the same process (tests) starts a new run.
struct Registration {
    Registered<LPDXUTCALLBACKD3D9DEVICECREATED> deviceCreated;
    Registered<LPDXUTCALLBACKD3D9DEVICERESET> deviceReset;
    Registered<LPDXUTCALLBACKD3D9DEVICELOST> deviceLost;
    Registered<LPDXUTCALLBACKD3D9DEVICEDESTROYED> deviceDestroyed;
    Registered<LPDXUTCALLBACKMSGPROC> msgProc;
    Registered<LPDXUTCALLBACKD3D9FRAMERENDER> frameRender;
    Registered<LPDXUTCALLBACKFRAMEMOVE> frameMove;

    std::vector<std::string> args;
    bool showCursorWhenFullScreen = true;
    bool clipCursorWhenFullScreen = true;
};

// What one run holds, from DXUTInit to DXUTShutdown; a new run starts from
// these defaults.
struct RunState {
    // Given with DXUTCreateDevice, after DXUTInit.
    Registered<LPDXUTCALLBACKISD3D9DEVICEACCEPTABLE> isDeviceAcceptable;
    Registered<LPDXUTCALLBACKMODIFYDEVICESETTINGS> modifyDeviceSettings;

    bool initCalled = false;
    bool initDone = false;
    bool handleHotkeys = true;
    bool showMsgBoxes = true;
    bool handleAltEnter = true;
    CommandLineOptions options;
    bool videoStarted = false;
    bool headless = false;  // SDL's offscreen driver: no screen, nobody to click a box

    IDirect3D9* d3d = nullptr;
    SDL_Window* window = nullptr;
    std::string caption = "Direct3D Window";
    bool simulatedFullScreen = false;
    // Where the window's frame (its client area without a window manager)
    // returns to from full screen.
    int windowedFrameX = 0;
    int windowedFrameY = 0;

    IDirect3DDevice9* device = nullptr;
    DXUTDeviceSettings settings{};
    D3DCAPS9 caps{};
    D3DSURFACE_DESC backBufferDesc{};
    bool deviceObjectsCreated = false;
    bool deviceObjectsReset = false;
    bool deviceLostByPresent = false;
    // A released device whose objects the program still holds: their last
    // releases need its GL context, so the window and video stay until exit.
    bool deviceOutlived = false;
    UINT windowedWidth = 0;  // the windowed back buffer to return to from full screen
    UINT windowedHeight = 0;
    UINT defaultWidth = 0;  // the windowed size the program asked for at first
    UINT defaultHeight = 0;
    std::vector<DXUTAdapterInfo> enumeration;
    bool enumerated = false;

    ExitCode exitCode = kExitNormal;
    bool exitCodeSet = false;
    bool quitting = false;
    bool shutdownDone = false;

    int pauseTimeCount = 0;
    int pauseRenderingCount = 0;
    bool userPause = false;
    bool minimized = false;
    bool wireframe = false;
    FrameClock clock;
    FrameRateMeter frameRate;
    unsigned framesPresented = 0;
    std::wstring frameStats;
    std::wstring frameStatsWithFps;
    std::wstring deviceStats;
    EventTranslator translator;
    // Set by a framework dialog that used a key the hot keys would act on
    // (Esc closing an open list); cleared before each message.
    bool keyTakenByDialog = false;
};

struct FrameworkState : Registration, RunState {};

FrameworkState& State();

// Records the run's exit code unless one is recorded already: the first stays.
void RecordExitCode(ExitCode exitCode);
// Records a failure's exit code (as RecordExitCode) and shows that code's
// message: always on stderr, in a box while boxes are on.
void Fail(ExitCode exitCode);
// The exit code's message, or null for codes without one.
const char* ExitCodeMessage(ExitCode exitCode);
// One line to the debugger output (stderr).
void WriteDebugLine(const std::string& line);
// A box titled with the window caption, only while error boxes are on and a
// screen can show one; the text always goes to stderr first.
void ShowErrorBox(const std::string& text);
bool CanShowMessageBoxes();

// Device changes (device_change.cpp). Applying settings calls
// ModifyDeviceSettings, then re-creates the device when forceNewDevice or when
// the adapter, device type or behaviour flags change, else resets it. A
// failure of the device itself is undone when undoable and a device existed;
// a failing created or reset callback is fatal.
HRESULT ApplyDeviceSettings(DXUTDeviceSettings settings, bool forceNewDevice, bool undoable);
// Lost (when reset), destroyed (when created), then the device's release.
void ReleaseDevice();
// Ends the main loop; the window is hidden until the shutdown destroys it.
void RequestQuit();
// A dialog that takes all input while it is shown (the settings dialog) cuts
// held keys and buttons off from their releases when it is shown or hidden.
// Each such change starts a new generation of held input; whoever keeps held
// input (the camera) lets go of it when the generation changes.
void ForgetHeldInput();
unsigned HeldInputGeneration();
void EnsureEnumeration();
// The window's client area in back-buffer pixels.
void DrawableSize(int* width, int* height);

// Ending from outside (signals.cpp): handlers for SIGTERM, SIGINT and SIGHUP,
// installed at initialisation and removed at shutdown, and for a lost X
// display, which ends the process at once with kExitFailure.
void InstallEndHandlers();
void RemoveEndHandlers();
// The X display's connection is watched for a hang-up from the creation of
// the window until the video subsystem quits.
void WatchDisplayConnection(int fd, const char* displayName);
void StopWatchingDisplayConnection();
// After one of those signals: records its exit code (128 + its number)
// unless a code is recorded, ends the loop and returns true.
bool EndIfSignalled();
// SDL_ShowMessageBox, except that a signal takes the box down and ends the
// run; -1 then, and no box at all once a signal has come.
int ShowMessageBox(const SDL_MessageBoxData& box, int* button);

// The trace's line and box text, exactly as written.
std::string FormatTraceLine(const char* file, DWORD line, HRESULT hr, const WCHAR* callText);
std::string FormatTraceBox(const char* file, DWORD line, HRESULT hr, const WCHAR* callText);

}  // namespace lensora::dxut
