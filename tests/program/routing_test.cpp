// Input routing: which messages the panels take and which reach the camera,
// that the settings dialog alone sees them while it is shown (and the
// framework's hot keys still act), and that the camera lets go of what was
// held then.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/d3d9/diagnostics.h"
#include "platform/d3d9/wireframe_view.h"
#include "program/main.h"
#include "tests/support/keys.h"

namespace {

// Runs the whole program for two frames and expects a normal exit. The globals and the device are
// still usable afterwards, so a test goes on by calling MsgProc and OnFrameMove itself. A failed
// ASSERT in here leaves only this helper, not the test that called it.
void RunProgram(bool bAutomation = false) {
    const char* argv[] = {"lensora", "-quitafterframe:2", "-constantframetime", "-noerrormsgboxes", "-automation"};
    // "-automation" stands last in argv, so a count of 4 cuts it off and a count of 5 lets it
    // through.
    DXUTSetCommandLine(bAutomation ? 5 : 4, argv);
    ASSERT_EQ(WinMain(nullptr, nullptr, nullptr, 0), 0);
}

// Returns the flag MsgProc sets when the program has taken the message; false means nobody claimed
// it. The point is packed as in a mouse message, x in the low word and y in the high word.
bool Send(UINT uMsg, WPARAM wParam, int x, int y) {
    bool bNoFurtherProcessing = false;
    MsgProc(nullptr, uMsg, wParam, MAKELPARAM(x, y), &bNoFurtherProcessing, nullptr);
    return bNoFurtherProcessing;
}

// The default lParam of 1 is a fresh press: repeat count 1, with neither the previously-down bit
// nor the release bit set. Callers add KF_REPEAT_LPARAM for auto-repeat, and bit 31 as well for a
// release.
bool SendKey(UINT uMsg, WPARAM vk, LPARAM lParam = 1) {
    bool bNoFurtherProcessing = false;
    MsgProc(nullptr, uMsg, vk, lParam, &bNoFurtherProcessing, nullptr);
    return bNoFurtherProcessing;
}

// A left-button drag of 40 pixels starting at (x, y); true when the camera turned.
bool DragTurnsTheCamera(int x, int y) {
    // GetViewMatrix returns a pointer, so the matrix is copied here; comparing through the pointer
    // later would compare it with itself.
    const D3DXMATRIX before = *g_Camera.GetViewMatrix();
    Send(WM_MOUSEMOVE, 0, x, y);
    Send(WM_LBUTTONDOWN, MK_LBUTTON, x, y);
    for (int step = 1; step <= 4; step++) {
        Send(WM_MOUSEMOVE, MK_LBUTTON, x + 10 * step, y);
        OnFrameMove(DXUTGetD3D9Device(), 0.0, 0.02f, nullptr);
    }
    Send(WM_LBUTTONUP, 0, x + 40, y);
    // One more frame with the button up, so the comparison also covers what the camera does after
    // the release.
    OnFrameMove(DXUTGetD3D9Device(), 0.0, 0.02f, nullptr);
    // Compares bytes, with no tolerance: the slightest change of the view counts as a turn.
    return std::memcmp(&before, g_Camera.GetViewMatrix(), sizeof before) != 0;
}

CDXUTSlider& Slider() { return *g_SampleUI.GetSlider(IDC_CURVATURE); }

std::wstring Caption() { return g_SampleUI.GetStatic(IDC_CURVATURE_TEXT)->GetText(); }

// A click on the slider's thumb: it takes the focus and keeps its value.
void ClickSliderThumb() {
    const RECT thumb = Slider().GetThumbRect();
    const int x = (thumb.left + thumb.right) / 2, y = (thumb.top + thumb.bottom) / 2;
    Send(WM_MOUSEMOVE, 0, x, y);
    EXPECT_TRUE(Send(WM_LBUTTONDOWN, MK_LBUTTON, x, y));
    EXPECT_TRUE(Send(WM_LBUTTONUP, 0, x, y));
    // 200 is the value the slider starts with: 200 * 0.01 - 1 gives the curvature of 1.0. Callers
    // must therefore click before anything else moves the slider.
    EXPECT_EQ(Slider().GetValue(), 200);
}

// A key pressed for a tenth of a second of frames, then let go.
void HoldKey(UINT vk) {
    SendKey(WM_KEYDOWN, vk);
    OnFrameMove(DXUTGetD3D9Device(), 0.0, 0.1f, nullptr);
    SendKey(WM_KEYUP, vk, 1 | KF_REPEAT_LPARAM | (LPARAM{1} << 31));
    // The frame after the release must add no movement. At 5 units a second the held frame gives
    // 0.5; a key still taken as held would make it 1.0.
    OnFrameMove(DXUTGetD3D9Device(), 0.0, 0.1f, nullptr);
}

float Distance(const D3DXVECTOR3& a, const D3DXVECTOR3& b) {
    const D3DXVECTOR3 d = a - b;
    return D3DXVec3Length(&d);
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
    // Each drag is measured against the view just before it, so a turn left by an earlier case
    // does no harm to the next.
    for (const auto& c : cases) EXPECT_EQ(DragTurnsTheCamera(c.x, c.y), c.reachesCamera) << c.what;
}

TEST(Routing, NothingElseSeesMessagesWhileTheSettingsDialogIsShown) {
    RunProgram();
    // Shown directly rather than with F2, so this test does not depend on the hot key for its
    // start.
    g_SettingsDlg.SetActive(true);
    const float curvature = g_fCurvature;
    // The framework's own handling still sees every message.
    EXPECT_FALSE(Send(WM_LBUTTONDOWN, MK_LBUTTON, 200, 200));
    EXPECT_FALSE(Send(WM_LBUTTONUP, 0, 200, 200));
    EXPECT_FALSE(SendKey(WM_KEYDOWN, VK_DOWN));
    EXPECT_FALSE(SendKey(WM_KEYUP, VK_DOWN, 1 | KF_REPEAT_LPARAM | (LPARAM{1} << 31)));
    // The same kind of drag turns the camera when the dialog is hidden, as the last check of this
    // test confirms; that rules out a drag that could never work.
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
    // F2 toggles the dialog, so the check after the key only means something if it starts hidden.
    ASSERT_FALSE(g_SettingsDlg.IsActive());
    EXPECT_TRUE(Send(WM_KEYDOWN, VK_F2, 0, 0)) << "the HUD's hot key takes it";
    Send(WM_KEYUP, VK_F2, 0, 0);
    EXPECT_TRUE(g_SettingsDlg.IsActive());
}

TEST(Routing, TheCameraForgetsWhatWasHeldWhenTheSettingsDialogComesOrGoes) {
    RunProgram();
    struct {
        const char* what;
        bool button;  // else the S key
        bool releasedWhileShown;
    } cases[] = {
        {"S released while the dialog is shown", false, true},
        {"S released after the dialog is hidden", false, false},
        {"left button released while the dialog is shown", true, true},
        {"left button released after the dialog is hidden", true, false},
    };
    // Presses or releases whichever input the case is about. In the last argument | binds tighter
    // than ?:, so a press sends plain 1 and a release sends all three parts.
    const auto press = [](bool button, bool down) {
        if (button)
            Send(down ? WM_LBUTTONDOWN : WM_LBUTTONUP, down ? MK_LBUTTON : 0, 200, 200);
        else
            SendKey(down ? WM_KEYDOWN : WM_KEYUP, 'S', down ? 1 : 1 | KF_REPEAT_LPARAM | (LPARAM{1} << 31));
    };
    // Half a second of frames, the mouse sweeping across the picture.
    const auto frames = [](WPARAM buttons) {
        // Ten frames of 0.05 seconds, with the mouse going from (210, 205) to (300, 250). That is
        // long enough for a key or button still taken as held to show in the view.
        for (int i = 1; i <= 10; i++) {
            Send(WM_MOUSEMOVE, buttons, 200 + 10 * i, 200 + 5 * i);
            OnFrameMove(DXUTGetD3D9Device(), 0.0, 0.05f, nullptr);
        }
    };
    for (const auto& c : cases) {
        D3DXVECTOR3 eye(0.0f, 0.0f, 4.0f), at(0.0f, 0.0f, 0.0f);
        // Each case starts from the same view, so a failure in one does not carry over into the
        // next.
        g_Camera.SetViewParams(&eye, &at);
        const D3DXMATRIX view = *g_Camera.GetViewMatrix();
        // Mouse moves report the buttons that are down in wParam. A held S key does not show
        // there, so its cases send 0.
        const WPARAM held = c.button ? MK_LBUTTON : 0;
        Send(WM_MOUSEMOVE, 0, 200, 200);
        press(c.button, true);
        // No frame runs between the press and F2, so the camera has not moved yet and must end
        // exactly where it began.
        SendKey(WM_KEYDOWN, VK_F2);
        SendKey(WM_KEYUP, VK_F2);
        ASSERT_TRUE(g_SettingsDlg.IsActive()) << c.what;
        frames(held);
        if (c.releasedWhileShown) press(c.button, false);
        SendKey(WM_KEYDOWN, VK_F2);
        SendKey(WM_KEYUP, VK_F2);
        ASSERT_FALSE(g_SettingsDlg.IsActive()) << c.what;
        // When the button is still down, the moves after hiding still carry MK_LBUTTON. The camera
        // must not resume the old drag from that.
        frames(c.releasedWhileShown ? 0 : held);
        // This release reaches a camera that should have forgotten the press; the frames after it
        // show that it sets nothing moving.
        if (!c.releasedWhileShown) press(c.button, false);
        frames(0);
        EXPECT_EQ(*g_Camera.GetEyePt(), eye) << c.what;
        // The eye alone could miss a turn that leaves it in place, so the whole view matrix is
        // compared too.
        EXPECT_EQ(std::memcmp(g_Camera.GetViewMatrix(), &view, sizeof view), 0) << c.what;
    }
}

TEST(Routing, ASliderDragEndsWhenTheSettingsDialogComesOrGoes) {
    RunProgram();
    for (const bool releasedWhileShown : {true, false}) {
        // Read anew in each round, as is the thumb's rectangle, so the second round does not rely
        // on the first having left the slider alone.
        const float curvature = g_fCurvature;
        const RECT thumb = Slider().GetThumbRect();
        const int x = (thumb.left + thumb.right) / 2, y = (thumb.top + thumb.bottom) / 2;
        Send(WM_MOUSEMOVE, 0, x, y);
        ASSERT_TRUE(Send(WM_LBUTTONDOWN, MK_LBUTTON, x, y));
        SendKey(WM_KEYDOWN, VK_F2);
        SendKey(WM_KEYUP, VK_F2);
        ASSERT_TRUE(g_SettingsDlg.IsActive());
        // This release goes to the settings dialog, so the slider never gets a button-up of its
        // own and must drop the drag because the dialog came or went.
        if (releasedWhileShown) Send(WM_LBUTTONUP, 0, 200, 200);
        SendKey(WM_KEYDOWN, VK_F2);
        SendKey(WM_KEYUP, VK_F2);
        ASSERT_FALSE(g_SettingsDlg.IsActive());
        // The mouse sweeps along the track to its left end.
        for (int step = 1; step <= 5; step++) Send(WM_MOUSEMOVE, releasedWhileShown ? 0 : MK_LBUTTON, x - 20 * step, y);
        // Released at x - 100, where the fifth move of 20 pixels ended. It comes too late to be
        // what keeps the value, since the moves before it would already have dragged the thumb.
        if (!releasedWhileShown) Send(WM_LBUTTONUP, 0, x - 100, y);
        EXPECT_FALSE(Slider().IsDragging()) << "released while shown: " << releasedWhileShown;
        EXPECT_EQ(g_fCurvature, curvature) << "released while shown: " << releasedWhileShown;
    }
}

TEST(Routing, HeldF2ShowsTheSettingsDialogOnce) {
    RunProgram();
    EXPECT_TRUE(SendKey(WM_KEYDOWN, VK_F2));
    // The repeats are odd in number on purpose of the check: if each one toggled, the dialog would
    // go shown, hidden, shown, hidden and the test would fail. An even number would end shown and
    // hide the mistake.
    for (int i = 0; i < 3; i++) SendKey(WM_KEYDOWN, VK_F2, 1 | KF_REPEAT_LPARAM);
    SendKey(WM_KEYUP, VK_F2, 1 | KF_REPEAT_LPARAM | (LPARAM{1} << 31));
    EXPECT_TRUE(g_SettingsDlg.IsActive()) << "auto-repeat neither hides nor shows it again";
    // A new press hides it, and holding that one does not show it again.
    SendKey(WM_KEYDOWN, VK_F2);
    for (int i = 0; i < 3; i++) SendKey(WM_KEYDOWN, VK_F2, 1 | KF_REPEAT_LPARAM);
    EXPECT_FALSE(g_SettingsDlg.IsActive());
}

TEST(Routing, EscapeClosesTheWindowWhileTheSettingsDialogIsShown) {
    // Taken before the program starts, since the keys below are handled inside its run. A frame
    // that runs advances g_fTime, so an unchanged value shows that the window closed first.
    const float angle = g_fTime;
    lensora::test::EventQueue queue;
    lensora::test::PushKey(SDLK_F2, SDL_SCANCODE_F2);
    lensora::test::PushKey(SDLK_ESCAPE, SDL_SCANCODE_ESCAPE);
    // The helper also expects exit code 0, so closing by Esc must count as a normal end.
    RunProgram();
    EXPECT_EQ(g_fTime, angle) << "a frame ran after the Esc: the window stayed";
}

// Down and Up move onto the first list, Space opens it; Esc then closes the
// list only.
TEST(Routing, EscapeClosesOnlyAnOpenListOfTheSettingsDialog) {
    const float angle = g_fTime;
    lensora::test::EventQueue queue;
    lensora::test::PushKey(SDLK_F2, SDL_SCANCODE_F2);
    lensora::test::PushKey(SDLK_DOWN, SDL_SCANCODE_DOWN);
    lensora::test::PushKey(SDLK_UP, SDL_SCANCODE_UP);
    lensora::test::PushKey(SDLK_SPACE, SDL_SCANCODE_SPACE);
    lensora::test::PushKey(SDLK_ESCAPE, SDL_SCANCODE_ESCAPE);
    RunProgram();
    // The dialog must outlive the Esc, and the changed g_fTime below shows that the window did
    // too.
    EXPECT_TRUE(g_SettingsDlg.IsActive());
    EXPECT_NE(g_fTime, angle) << "no frame ran after the Esc: the window closed";
}

// The hot keys act as ever, and the shown dialog follows each device change,
// so that its OK does not undo them.
TEST(Routing, FrameworkHotKeysActWhileTheSettingsDialogIsShown) {
    // F3 can only switch to the reference device where there is one, so the expected exit code and
    // device type both depend on this.
    const bool withRef = lensora::d3d9::IsReferenceDeviceAvailable();
    lensora::test::EventQueue queue;
    lensora::test::PushKey(SDLK_F2, SDL_SCANCODE_F2);
    lensora::test::PushKey(SDLK_F3, SDL_SCANCODE_F3);
    lensora::test::PushKey(SDLK_F8, SDL_SCANCODE_F8);
    lensora::test::PushKey(SDLK_PAUSE, SDL_SCANCODE_PAUSE);
    lensora::test::PushKey(SDLK_RETURN, SDL_SCANCODE_RETURN, KMOD_LALT);
    const char* argv[] = {"lensora", "-quitafterframe:2", "-constantframetime", "-noerrormsgboxes"};
    DXUTSetCommandLine(4, argv);
    // Started by hand because RunProgram insists on exit code 0, while a run that ends on the
    // reference device returns 11.
    ASSERT_EQ(WinMain(nullptr, nullptr, nullptr, 0), withRef ? 11 : 0);
    ASSERT_TRUE(g_SettingsDlg.IsActive());
    const DXUTDeviceSettings current = DXUTGetDeviceSettings();
    EXPECT_EQ(current.DeviceType, withRef ? D3DDEVTYPE_REF : D3DDEVTYPE_HAL) << "F3";
    EXPECT_TRUE(lensora::d3d9::GetWireframeView(DXUTGetD3D9Device())) << "F8";
    EXPECT_TRUE(DXUTIsTimePaused()) << "Pause";
    EXPECT_FALSE(DXUTIsWindowed()) << "Alt+Enter";
    // The dialog's own choice, compared field by field with the device in use: F3 changes the
    // device type, and Alt+Enter changes the windowed flag.
    const DXUTDeviceSettings& shown = g_SettingsDlg.GetChoice().settings();
    EXPECT_EQ(shown.DeviceType, current.DeviceType);
    EXPECT_EQ(shown.BehaviorFlags, current.BehaviorFlags);
    EXPECT_EQ(shown.pp.Windowed, current.pp.Windowed);
    EXPECT_EQ(shown.pp.BackBufferWidth, current.pp.BackBufferWidth);
    EXPECT_EQ(shown.pp.BackBufferHeight, current.pp.BackBufferHeight);
}

TEST(Routing, KeysAfterASliderClickStillDriveTheCamera) {
    RunProgram();
    // The click gives the slider the focus first; without automation the keys must still pass it
    // by and move the camera.
    ClickSliderThumb();
    struct {
        const char* what;
        UINT vk;
        float distance;  // the camera's move, at 5 units a second
    } cases[] = {
        {"Up", VK_UP, 0.5f},         {"Down", VK_DOWN, 0.5f},      {"Left", VK_LEFT, 0.5f}, {"Right", VK_RIGHT, 0.5f},
        {"Page Up", VK_PRIOR, 0.5f}, {"Page Down", VK_NEXT, 0.5f}, {"End", VK_END, 0.0f},
    };
    for (const auto& c : cases) {
        const D3DXVECTOR3 before = *g_Camera.GetEyePt();
        HoldKey(c.vk);
        EXPECT_NEAR(Distance(before, *g_Camera.GetEyePt()), c.distance, 1e-4f) << c.what;
        EXPECT_EQ(Slider().GetValue(), 200) << c.what;
    }
    // Moves the camera away first, so that Home has something to undo.
    HoldKey(VK_UP);
    HoldKey(VK_HOME);
    EXPECT_EQ(*g_Camera.GetEyePt(), D3DXVECTOR3(0.0f, 0.0f, 4.0f)) << "Home goes home";
    EXPECT_EQ(Slider().GetValue(), 200);
    EXPECT_EQ(g_fCurvature, 1.0f);
}

TEST(Routing, WithAutomationTheClickedSliderTakesTheKeys) {
    RunProgram(true);
    ClickSliderThumb();  // a click turns keyboard input on under automation
    const D3DXVECTOR3 eye = *g_Camera.GetEyePt();
    struct {
        UINT vk;
        // The slider's value after the key. The rows build on each other from 200: Left gives 199,
        // Right 200, Home 0, End 300, and Page Up takes off 30 for 270. Reordering them changes
        // the expected values.
        int value;
    } cases[] = {{VK_LEFT, 199},  {VK_RIGHT, 200}, {VK_HOME, 0},   {VK_END, 300},
                 {VK_PRIOR, 270}, {VK_NEXT, 300},  {VK_DOWN, 299}, {VK_UP, 300}};
    for (const auto& c : cases) {
        EXPECT_TRUE(SendKey(WM_KEYDOWN, c.vk)) << c.vk;
        OnFrameMove(DXUTGetD3D9Device(), 0.0, 0.1f, nullptr);
        SendKey(WM_KEYUP, c.vk, 1 | KF_REPEAT_LPARAM | (LPARAM{1} << 31));
        EXPECT_EQ(Slider().GetValue(), c.value) << c.vk;
        // The slider's 0 to 300 maps to -1 to 2: for example, 270 gives 2.7 - 1 = 1.7.
        EXPECT_EQ(g_fCurvature, static_cast<float>(c.value) * 0.01f - 1.0f) << c.vk;
    }
    EXPECT_EQ(*g_Camera.GetEyePt(), eye) << "the slider took every key";
}

TEST(Routing, WheelOverTheSliderReachesEveryValueExactly) {
    RunProgram();
    // The wheel's signed delta travels in the high word. One notch down is -120, which the WORD
    // cast turns into 0xFF88 before the shift. At most 273 notches fit in 16 signed bits.
    const auto wheel = [](int notches) {
        return Send(WM_MOUSEWHEEL, static_cast<WPARAM>(static_cast<WORD>(notches * WHEEL_DELTA)) << 16, 440, 495);
    };
    for (int i = 0; i < 100; i++) EXPECT_TRUE(wheel(-1));
    // A hundred notches take the slider from 200 to 100, which is exactly 0. Subtracting 0.01 from
    // a float a hundred times would drift and fail here.
    EXPECT_EQ(g_fCurvature, 0.0f);
    EXPECT_EQ(Caption(), L"Curvature: 0.00");
    for (int i = 0; i < 100; i++) wheel(1);
    EXPECT_EQ(g_fCurvature, 1.0f);
    EXPECT_EQ(Caption(), L"Curvature: 1.00");
    // 250 notches down from 200 pass the lower end, so the value stops at 0 and the curvature at
    // -1.
    wheel(-250);
    EXPECT_EQ(Caption(), L"Curvature: -1.00");
    // The full way up is 300 steps, more than one message can carry, so it is sent as two of 250;
    // the second stops at 300.
    wheel(250);
    wheel(250);
    EXPECT_EQ(g_fCurvature, 2.0f);
    EXPECT_EQ(Caption(), L"Curvature: 2.00");
}

TEST(Routing, PauseStopsTheObjectButNotTheCamera) {
    RunProgram();
    // A click on PAUSE checks it through the dialog and the handler.
    Send(WM_MOUSEMOVE, 0, 400, 447);
    Send(WM_LBUTTONDOWN, MK_LBUTTON, 400, 447);
    Send(WM_LBUTTONUP, 0, 400, 447);
    ASSERT_TRUE(g_bPause);

    // Taken after the click, so that only the half-second frame below can change it.
    const float angle = g_fTime;
    const D3DXVECTOR3 eye = *g_Camera.GetEyePt();
    Send(WM_KEYDOWN, 'W', 0, 0);
    OnFrameMove(DXUTGetD3D9Device(), 0.0, 0.5f, nullptr);
    Send(WM_KEYUP, 'W', 0, 0);
    EXPECT_EQ(g_fTime, angle);
    // Forward is towards smaller z here. The margin of 1 unit leaves the exact speed open but
    // rules out a camera that barely moved.
    EXPECT_LT(g_Camera.GetEyePt()->z, eye.z - 1.0f) << "W still moves the camera forward";
}

}  // namespace
