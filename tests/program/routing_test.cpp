// Input routing: which messages the panels take and which reach the camera,
// and that the settings dialog alone sees them while it is shown.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstring>

#include "platform/d3d9/diagnostics.h"
#include "program/main.h"

namespace {

void RunProgram() {
    const char* argv[] = {"lensora", "-quitafterframe:2", "-constantframetime", "-noerrormsgboxes"};
    DXUTSetCommandLine(4, argv);
    ASSERT_EQ(WinMain(nullptr, nullptr, nullptr, 0), 0);
}

bool Send(UINT uMsg, WPARAM wParam, int x, int y) {
    bool bNoFurtherProcessing = false;
    MsgProc(nullptr, uMsg, wParam, MAKELPARAM(x, y), &bNoFurtherProcessing, nullptr);
    return bNoFurtherProcessing;
}

bool SendKey(UINT uMsg, WPARAM vk, LPARAM lParam = 1) {
    bool bNoFurtherProcessing = false;
    MsgProc(nullptr, uMsg, vk, lParam, &bNoFurtherProcessing, nullptr);
    return bNoFurtherProcessing;
}

// A key pressed and released, queued for the framework's loop: it reaches
// MsgProc and then the framework's own handling, as a user's key does.
void QueueKey(SDL_Keycode sym, SDL_Scancode scancode, Uint16 mod = KMOD_NONE) {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.keysym.sym = sym;
    e.key.keysym.scancode = scancode;
    e.key.keysym.mod = mod;
    e.key.state = SDL_PRESSED;
    SDL_PushEvent(&e);
    e.type = SDL_KEYUP;
    e.key.state = SDL_RELEASED;
    SDL_PushEvent(&e);
}

// Runs the program with keys queued before its first frame.
void RunProgramWithKeys(void (*queue)()) {
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_EVENTS), 0) << SDL_GetError();
    queue();
    RunProgram();
    SDL_QuitSubSystem(SDL_INIT_EVENTS);
}

// A left-button drag of 40 pixels starting at (x, y); true when the camera turned.
bool DragTurnsTheCamera(int x, int y) {
    const D3DXMATRIX before = *g_Camera.GetViewMatrix();
    Send(WM_MOUSEMOVE, 0, x, y);
    Send(WM_LBUTTONDOWN, MK_LBUTTON, x, y);
    for (int step = 1; step <= 4; step++) {
        Send(WM_MOUSEMOVE, MK_LBUTTON, x + 10 * step, y);
        OnFrameMove(DXUTGetD3D9Device(), 0.0, 0.02f, nullptr);
    }
    Send(WM_LBUTTONUP, 0, x + 40, y);
    OnFrameMove(DXUTGetD3D9Device(), 0.0, 0.02f, nullptr);
    return std::memcmp(&before, g_Camera.GetViewMatrix(), sizeof before) != 0;
}

TEST(Routing, ControlsTakeTheirClicksAndTheRestReachesTheCamera) {
    RunProgram();
    struct {
        const char* what;
        int x, y;
        bool reachesCamera;
    } cases[] = {
        {"Toggle REF button", 440, 45, false},
        {"PAUSE check box", 400, 447, false},
        {"curvature slider", 440, 495, false},
        {"curvature caption", 380, 470, true},
        {"empty part of the lower panel", 350, 250, true},
        {"empty part of the upper panel", 350, 120, true},
        {"the picture", 200, 200, true},
    };
    for (const auto& c : cases) EXPECT_EQ(DragTurnsTheCamera(c.x, c.y), c.reachesCamera) << c.what;
}

TEST(Routing, NothingElseSeesMessagesWhileTheSettingsDialogIsShown) {
    RunProgram();
    g_SettingsDlg.SetActive(true);
    const float curvature = g_fCurvature;
    EXPECT_FALSE(DragTurnsTheCamera(200, 200));
    EXPECT_FALSE(DragTurnsTheCamera(440, 495));  // where the slider is
    EXPECT_EQ(g_fCurvature, curvature);

    // F2 hides it again (the dialog's own handling), and the camera hears again.
    Send(WM_KEYDOWN, VK_F2, 0, 0);
    Send(WM_KEYUP, VK_F2, 0, 0);
    EXPECT_FALSE(g_SettingsDlg.IsActive());
    EXPECT_TRUE(DragTurnsTheCamera(200, 200));
}

TEST(Routing, F2ShowsTheSettingsDialogThroughTheHotKey) {
    RunProgram();
    ASSERT_FALSE(g_SettingsDlg.IsActive());
    EXPECT_TRUE(Send(WM_KEYDOWN, VK_F2, 0, 0)) << "the HUD's hot key takes it";
    Send(WM_KEYUP, VK_F2, 0, 0);
    EXPECT_TRUE(g_SettingsDlg.IsActive());
}

TEST(Routing, HeldF2ShowsTheSettingsDialogOnce) {
    RunProgram();
    EXPECT_TRUE(SendKey(WM_KEYDOWN, VK_F2));
    for (int i = 0; i < 3; i++) SendKey(WM_KEYDOWN, VK_F2, 1 | KF_REPEAT_LPARAM);
    SendKey(WM_KEYUP, VK_F2, 1 | KF_REPEAT_LPARAM | (LPARAM{1} << 31));
    EXPECT_TRUE(g_SettingsDlg.IsActive()) << "auto-repeat neither hides nor shows it again";
    // A new press hides it, and holding that one does not show it again.
    SendKey(WM_KEYDOWN, VK_F2);
    for (int i = 0; i < 3; i++) SendKey(WM_KEYDOWN, VK_F2, 1 | KF_REPEAT_LPARAM);
    EXPECT_FALSE(g_SettingsDlg.IsActive());
}

TEST(Routing, EscapeClosesTheShownSettingsDialogAndTheProgramGoesOn) {
    const float angle = g_fTime;
    RunProgramWithKeys([] {
        QueueKey(SDLK_F2, SDL_SCANCODE_F2);
        QueueKey(SDLK_ESCAPE, SDL_SCANCODE_ESCAPE);
    });
    EXPECT_FALSE(g_SettingsDlg.IsActive());
    EXPECT_NE(g_fTime, angle) << "frames ran after the Esc: the window did not close";
}

TEST(Routing, FrameworkHotKeysWaitWhileTheSettingsDialogIsShown) {
    const bool withRef = lensora::d3d9::IsReferenceDeviceAvailable();
    RunProgramWithKeys([] {
        QueueKey(SDLK_F2, SDL_SCANCODE_F2);
        QueueKey(SDLK_F3, SDL_SCANCODE_F3);
        QueueKey(SDLK_PAUSE, SDL_SCANCODE_PAUSE);
        QueueKey(SDLK_RETURN, SDL_SCANCODE_RETURN, KMOD_LALT);
    });
    EXPECT_TRUE(g_SettingsDlg.IsActive());
    EXPECT_EQ(DXUTGetDeviceSettings().DeviceType, D3DDEVTYPE_HAL) << "F3" << (withRef ? "" : " (no REF here)");
    EXPECT_FALSE(DXUTIsTimePaused()) << "Pause";
    EXPECT_TRUE(DXUTIsWindowed()) << "Alt+Enter";
}

TEST(Routing, PauseStopsTheObjectButNotTheCamera) {
    RunProgram();
    // A click on PAUSE checks it through the dialog and the handler.
    Send(WM_MOUSEMOVE, 0, 400, 447);
    Send(WM_LBUTTONDOWN, MK_LBUTTON, 400, 447);
    Send(WM_LBUTTONUP, 0, 400, 447);
    ASSERT_TRUE(g_bPause);

    const float angle = g_fTime;
    const D3DXVECTOR3 eye = *g_Camera.GetEyePt();
    Send(WM_KEYDOWN, 'W', 0, 0);
    OnFrameMove(DXUTGetD3D9Device(), 0.0, 0.5f, nullptr);
    Send(WM_KEYUP, 'W', 0, 0);
    EXPECT_EQ(g_fTime, angle);
    EXPECT_LT(g_Camera.GetEyePt()->z, eye.z - 1.0f) << "W still moves the camera forward";
}

}  // namespace
