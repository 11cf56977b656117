// The framework driven by a fake program on the real device, headless:
// callback order through scripted runs, exit codes and their messages, the
// command line's effect on the device, hot keys and the clock.
#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/base/fault.h"
#include "platform/d3d9/diagnostics.h"
#include "platform/d3d9/wireframe_view.h"
#include "platform/dxut/dxut.h"
#include "platform/dxut/exit_code.h"
#include "platform/dxut/settings_dlg.h"
#include "tests/support/keys.h"

using namespace lensora::dxut;

namespace {

using lensora::test::PushKey;

// What the fake program saw, with the lifecycle rules checked on the way.
struct Recorder {
    // The callbacks in the order they came. A run of frames is logged as one "frames", so the
    // expected lists do not depend on how many were drawn.
    std::vector<std::string> log;
    // Goes from None to Created, Ready and Lost, back to Ready after a further reset, and to None
    // on destruction. The callbacks check it before they move it.
    enum class Phase { None, Created, Ready, Lost } phase = Phase::None;
    // Collected instead of asserted on the spot, because the callbacks run deep inside the
    // framework; TearDown expects the list to be empty.
    std::vector<std::string> violations;
    unsigned framesMoved = 0;
    std::vector<double> times;
    std::vector<D3DDEVTYPE> frameDeviceTypes;
    int resetCalls = 0;
    int failResetCall = 0;  // 1-based; 0: never
    // What onCreate returns. With a failure the phase stays None, so a "destroyed" directly after
    // it would count as a violation.
    HRESULT createResult = S_OK;
    bool acceptNothing = false;
    bool swallowEscape = false;
    // Called at the end of each frame move with the number of that frame, counted from 1. Tests
    // use it to press keys or resize the window in the middle of a run.
    std::function<void(unsigned frame)> script;
    std::vector<UINT> messages;
    std::vector<D3DDEVTYPE> modifyCalls;
    std::vector<unsigned> framesAtSize;  // frames moved at minimise and at the restore after it
    bool pausedWhenRestored = false;
    // A reference the test holds on purpose past shutdown, and has to release itself.
    IDirect3DTexture9* leaked = nullptr;
};
// Global because the callbacks are plain functions. A test that runs the framework twice must shut
// it down before it assigns a fresh Recorder, or the closing "lost" and "destroyed" of the old run
// would land in the new log.
Recorder g;

void violation(const std::string& what) { g.violations.push_back(what); }

HRESULT onCreate(IDirect3DDevice9* device, const D3DSURFACE_DESC* desc, void*) {
    g.log.push_back("created");
    if (!device || !desc) violation("created without a device");
    if (g.phase != Recorder::Phase::None) violation("created twice");
    // The call is already logged here, so a failing creation still shows up as "created".
    if (FAILED(g.createResult)) return g.createResult;
    g.phase = Recorder::Phase::Created;
    return S_OK;
}
// Accepted after Created or Lost, but not while Ready, since a device must be given up before it
// is reset.
HRESULT onReset(IDirect3DDevice9* device, const D3DSURFACE_DESC* desc, void*) {
    ++g.resetCalls;
    g.log.push_back("reset");
    if (!device || !desc) violation("reset without a device");
    if (g.phase == Recorder::Phase::Ready) violation("reset without lost");
    if (g.phase == Recorder::Phase::None) violation("reset before created");
    // A failing call is logged, but leaves the phase as it was: Created right after creation, Lost
    // during a later reset. The checks in onDestroy depend on that difference.
    if (g.resetCalls == g.failResetCall) return E_OUTOFMEMORY;
    g.phase = Recorder::Phase::Ready;
    return S_OK;
}
// Checks nothing by itself, because "lost" may also follow a failed reset; the tests compare its
// place in the log instead.
void onLost(void*) {
    g.log.push_back("lost");
    g.phase = Recorder::Phase::Lost;
}
// Lost is the usual state here. Created is allowed too, for a device whose first reset failed and
// which therefore never had anything to lose.
void onDestroy(void*) {
    g.log.push_back("destroyed");
    if (g.phase == Recorder::Phase::None) violation("destroyed without created");
    if (g.phase == Recorder::Phase::Ready) violation("destroyed without lost");
    g.phase = Recorder::Phase::None;
}
// The time is stored before the script runs, so a key pushed in frame 3 can change the entry of
// frame 4 at the earliest.
void onFrameMove(IDirect3DDevice9*, double fTime, float, void*) {
    if (g.phase != Recorder::Phase::Ready) violation("frame move while not reset");
    ++g.framesMoved;
    g.times.push_back(fTime);
    if (g.script) g.script(g.framesMoved);
}
void onFrameRender(IDirect3DDevice9* device, double, float, void*) {
    if (g.phase != Recorder::Phase::Ready) violation("frame render while not reset");
    // Adds an entry only when something else came in between, so six frames cut by one reset give
    // two entries.
    if (g.log.empty() || g.log.back() != "frames") g.log.push_back("frames");
    // Kept for each frame, so that a test can tell which device type drew the last one.
    g.frameDeviceTypes.push_back(DXUTGetDeviceSettings().DeviceType);
    device->Clear(0, nullptr, D3DCLEAR_TARGET, D3DCOLOR_XRGB(0, 64, 64), 1.0f, 0);
}
LRESULT onMsg(HWND, UINT msg, WPARAM wParam, LPARAM, bool* noFurther, void*) {
    g.messages.push_back(msg);
    if (msg == WM_SIZE && wParam == SIZE_MINIMIZED) g.framesAtSize.push_back(g.framesMoved);
    // Only a restore that follows a minimise is noted: size 1 means the minimise was seen and no
    // restore yet. Restores at start-up or after the first are ignored.
    if (msg == WM_SIZE && wParam == SIZE_RESTORED && g.framesAtSize.size() == 1) {
        g.framesAtSize.push_back(g.framesMoved);
        g.pausedWhenRestored = DXUTIsTimePaused();
    }
    // Setting the flag tells the framework to leave the message alone; without it Escape closes
    // the window.
    if (g.swallowEscape && msg == WM_KEYDOWN && wParam == VK_ESCAPE) *noFurther = true;
    return 0;
}
// Refusing each device offered leaves the framework without one, which is how the tests reach the
// "no compatible devices" ending.
bool isAcceptable(D3DCAPS9*, D3DFORMAT, D3DFORMAT, bool, void*) { return !g.acceptNothing; }
// Changes nothing and only notes the device type. The capabilities must belong to the device type
// of the settings, or a program would adjust its settings to the wrong device.
bool modify(DXUTDeviceSettings* settings, const D3DCAPS9* caps, void*) {
    if (!settings || !caps || caps->DeviceType != settings->DeviceType) violation("modify without matching caps");
    g.modifyCalls.push_back(settings->DeviceType);
    return true;
}

// Gives each test a fresh recorder and the same set of callbacks. A test sets its fields in g, or
// swaps a callback, before it calls start().
class Framework : public ::testing::Test {
protected:
    void SetUp() override {
        // Headless unless a run asks for a real display (SDL_VIDEODRIVER=x11).
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        // Comes before the test body, so nothing a former test scripted can leak into this one.
        g = Recorder{};
        DXUTSetCallbackD3D9DeviceCreated(onCreate);
        DXUTSetCallbackD3D9DeviceReset(onReset);
        DXUTSetCallbackD3D9DeviceLost(onLost);
        DXUTSetCallbackD3D9DeviceDestroyed(onDestroy);
        DXUTSetCallbackMsgProc(onMsg);
        DXUTSetCallbackD3D9FrameRender(onFrameRender);
        DXUTSetCallbackFrameMove(onFrameMove);
    }
    void TearDown() override {
        // Shuts down before it checks, so that the final "lost" and "destroyed" are held to the
        // rules as well. Several tests have shut down by then, so a second call must do no harm.
        DXUTShutdown();
        EXPECT_EQ(g.violations, std::vector<std::string>{});
    }
    // Init, window and device as the program asks for them.
    void start(std::vector<const char*> args) {
        // The first argument is the program's name, as in main. The results of the calls below are
        // dropped on purpose: tests of failing runs need start() to return, and the others ask for
        // the device themselves.
        args.insert(args.begin(), "lensora");
        DXUTSetCommandLine(static_cast<int>(args.size()), args.data());
        DXUTInit(true, true, true, true);
        DXUTCreateWindow(L"Lensora");
        DXUTCreateDevice(D3DADAPTER_DEFAULT, true, 512, 512, isAcceptable, modify);
    }
};

// One run with a resize in frame 2 and, where there is a reference device, a switch to it in frame
// 4. The resize keeps the device and gives only "lost" and "reset"; the switch also destroys and
// creates.
TEST_F(Framework, ScriptedRunCallsBackInOrder) {
    const bool withRef = lensora::d3d9::IsReferenceDeviceAvailable();
    g.script = [&](unsigned frame) {
        if (frame == 2) SDL_SetWindowSize(reinterpret_cast<SDL_Window*>(DXUTGetHWND()), 640, 400);
        if (frame == 4 && withRef) PushKey(SDLK_F3, SDL_SCANCODE_F3);
    };
    start({"-noerrormsgboxes", "-quitafterframe:6"});
    ASSERT_NE(DXUTGetD3D9Device(), nullptr);
    EXPECT_EQ(DXUTMainLoop(), S_OK);
    // The resize reached the back buffer.
    EXPECT_EQ(DXUTGetD3D9BackBufferSurfaceDesc()->Width, 640u);
    EXPECT_EQ(DXUTGetD3D9BackBufferSurfaceDesc()->Height, 400u);
    // Called here instead of being left to TearDown, so that the last "lost" and "destroyed" are
    // in the log when it is compared.
    DXUTShutdown();
    std::vector<std::string> expected{"created", "reset", "frames", "lost", "reset", "frames"};
    if (withRef) {
        for (const char* step : {"lost", "destroyed", "created", "reset", "frames"}) expected.push_back(step);
        EXPECT_EQ(g.frameDeviceTypes.back(), D3DDEVTYPE_REF);
    }
    expected.push_back("lost");
    expected.push_back("destroyed");
    EXPECT_EQ(g.log, expected);
    EXPECT_EQ(g.framesMoved, 6u);
    // The exit code tells which type of device the run ended on, so it depends on whether F3 could
    // switch.
    EXPECT_EQ(DXUTGetExitCode(), withRef ? kExitNormalOnReference : kExitNormal);
    // ModifyDeviceSettings saw every application of settings: start-up, resize, switch.
    std::vector<D3DDEVTYPE> modified{D3DDEVTYPE_HAL, D3DDEVTYPE_HAL};
    if (withRef) modified.push_back(D3DDEVTYPE_REF);
    EXPECT_EQ(g.modifyCalls, modified);
}

// Also covers both spellings of a switch, with a slash or a dash and in either case. The drawable
// size is asked of SDL, which shows that the window itself took the size and not just the back
// buffer.
TEST_F(Framework, WidthAndHeightSwitchesSizeBackBufferAndClientArea) {
    start({"-noerrormsgboxes", "/WIDTH:800", "-height:600"});
    ASSERT_NE(DXUTGetD3D9Device(), nullptr);
    EXPECT_EQ(DXUTGetD3D9BackBufferSurfaceDesc()->Width, 800u);
    EXPECT_EQ(DXUTGetD3D9BackBufferSurfaceDesc()->Height, 600u);
    int w = 0, h = 0;
    SDL_GL_GetDrawableSize(reinterpret_cast<SDL_Window*>(DXUTGetHWND()), &w, &h);
    EXPECT_EQ(w, 800);
    EXPECT_EQ(h, 600);
    const DXUTDeviceSettings s = DXUTGetDeviceSettings();
    EXPECT_TRUE(s.pp.Windowed);
    EXPECT_EQ(s.pp.PresentationInterval, D3DPRESENT_INTERVAL_IMMEDIATE);
    EXPECT_EQ(s.DeviceType, D3DDEVTYPE_HAL);
    EXPECT_EQ(s.AdapterOrdinal, 0u);
}

// The window opens where -startx and -starty say, even when it then reaches
// past the display's edge; only a window the user grows later is moved to fit.
TEST_F(Framework, StartPositionIsKeptWhenTheWindowFirstTakesItsSize) {
    struct Case {
        std::vector<const char*> args;
        int x, y;
    };
    // The first two arguments are the position, as the trace below prints them. A window 512 wide
    // at x 1000 reaches to 1512, and one 800 wide to 1800.
    const Case cases[] = {
        {{"-startx:1000", "-starty:700"}, 1000, 700},
        {{"-startx:1000", "-starty:20", "-width:800"}, 1000, 20},
        {{"-startx:40", "-starty:30"}, 40, 30},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.args[0]) + " " + c.args[1]);
        std::vector<const char*> args = {"-noerrormsgboxes"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        start(args);
        ASSERT_NE(DXUTGetD3D9Device(), nullptr);
        SDL_Window* window = reinterpret_cast<SDL_Window*>(DXUTGetHWND());
        int x = 0, y = 0;
        SDL_GetWindowPosition(window, &x, &y);
        EXPECT_EQ(x, c.x);
        EXPECT_EQ(y, c.y);

        // Grown past the display's edge later, it is moved onto it.
        SDL_Rect area;
        ASSERT_EQ(SDL_GetDisplayUsableBounds(SDL_GetWindowDisplayIndex(window), &area), 0) << SDL_GetError();
        DXUTDeviceSettings settings = DXUTGetDeviceSettings();
        // Grows the default window from 512 to 576, a change of size made after creation and so no
        // longer covered by the start position.
        settings.pp.BackBufferWidth += 64;
        settings.pp.BackBufferHeight += 64;
        ASSERT_EQ(DXUTCreateDeviceFromSettings(&settings), S_OK);
        int w = 0, h = 0;
        SDL_GetWindowPosition(window, &x, &y);
        SDL_GetWindowSize(window, &w, &h);
        // The larger of two limits. A window that fits must end inside the display: 576 wide on an
        // area from 0 to 1024, x may be 448 at most. One wider than the area cannot fit, and the
        // limit then only asks that it start no further right than the area does.
        EXPECT_LE(x + w, std::max(area.x + area.w, area.x + w));
        EXPECT_LE(y + h, std::max(area.y + area.h, area.y + h));
        // The next case starts a new run, so this one is closed first and the recorder cleared
        // after it.
        DXUTShutdown();
        g = Recorder{};
    }
}

TEST_F(Framework, DefaultRequestGives512SquareAndStatistics) {
    start({"-noerrormsgboxes"});
    ASSERT_NE(DXUTGetD3D9Device(), nullptr);
    EXPECT_EQ(DXUTGetD3D9BackBufferSurfaceDesc()->Width, 512u);
    EXPECT_EQ(DXUTGetD3D9BackBufferSurfaceDesc()->Height, 512u);
    const std::wstring frame = DXUTGetFrameStats(false);
    // rfind with position 0 looks at the start of the string only, so this is a test for the
    // prefix. The frame rate behind it varies and is not compared.
    EXPECT_EQ(frame.rfind(L"Vsync off (512x512), ", 0), 0u) << std::string(frame.begin(), frame.end());
    const std::wstring device = DXUTGetDeviceStats();
    EXPECT_EQ(device.rfind(L"HAL (hw vp): ", 0), 0u) << std::string(device.begin(), device.end());
    EXPECT_GT(device.size(), std::wstring(L"HAL (hw vp): ").size());  // the adapter's description follows
}

// Vsync shows up as the default presentation interval in place of the immediate one. With -nostats
// both texts are empty strings, not null.
TEST_F(Framework, VsyncAndNostatsSwitches) {
    start({"-noerrormsgboxes", "-forcevsync:1", "-nostats"});
    ASSERT_NE(DXUTGetD3D9Device(), nullptr);
    EXPECT_EQ(DXUTGetDeviceSettings().pp.PresentationInterval, D3DPRESENT_INTERVAL_DEFAULT);
    EXPECT_STREQ(DXUTGetFrameStats(false), L"");
    EXPECT_STREQ(DXUTGetDeviceStats(), L"");
}

TEST_F(Framework, NothingAcceptableEndsWithCode3AndItsMessage) {
    g.acceptNothing = true;
    ::testing::internal::CaptureStderr();
    start({"-noerrormsgboxes"});
    // Without a device the loop returns E_FAIL at once and leaves the exit code set during
    // creation. The empty log shows that no callback of the program ran.
    EXPECT_EQ(DXUTMainLoop(), E_FAIL);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(DXUTGetExitCode(), kExitNoCompatibleDevices);
    EXPECT_NE(err.find("Could not find any compatible Direct3D devices.\n"), std::string::npos) << err;
    EXPECT_EQ(g.log, std::vector<std::string>{});
}

// A second DXUTInit in one process starts a new run: the callbacks and the
// command line registered before the first stay, everything the first run
// held (its exit code, its pauses) starts afresh.
TEST_F(Framework, ASecondRunKeepsWhatWasRegisteredAndNothingOfTheFirstRun) {
    g.acceptNothing = true;
    ::testing::internal::CaptureStderr();
    start({"-noerrormsgboxes", "-width:800"});
    // Pauses both the clock and the rendering, to give the second DXUTInit something to clear.
    DXUTPause(true, true);
    DXUTShutdown();
    ::testing::internal::GetCapturedStderr();
    ASSERT_EQ(DXUTGetExitCode(), kExitNoCompatibleDevices);

    // The fresh recorder accepts devices again, so the second run succeeds with the same callback.
    // No callback is registered anew and no command line set: the log and the width of 800 can
    // only come from what was registered before.
    g = Recorder{};
    ASSERT_EQ(DXUTInit(true, true, true, true), S_OK);
    EXPECT_EQ(DXUTGetExitCode(), kExitNormal);
    EXPECT_FALSE(DXUTIsTimePaused());
    EXPECT_FALSE(DXUTIsRenderingPaused());
    ASSERT_EQ(DXUTCreateWindow(L"Lensora"), S_OK);
    ASSERT_EQ(DXUTCreateDevice(D3DADAPTER_DEFAULT, true, 512, 512, isAcceptable, modify), S_OK);
    EXPECT_EQ(g.log, (std::vector<std::string>{"created", "reset"}));
    EXPECT_EQ(DXUTGetD3D9BackBufferSurfaceDesc()->Width, 800u) << "the command line of the first run";
}

// The first device keeps the adapter asked for; there is only adapter 0 here.
TEST_F(Framework, AnAdapterThatIsNotThereEndsWithCode3) {
    ::testing::internal::CaptureStderr();
    // An adapter that does not exist must not fall back to adapter 0. The message names the number
    // asked for and how many there are, followed by the general one.
    start({"-noerrormsgboxes", "-adapter:7", "-quitafterframe:1"});
    EXPECT_EQ(DXUTMainLoop(), E_FAIL);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(DXUTGetExitCode(), kExitNoCompatibleDevices);
    EXPECT_NE(err.find("there is no adapter 7; this machine has 1.\n"), std::string::npos) << err;
    EXPECT_NE(err.find("Could not find any compatible Direct3D devices.\n"), std::string::npos) << err;
    EXPECT_EQ(g.log, std::vector<std::string>{});
}

TEST_F(Framework, MediaNotFoundFromCreatedGivesCode4WithoutDestroyed) {
    // This one error from the callback has an exit code and message of its own; another failure,
    // as in the next test, gives the general code for device objects.
    g.createResult = DXUTERR_MEDIANOTFOUND;
    ::testing::internal::CaptureStderr();
    start({"-noerrormsgboxes"});
    DXUTMainLoop();
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(DXUTGetExitCode(), kExitMediaNotFound);
    EXPECT_NE(err.find("Could not find required media. Ensure that the DirectX SDK is correctly installed."),
              std::string::npos);
    EXPECT_EQ(DXUTGetD3D9Device(), nullptr);
    // What the program failed to create it is not asked to destroy, so "created" stays alone in
    // the log even after the main loop was tried.
    EXPECT_EQ(g.log, std::vector<std::string>{"created"});
}

TEST_F(Framework, CreatedFailureGivesCode8) {
    g.createResult = E_OUTOFMEMORY;
    ::testing::internal::CaptureStderr();
    start({"-noerrormsgboxes"});
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(DXUTGetExitCode(), kExitCreatingDeviceObjects);
    EXPECT_NE(err.find("Failed creating Direct3D device objects."), std::string::npos);
}

TEST_F(Framework, ResetFailureRightAfterCreationIsNotFollowedByLost) {
    // The very first reset fails. The program had set nothing up for "lost" to undo, so
    // "destroyed" follows directly.
    g.failResetCall = 1;
    ::testing::internal::CaptureStderr();
    start({"-noerrormsgboxes"});
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(DXUTGetExitCode(), kExitResettingDeviceObjects);
    EXPECT_NE(err.find("Failed resetting Direct3D device objects."), std::string::npos);
    EXPECT_EQ(g.log, (std::vector<std::string>{"created", "reset", "destroyed"}));
}

TEST_F(Framework, ResetFailureDuringAResetIsFollowedByLostAtOnce) {
    // The first reset, at start-up, succeeds; the second belongs to the change of size below.
    g.failResetCall = 2;
    start({"-noerrormsgboxes"});
    ASSERT_NE(DXUTGetD3D9Device(), nullptr);
    DXUTDeviceSettings s = DXUTGetDeviceSettings();
    s.pp.BackBufferWidth = 300;
    ::testing::internal::CaptureStderr();
    EXPECT_TRUE(FAILED(DXUTCreateDeviceFromSettings(&s)));
    ::testing::internal::GetCapturedStderr();
    // The first "lost" prepares for the reset, the second follows its failure at once, so that the
    // program can release what it had half set up before "destroyed".
    EXPECT_EQ(g.log, (std::vector<std::string>{"created", "reset", "lost", "reset", "lost", "destroyed"}));
    EXPECT_EQ(DXUTGetExitCode(), kExitResettingDeviceObjects);
    EXPECT_EQ(DXUTGetD3D9Device(), nullptr);
    EXPECT_EQ(DXUTMainLoop(), E_FAIL);  // no device: the loop refuses to run
    EXPECT_EQ(DXUTGetExitCode(), kExitResettingDeviceObjects);
}

TEST_F(Framework, SettingsChangeKeepingTheDeviceResetsIt) {
    start({"-noerrormsgboxes"});
    ASSERT_NE(DXUTGetD3D9Device(), nullptr);
    IDirect3DDevice9* before = DXUTGetD3D9Device();
    DXUTDeviceSettings s = DXUTGetDeviceSettings();
    s.pp.BackBufferWidth = 320;
    s.pp.BackBufferHeight = 240;
    ASSERT_EQ(DXUTCreateDeviceFromSettings(&s), S_OK);
    // The same pointer, together with a log free of "destroyed", shows that a new size alone is
    // served by a reset.
    EXPECT_EQ(DXUTGetD3D9Device(), before);
    EXPECT_EQ(DXUTGetD3D9BackBufferSurfaceDesc()->Width, 320u);
    EXPECT_EQ(g.log, (std::vector<std::string>{"created", "reset", "lost", "reset"}));
    EXPECT_EQ(std::wstring(DXUTGetFrameStats(false)).rfind(L"Vsync off (320x240), ", 0), 0u);
    // A change of vertex processing needs a new device.
    s = DXUTGetDeviceSettings();
    // Direct3D 9 fixes vertex processing when the device is created, so no reset can change it and
    // the log must show a full round of destroying and creating.
    s.BehaviorFlags = D3DCREATE_SOFTWARE_VERTEXPROCESSING;
    ASSERT_EQ(DXUTCreateDeviceFromSettings(&s), S_OK);
    EXPECT_EQ(g.log,
              (std::vector<std::string>{"created", "reset", "lost", "reset", "lost", "destroyed", "created", "reset"}));
    EXPECT_EQ(std::wstring(DXUTGetDeviceStats()).rfind(L"HAL (sw vp): ", 0), 0u);
}

TEST_F(Framework, FullScreenToggleAndBack) {
    start({"-noerrormsgboxes"});
    ASSERT_NE(DXUTGetD3D9Device(), nullptr);
    // Full screen has to take the desktop's own mode, read here beforehand, and not the 512 by 512
    // of the window.
    D3DDISPLAYMODE mode{};
    ASSERT_EQ(DXUTGetD3DObject()->GetAdapterDisplayMode(0, &mode), S_OK);
    ASSERT_EQ(DXUTToggleFullScreen(), S_OK);
    EXPECT_FALSE(DXUTIsWindowed());
    EXPECT_EQ(DXUTGetD3D9BackBufferSurfaceDesc()->Width, mode.Width);
    EXPECT_EQ(DXUTGetD3D9BackBufferSurfaceDesc()->Height, mode.Height);
    SDL_Window* window = reinterpret_cast<SDL_Window*>(DXUTGetHWND());
    int w = 0, h = 0;
    SDL_GetWindowSize(window, &w, &h);  // the window covers the display
    EXPECT_EQ(w, static_cast<int>(mode.Width));
    EXPECT_EQ(h, static_cast<int>(mode.Height));
    ASSERT_EQ(DXUTToggleFullScreen(), S_OK);
    // The size from before the switch must come back in both the window and the back buffer. Each
    // of the two toggles costs one "lost" and "reset" and keeps the device.
    SDL_GL_GetDrawableSize(window, &w, &h);
    EXPECT_EQ(w, 512);
    EXPECT_EQ(h, 512);
    EXPECT_TRUE(DXUTIsWindowed());
    EXPECT_EQ(DXUTGetD3D9BackBufferSurfaceDesc()->Width, 512u);
    EXPECT_EQ(DXUTGetD3D9BackBufferSurfaceDesc()->Height, 512u);
    EXPECT_EQ(g.log, (std::vector<std::string>{"created", "reset", "lost", "reset", "lost", "reset"}));
}

// What the settings dialog lets a user pick beyond the default choice.
struct PickedSettings {
    D3DFORMAT depth;
    D3DMULTISAMPLE_TYPE multiSample;
    DWORD vertexProcessing;
    UINT interval;
    // Lets EXPECT_EQ and EXPECT_NE compare all four fields at once.
    bool operator==(const PickedSettings&) const = default;
};
// The mask keeps only the flags that choose the vertex processing, so other creation flags cannot
// make two choices look different.
PickedSettings Picked(const DXUTDeviceSettings& s) {
    constexpr DWORD kVertexProcessing = D3DCREATE_SOFTWARE_VERTEXPROCESSING | D3DCREATE_HARDWARE_VERTEXPROCESSING |
                                        D3DCREATE_MIXED_VERTEXPROCESSING | D3DCREATE_PUREDEVICE;
    return {s.pp.AutoDepthStencilFormat, s.pp.MultiSampleType, s.BehaviorFlags & kVertexProcessing,
            s.pp.PresentationInterval};
}
void PrintTo(const PickedSettings& p, std::ostream* os) {
    *os << "depth " << p.depth << ", multisample " << p.multiSample << ", vp 0x" << std::hex << p.vertexProcessing
        << ", interval 0x" << p.interval << std::dec;
}

// For each toggle, applies settings that differ from the defaults, goes there and back, and
// expects them at both ends. Size and windowed state are compared apart, as the toggle is meant to
// change them.
TEST_F(Framework, TogglesThereAndBackKeepWhatTheUserPicked) {
    struct Case {
        const char* name;
        HRESULT (*toggle)();
        D3DMULTISAMPLE_TYPE multiSample;  // the reference device has none
        bool keepsVertexProcessing;       // another device type takes its own
    };
    const Case cases[] = {{"Alt+Enter", DXUTToggleFullScreen, D3DMULTISAMPLE_4_SAMPLES, true},
                          {"F3", DXUTToggleREF, D3DMULTISAMPLE_NONE, false}};
    start({"-noerrormsgboxes"});
    ASSERT_NE(DXUTGetD3D9Device(), nullptr);
    // Taken before the loop, because the first case leaves its own settings behind.
    const PickedSettings defaults = Picked(DXUTGetDeviceSettings());
    for (const Case& c : cases) {
        if (c.toggle == DXUTToggleREF && !lensora::d3d9::IsReferenceDeviceAvailable()) continue;
        SCOPED_TRACE(c.name);
        DXUTDeviceSettings s = DXUTGetDeviceSettings();
        s.pp.AutoDepthStencilFormat = D3DFMT_D16;
        s.pp.MultiSampleType = c.multiSample;
        s.BehaviorFlags = D3DCREATE_SOFTWARE_VERTEXPROCESSING;
        s.pp.PresentationInterval = D3DPRESENT_INTERVAL_DEFAULT;
        ASSERT_EQ(DXUTCreateDeviceFromSettings(&s), S_OK);
        PickedSettings picked = Picked(DXUTGetDeviceSettings());
        ASSERT_EQ(picked, Picked(s));
        // Guards the test itself: if a picked value were equal to the default, falling back to the
        // default would look the same as keeping it.
        EXPECT_NE(picked.depth, defaults.depth);
        EXPECT_NE(picked.vertexProcessing, defaults.vertexProcessing);
        EXPECT_NE(picked.interval, defaults.interval);
        // For F3 the default processing is expected at both ends: the picked one is dropped on the
        // way there and does not return on the way back.
        if (!c.keepsVertexProcessing) picked.vertexProcessing = defaults.vertexProcessing;

        const DXUTDeviceSettings before = DXUTGetDeviceSettings();
        ASSERT_EQ(c.toggle(), S_OK);
        const DXUTDeviceSettings there = DXUTGetDeviceSettings();
        // Shows that the toggle did switch something, so that the comparison after it is not of
        // two equal states.
        EXPECT_TRUE(there.DeviceType != before.DeviceType || there.pp.Windowed != before.pp.Windowed);
        EXPECT_EQ(Picked(there), picked);
        ASSERT_EQ(c.toggle(), S_OK);
        const DXUTDeviceSettings back = DXUTGetDeviceSettings();
        EXPECT_EQ(back.DeviceType, before.DeviceType);
        EXPECT_EQ(back.pp.Windowed, before.pp.Windowed);
        EXPECT_EQ(back.pp.BackBufferWidth, 512u);
        EXPECT_EQ(Picked(back), picked);
    }
}

// Each toggle is called twice, so the run is back on the HAL device when the flags are checked. A
// forced choice has to survive both the reset of full screen and the new device that F3 makes.
TEST_F(Framework, ForcedVertexProcessingHoldsAcrossToggles) {
    const bool withRef = lensora::d3d9::IsReferenceDeviceAvailable();
    struct Case {
        const char* flag;
        DWORD onHal;
    };
    const Case cases[] = {{"-forcepurehwvp", D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_PUREDEVICE},
                          {"-forceswvp", D3DCREATE_SOFTWARE_VERTEXPROCESSING}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flag);
        start({"-noerrormsgboxes", c.flag});
        ASSERT_NE(DXUTGetD3D9Device(), nullptr);
        EXPECT_EQ(Picked(DXUTGetDeviceSettings()).vertexProcessing, c.onHal);
        // Without a reference device the full screen toggle simply takes the place of F3 and runs
        // twice.
        for (HRESULT (*toggle)() : {DXUTToggleFullScreen, withRef ? DXUTToggleREF : DXUTToggleFullScreen}) {
            ASSERT_EQ(toggle(), S_OK);
            ASSERT_EQ(toggle(), S_OK);
            EXPECT_EQ(Picked(DXUTGetDeviceSettings()).vertexProcessing, c.onHal);
        }
        DXUTShutdown();
        g = Recorder{};
    }
}

#ifdef LENSORA_FAULT_INJECTION
TEST_F(Framework, FailedResetOfASwitchIsUndone) {
    start({"-noerrormsgboxes"});
    ASSERT_NE(DXUTGetD3D9Device(), nullptr);
    IDirect3DDevice9* before = DXUTGetD3D9Device();
    // Makes the device's Reset fail for the switch to full screen, while the reset that puts the
    // old settings back succeeds.
    lensora::fault::Arm("IDirect3DDevice9::Reset", 1, E_OUTOFMEMORY);
    ::testing::internal::CaptureStderr();
    EXPECT_TRUE(FAILED(DXUTToggleFullScreen()));
    const std::string err = ::testing::internal::GetCapturedStderr();
    // Disarmed before the checks, so that no later call of the test runs into the fault.
    lensora::fault::DisarmAll();
    EXPECT_NE(err.find("Reset hr=E_OUTOFMEMORY (0x8007000e)"), std::string::npos) << err;
    EXPECT_TRUE(DXUTIsWindowed());
    EXPECT_EQ(DXUTGetD3D9Device(), before);
    EXPECT_EQ(DXUTGetD3D9BackBufferSurfaceDesc()->Width, 512u);
    // The program sees a single "lost" and "reset". The failed attempt stays hidden from it, and
    // the message for a failed reset does not appear, because the old state was restored.
    EXPECT_EQ(g.log, (std::vector<std::string>{"created", "reset", "lost", "reset"}));
    EXPECT_EQ(err.find("Failed resetting the Direct3D device."), std::string::npos) << err;
}

TEST_F(Framework, FailedCreationOfASwitchIsUndone) {
    if (!lensora::d3d9::IsReferenceDeviceAvailable()) GTEST_SKIP() << "no reference device on this machine";
    start({"-noerrormsgboxes", "-quitafterframe:1"});
    ASSERT_NE(DXUTGetD3D9Device(), nullptr);
    // A switch of device type gives up the old device before it creates the new one. When that
    // fails there is nothing to go back to, and a HAL device has to be created afresh.
    lensora::fault::Arm("IDirect3D9::CreateDevice", 1, D3DERR_NOTAVAILABLE);
    ::testing::internal::CaptureStderr();
    EXPECT_TRUE(FAILED(DXUTToggleREF()));
    ::testing::internal::GetCapturedStderr();
    lensora::fault::DisarmAll();
    ASSERT_NE(DXUTGetD3D9Device(), nullptr);
    EXPECT_EQ(DXUTGetDeviceSettings().DeviceType, D3DDEVTYPE_HAL);
    // In contrast to a failed reset, the program here goes through "destroyed" and "created",
    // though it ends on the same type as before.
    EXPECT_EQ(g.log, (std::vector<std::string>{"created", "reset", "lost", "destroyed", "created", "reset"}));
    // The run goes on with the restored device and ends with the normal code, so the failed switch
    // has left no error behind.
    EXPECT_EQ(DXUTMainLoop(), S_OK);
    EXPECT_EQ(DXUTGetExitCode(), kExitNormal);
}
#endif

// Goes through onCreate first, so the log and the phase stay right, then makes a texture that
// nobody releases. The managed pool lets it live through resets.
HRESULT onCreateAndKeepATexture(IDirect3DDevice9* device, const D3DSURFACE_DESC* desc, void* context) {
    const HRESULT hr = onCreate(device, desc, context);
    if (FAILED(hr)) return hr;
    return device->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &g.leaked, nullptr);
}

TEST_F(Framework, ObjectsLeftAtShutdownGiveCode5MessageButKeepTheExitCode) {
    // Replaces the callback that SetUp registered; the SetUp of the next test puts the usual one
    // back.
    DXUTSetCallbackD3D9DeviceCreated(onCreateAndKeepATexture);
    start({"-noerrormsgboxes", "-quitafterframe:1"});
    ASSERT_NE(g.leaked, nullptr);
    EXPECT_EQ(DXUTMainLoop(), S_OK);
    // Checked before and after the shutdown: the message about leftover objects comes too late to
    // change how the run ended.
    EXPECT_EQ(DXUTGetExitCode(), kExitNormal);
    ::testing::internal::CaptureStderr();
    DXUTShutdown();
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("The D3D device has a non-zero reference count, meaning some objects were not released."),
              std::string::npos)
        << err;
    EXPECT_EQ(DXUTGetExitCode(), kExitNormal);
    // The texture still holds its device, so it is released here, after the message has been
    // checked.
    g.leaked->Release();
}

// Two runs with the same key in frame 1. In the first the program claims Escape and all 5 frames
// run; in the second the window closes before frame 2, and the limit of 50 is only there to end
// the test should that fail.
TEST_F(Framework, EscapeClosesUnlessTheProgramTakesIt) {
    g.swallowEscape = true;
    g.script = [](unsigned frame) {
        if (frame == 1) PushKey(SDLK_ESCAPE, SDL_SCANCODE_ESCAPE);
    };
    start({"-noerrormsgboxes", "-quitafterframe:5"});
    DXUTMainLoop();
    EXPECT_EQ(g.framesMoved, 5u);  // the program's flag kept the framework from closing

    DXUTShutdown();
    // Also turns swallowEscape off again, which is what makes the second run differ.
    g = Recorder{};
    g.script = [](unsigned frame) {
        if (frame == 1) PushKey(SDLK_ESCAPE, SDL_SCANCODE_ESCAPE);
    };
    start({"-noerrormsgboxes", "-quitafterframe:50"});
    DXUTMainLoop();
    EXPECT_EQ(g.framesMoved, 1u);
    EXPECT_EQ(DXUTGetExitCode(), kExitNormal);
    // Every message went to the program first, the close among them.
    EXPECT_NE(std::find(g.messages.begin(), g.messages.end(), WM_CLOSE), g.messages.end());
}

// With a constant step the time does not depend on the machine: frame n is moved at n times 0.25.
// The key pushed in frame 3 takes effect from frame 4, so 0.75 stays until the end.
TEST_F(Framework, PauseKeyStopsTheClockAndConstantFrameTimeSteps) {
    g.script = [](unsigned frame) {
        if (frame == 3) PushKey(SDLK_PAUSE, SDL_SCANCODE_PAUSE);
    };
    start({"-noerrormsgboxes", "-constantframetime:0.25", "-quitafterframe:5"});
    DXUTMainLoop();
    ASSERT_EQ(g.times.size(), 5u);
    EXPECT_DOUBLE_EQ(g.times[0], 0.25);
    EXPECT_DOUBLE_EQ(g.times[1], 0.5);
    EXPECT_DOUBLE_EQ(g.times[2], 0.75);
    EXPECT_DOUBLE_EQ(g.times[3], 0.75);  // paused from here on
    EXPECT_DOUBLE_EQ(g.times[4], 0.75);
    EXPECT_TRUE(DXUTIsTimePaused());
}

// Runs on SDL's timer thread, so it only queues an event and leaves the handling to the main loop.
// Returning 0 stops the timer after one call.
Uint32 pushRestored(Uint32, void*) {
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.event = SDL_WINDOWEVENT_RESTORED;
    e.window.windowID = SDL_GetWindowID(reinterpret_cast<SDL_Window*>(DXUTGetHWND()));
    SDL_PushEvent(&e);
    return 0;
}

TEST_F(Framework, MinimisedRunsNoFramesAndPausesTheClock) {
    // The script's timer needs this subsystem, so it is started before the run and released after
    // it.
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_TIMER), 0);
    g.script = [](unsigned frame) {
        // Only frame 2 minimises, and it does so by queueing the window event, which needs no
        // window manager to carry it out. The limit of 4 frames then leaves two for after the
        // restore.
        if (frame != 2) return;
        SDL_Event e{};
        e.type = SDL_WINDOWEVENT;
        e.window.event = SDL_WINDOWEVENT_MINIMIZED;
        e.window.windowID = SDL_GetWindowID(reinterpret_cast<SDL_Window*>(DXUTGetHWND()));
        SDL_PushEvent(&e);
        // The loop waits minimised for a while before the window comes back.
        SDL_AddTimer(300, pushRestored, nullptr);
    };
    start({"-noerrormsgboxes", "-quitafterframe:4"});
    DXUTMainLoop();
    SDL_QuitSubSystem(SDL_INIT_TIMER);
    EXPECT_EQ(g.framesMoved, 4u);
    EXPECT_EQ(g.framesAtSize, (std::vector<unsigned>{2, 2}));  // nothing ran between minimise and restore
    EXPECT_TRUE(g.pausedWhenRestored);
    // The pause belonged to the minimised state, so it must be gone once the window is back.
    EXPECT_FALSE(DXUTIsTimePaused());
}

TEST_F(Framework, AltEnterTogglesFullScreen) {
    // Pressed in frame 1 of 3, so frames follow the switch and show up as the second "frames" in
    // the log.
    g.script = [](unsigned frame) {
        if (frame == 1) PushKey(SDLK_RETURN, SDL_SCANCODE_RETURN, KMOD_LALT);
    };
    start({"-noerrormsgboxes", "-quitafterframe:3"});
    DXUTMainLoop();
    EXPECT_FALSE(DXUTIsWindowed());
    EXPECT_EQ(g.log, (std::vector<std::string>{"created", "reset", "frames", "lost", "reset", "frames"}));
}

// Turned on in frame 1, the view must survive a reset (frame 3) and a new device (frame 5) before
// frame 7 turns it off again. The keys are two frames apart, so each has been handled before the
// next step looks at the result.
TEST_F(Framework, F8TogglesTheWireframeViewAcrossDeviceChanges) {
    const bool withRef = lensora::d3d9::IsReferenceDeviceAvailable();
    g.script = [&](unsigned frame) {
        if (frame == 1) PushKey(SDLK_F8, SDL_SCANCODE_F8);
        if (frame == 3) SDL_SetWindowSize(reinterpret_cast<SDL_Window*>(DXUTGetHWND()), 640, 400);
        if (frame == 5 && withRef) PushKey(SDLK_F3, SDL_SCANCODE_F3);
        if (frame == 7) {
            EXPECT_TRUE(lensora::d3d9::GetWireframeView(DXUTGetD3D9Device())) << "after a reset and F3";
            PushKey(SDLK_F8, SDL_SCANCODE_F8);
        }
    };
    start({"-noerrormsgboxes", "-quitafterframe:8"});
    DXUTMainLoop();
    EXPECT_EQ(DXUTGetD3D9BackBufferSurfaceDesc()->Width, 640u);
    EXPECT_EQ(DXUTGetDeviceSettings().DeviceType, withRef ? D3DDEVTYPE_REF : D3DDEVTYPE_HAL);
    EXPECT_FALSE(lensora::d3d9::GetWireframeView(DXUTGetD3D9Device())) << "F8 again";
    DWORD fill = 0;
    // Asks the device for the state the program set. The wireframe view must not show up here, or
    // a program that saves and restores its states would pick it up.
    ASSERT_EQ(DXUTGetD3D9Device()->GetRenderState(D3DRS_FILLMODE, &fill), S_OK);
    EXPECT_EQ(fill, static_cast<DWORD>(D3DFILL_SOLID)) << "the program's own fill mode is left alone";
}

// Fast frames, then a new device (other vertex processing) with frames of at
// least 150 ms: from the switch on the frame rate is unmeasured (0) or the
// new device's, never the old one's nor a mix of both.
TEST_F(Framework, FrameRateAfterANewDeviceIsThatDevicesAlone) {
    // With a pause of at least 5 ms in each, the frames before the switch take about 0.4 s or
    // more, time enough for a rate to be measured.
    constexpr unsigned kSwitchFrame = 80;
    constexpr double kSlowFps = 1.0 / 0.15;
    std::vector<float> after;
    g.script = [&](unsigned frame) {
        if (frame < kSwitchFrame) {
            SDL_Delay(5);
            return;
        }
        if (frame == kSwitchFrame) {
            // An ASSERT in here leaves only the script, not the test, so the checks after the loop
            // run all the same.
            ASSERT_GT(DXUTGetFPS(), 20.0f) << "the fast frames were measured";
            DXUTDeviceSettings settings = DXUTGetDeviceSettings();
            settings.BehaviorFlags = D3DCREATE_SOFTWARE_VERTEXPROCESSING;
            // The new device is created from within a frame move, and the same frame is then
            // rendered on it; onFrameRender checks that the program has been reset by then.
            ASSERT_EQ(DXUTCreateDeviceFromSettings(&settings), S_OK);
        } else {
            // Holds the figure of the eight frames after the switch, each read before that frame's
            // own delay.
            after.push_back(DXUTGetFPS());
        }
        SDL_Delay(150);
    };
    // Eight frames past the switch, as many as the vector is expected to hold.
    const std::string quit = "-quitafterframe:" + std::to_string(kSwitchFrame + 8);
    start({"-noerrormsgboxes", quit.c_str()});
    ASSERT_NE(DXUTGetD3D9Device(), nullptr);
    IDirect3DDevice9* first = DXUTGetD3D9Device();
    EXPECT_EQ(DXUTMainLoop(), S_OK);
    EXPECT_NE(DXUTGetD3D9Device(), first);
    ASSERT_EQ(after.size(), 8u);
    // Each frame takes at least 150 ms: a higher figure counts other frames.
    for (size_t i = 0; i < after.size(); ++i)
        EXPECT_LT(after[i], kSlowFps * 1.05) << "frame " << i + 1 << " after the switch";
    // Four delays of 150 ms lie between the switch and this reading, 600 ms in all, so 0 is no
    // longer accepted.
    EXPECT_NE(after[3], 0.0f) << "measured by the fourth frame";
}

// Covers a name that only begins like a known switch and a number too large for 32 bits. Both are
// reported with their full text, and the run goes on with the defaults.
TEST_F(Framework, UnrecognizedFlagsAreReported) {
    ::testing::internal::CaptureStderr();
    start({"-noerrormsgboxes", "-adapterx:1", "-width:99999999999"});
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Unrecognized flag: -adapterx:1\n"), std::string::npos) << err;
    EXPECT_NE(err.find("Unrecognized flag: -width:99999999999\n"), std::string::npos) << err;
    EXPECT_EQ(DXUTGetD3D9BackBufferSurfaceDesc()->Width, 512u);  // the refused width changed nothing
}

// A forced device type is the only one: F3 (and the panel's Toggle REF)
// changes nothing, and the settings dialog offers no other.
TEST_F(Framework, ForcedDeviceTypeIsTheOnlyOne) {
    const bool withRef = lensora::d3d9::IsReferenceDeviceAvailable();
    struct Case {
        std::vector<const char*> flags;
        D3DDEVTYPE type;
        const wchar_t* stats;
        ExitCode exitCode;
    };
    // The last row gives both flags with -forcehal second: the reference device wins whatever the
    // order suggests.
    const Case cases[] = {
        {{"-forcehal"}, D3DDEVTYPE_HAL, L"HAL", kExitNormal},
        {{"-forceref"}, D3DDEVTYPE_REF, L"REF (simulated hw vp)", kExitNormalOnReference},
        {{"-forceref", "-forcehal"}, D3DDEVTYPE_REF, L"REF (simulated hw vp)", kExitNormalOnReference},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags.front() + std::string(c.flags.size() > 1 ? " and more" : ""));
        // Rows that need the reference device are passed over where the machine has none.
        if (c.type == D3DDEVTYPE_REF && !withRef) continue;
        g.script = nullptr;
        std::vector<const char*> args = {"-noerrormsgboxes", "-quitafterframe:1"};
        args.insert(args.end(), c.flags.begin(), c.flags.end());
        start(args);
        ASSERT_NE(DXUTGetD3D9Device(), nullptr);
        EXPECT_EQ(DXUTGetDeviceSettings().DeviceType, c.type);
        EXPECT_EQ(std::wstring(DXUTGetDeviceStats()).rfind(c.stats, 0), 0u);
        IDirect3DDevice9* device = DXUTGetD3D9Device();
        // The toggle has to report a failure and leave the device alone; the same pointer shows
        // that it was not destroyed and made again.
        EXPECT_TRUE(FAILED(DXUTToggleREF()));
        EXPECT_EQ(DXUTGetD3D9Device(), device) << "the device was not re-created";
        EXPECT_EQ(DXUTGetDeviceSettings().DeviceType, c.type);
        for (const DXUTAdapterInfo& adapter : DXUTGetD3D9Enumeration())
            for (const DXUTDeviceInfo& info : adapter.deviceInfos) EXPECT_EQ(info.DeviceType, c.type);
        lensora::dxut::SettingsChoice choice;
        // The dialog's choices are built from the enumeration, so leaving the other types out
        // there is what keeps them out of the dialog.
        ASSERT_TRUE(choice.reset(DXUTGetD3D9Enumeration(), DXUTGetDeviceSettings()));
        EXPECT_EQ(choice.deviceTypes(), std::vector<D3DDEVTYPE>{c.type});
        DXUTMainLoop();
        EXPECT_EQ(DXUTGetExitCode(), c.exitCode);
        DXUTShutdown();
        g = Recorder{};
    }
}

TEST_F(Framework, WithoutADisplaySaysSoAndFailsWithCode2) {
    // Removes the three variables that could name a display. SetUp sets the video driver again for
    // the next test, as it fills in the variable only when it is missing.
    unsetenv("SDL_VIDEODRIVER");
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    ::testing::internal::CaptureStderr();
    // Called directly, since start() would run on through the later steps and mix their output
    // into this capture.
    EXPECT_TRUE(FAILED(DXUTInit(true, true, true, true)));
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(DXUTGetExitCode(), kExitNoDirect3D);
    // SDL falls back to its offscreen driver by itself; that is no display.
    EXPECT_NE(err.find("no display found (set DISPLAY or WAYLAND_DISPLAY, or SDL_VIDEODRIVER=offscreen"),
              std::string::npos)
        << err;
    EXPECT_NE(err.find("Could not initialize Direct3D."), std::string::npos) << err;
    // Later steps refuse without a report of their own.
    ::testing::internal::CaptureStderr();
    EXPECT_TRUE(FAILED(DXUTCreateWindow(L"Lensora")));
    EXPECT_TRUE(FAILED(DXUTCreateDevice(0, true, 512, 512, nullptr, nullptr)));
    EXPECT_TRUE(FAILED(DXUTMainLoop()));
    // Empty output means the cause is reported once, by the step that failed, and the exit code
    // stays that of the first failure.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(DXUTGetExitCode(), kExitNoDirect3D);
}

// A plain bool has no destructor, so it can still be read while static objects are being
// destroyed.
bool g_destroyedSeen = false;
void markDestroyed(void*) { g_destroyedSeen = true; }
// Stands for the program's static dialogs: constructed before the
// framework's state, so destroyed after the framework's shutdown has run.
struct EarlierStatic {
    // _Exit ends the process here with its own status, in place of the one given to std::exit: 0
    // if the device was destroyed before this object, 3 if not.
    ~EarlierStatic() { std::_Exit(g_destroyedSeen ? 0 : 3); }
};

// The body of the child process: a run that ends by leaving main.
[[noreturn]] void runAndExit() {
    // Constructed first, before any framework call. Static objects and exit handlers run in
    // reverse order, which puts this destructor after the framework's clean-up.
    static EarlierStatic earlier;
    // Overrides what is set, unlike SetUp: the child always runs headless.
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    DXUTSetCallbackD3D9DeviceDestroyed(markDestroyed);
    const char* args[] = {"lensora", "-noerrormsgboxes"};
    DXUTSetCommandLine(2, args);
    DXUTInit(true, true, true, true);
    DXUTCreateWindow(L"Lensora");
    DXUTCreateDevice(D3DADAPTER_DEFAULT, true, 512, 512, nullptr, nullptr);
    // std::exit runs the static destructors and exit handlers, as leaving main does. There is no
    // DXUTShutdown before it, since the test is about the shutdown that happens by itself.
    std::exit(DXUTGetD3D9Device() ? 0 : 4);
}

TEST(FrameworkShutdown, RunsAtExitBeforeEarlierStaticObjectsAreDestroyed) {
    // This style starts the test program anew for the child instead of only forking, so the child
    // does not inherit SDL and device state left by earlier tests.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Only status 0 passes. The empty pattern accepts whatever the child writes to stderr.
    EXPECT_EXIT(runAndExit(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
