// Dialogs and controls: hit-testing by each control's own rectangle, message
// routing, events only for the user's actions, hot keys, focus and the
// slider's drag, track click, wheel and keys (only with keyboard input on);
// a dialog drawn on a real device; the automation switch.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "platform/dxut/dxut.h"
#include "platform/dxut/gui.h"
#include "platform/dxut/gui_render.h"
#include "tests/support/device_fixture.h"

namespace {

// One callback record. The control pointer is dropped, so a record stays valid to compare even
// after its control is gone.
struct Event {
    UINT event;
    int id;
};

// The user context must be the address of a live std::vector<Event>, since the cast is unchecked.
// Both panels pass the same vector, so it holds their events in the order they were raised.
void recordEvent(UINT nEvent, int nControlID, CDXUTControl*, void* pUserContext) {
    static_cast<std::vector<Event>*>(pUserContext)->push_back({nEvent, nControlID});
}

// The program's two panels in a 512 x 512 back buffer, without a device:
// input needs none.
class PanelsTest : public ::testing::Test {
protected:
    // The IDs differ across both dialogs because an event in the shared vector carries only its
    // ID, not the dialog it came from.
    enum { kFullScreen = 1, kRef = 2, kChangeDevice = 3, kPause = 10, kCaption = 11, kCurvature = 12 };

    void SetUp() override {
        hud.Init(&manager, true);
        hud.SetCallback(recordEvent, &events);
        hud.AddButton(kFullScreen, L"Toggle full screen", 35, 10, 125, 22);
        hud.AddButton(kRef, L"Toggle REF (F3)", 35, 34, 125, 22);
        // The trailing VK_F2 is the button's hot key. The other two buttons are added without one,
        // which is why F3 passes through in the hot key test even though a label mentions it.
        hud.AddButton(kChangeDevice, L"Change device (F2)", 35, 58, 125, 22, VK_F2);
        // The location is set after the controls are added, so control positions must be resolved
        // against the dialog's current location and not fixed when a control is added.
        hud.SetLocation(342, 0);
        hud.SetSize(170, 170);

        ui.Init(&manager, true);
        ui.SetCallback(recordEvent, &events);
        ui.AddCheckBox(kPause, L"PAUSE", 50, 224, 145, 22, false);
        ui.AddStatic(kCaption, L"Curvature: 1.00", 35, 248, 125, 22);
        // The last three arguments are minimum 0, maximum 300 and starting value 200. Many
        // expectations below count from that 200.
        ui.AddSlider(kCurvature, 50, 272, 100, 22, 0, 300, 200);
        ui.SetLocation(342, 212);
        ui.SetSize(170, 250);
    }

    // The program's order: HUD first, then the sample panel; true when one took it.
    bool send(UINT msg, WPARAM wParam, LPARAM lParam) {
        // A message the HUD takes never reaches the sample panel. The result is what a caller
        // would use to decide whether the camera still gets the message.
        if (hud.MsgProc(nullptr, msg, wParam, lParam)) return true;
        return ui.MsgProc(nullptr, msg, wParam, lParam);
    }
    // WM_LBUTTONUP carries no MK_LBUTTON because the button is already up by then. Moves carry it
    // even where the test means hovering, so a control must go by the capture and not by this
    // flag. MAKELPARAM keeps 16 bits per coordinate, so a negative x only works if the receiver
    // reads it back as signed.
    bool mouse(UINT msg, int x, int y) { return send(msg, msg == WM_LBUTTONUP ? 0 : MK_LBUTTON, MAKELPARAM(x, y)); }
    bool click(int x, int y) {
        const bool down = mouse(WM_LBUTTONDOWN, x, y);
        const bool up = mouse(WM_LBUTTONUP, x, y);
        EXPECT_EQ(down, up) << "a click is taken whole or not at all";
        return down;
    }
    // Returns whether the key-down was taken; the result of the key-up is ignored. The default
    // lParam of 1 is a repeat count of one with bit 30 clear, which means a fresh press.
    bool key(UINT vk, LPARAM lParam = 1) {
        const bool down = send(WM_KEYDOWN, vk, lParam);
        // Bits 30 and 31 are set as Windows sets them on a key-up: the key was down before and is
        // now being released.
        send(WM_KEYUP, vk, lParam | (LPARAM{3} << 30));
        return down;
    }
    CDXUTSlider& slider() { return *ui.GetSlider(kCurvature); }

    // The manager is declared before the dialogs so that it is destroyed after them, as they still
    // refer to it while they are being torn down.
    CDXUTDialogResourceManager manager;
    CDXUTDialog hud;
    CDXUTDialog ui;
    std::vector<Event> events;
};

TEST_F(PanelsTest, ControlsSitAtDialogLocationPlusTheirOwnPosition) {
    struct Case {
        int id;
        RECT rect;
    };
    // Each rectangle is dialog location plus control position, with exclusive right and bottom
    // edges. For the slider: left 342 + 50 = 392, top 212 + 272 = 484, right 392 + 100 = 492,
    // bottom 484 + 22 = 506.
    const Case cases[] = {
        {kFullScreen, {377, 10, 502, 32}}, {kRef, {377, 34, 502, 56}},       {kChangeDevice, {377, 58, 502, 80}},
        {kPause, {392, 436, 537, 458}},    {kCaption, {377, 460, 502, 482}}, {kCurvature, {392, 484, 492, 506}},
    };
    for (const Case& c : cases) {
        CDXUTControl* pControl = hud.GetControl(c.id) ? hud.GetControl(c.id) : ui.GetControl(c.id);
        ASSERT_NE(pControl, nullptr) << c.id;
        const RECT rc = pControl->GetScreenRect();
        EXPECT_EQ(rc.left, c.rect.left) << c.id;
        EXPECT_EQ(rc.top, c.rect.top) << c.id;
        EXPECT_EQ(rc.right, c.rect.right) << c.id;
        EXPECT_EQ(rc.bottom, c.rect.bottom) << c.id;
    }
    // Found by ID and kind only.
    EXPECT_NE(ui.GetCheckBox(kPause), nullptr);
    // A typed getter returns null when the ID exists but belongs to another kind of control, so
    // callers can't end up with a wrongly cast pointer.
    EXPECT_EQ(ui.GetSlider(kPause), nullptr);
    EXPECT_EQ(ui.GetStatic(kCurvature), nullptr);
    EXPECT_EQ(hud.GetCheckBox(kPause), nullptr);
}

TEST_F(PanelsTest, ClicksAreTakenByButtonsCheckBoxAndSliderOnly) {
    struct Case {
        const char* what;
        int x, y;
        bool taken;
        UINT event;
        int id;
    };
    // The edge cases pin down the half-open rectangles. The third button covers x 377 to 501 and y
    // 58 to 79, so (501, 79) hits while x = 502 misses. Row 33 lies between the first button's
    // bottom at 32 and the second one's top at 34.
    const Case cases[] = {
        {"first button", 440, 20, true, EVENT_BUTTON_CLICKED, kFullScreen},
        {"button's top-left pixel", 377, 34, true, EVENT_BUTTON_CLICKED, kRef},
        {"button's bottom-right pixel", 501, 79, true, EVENT_BUTTON_CLICKED, kChangeDevice},
        {"just right of a button", 502, 20, false, 0, 0},
        {"gap between buttons", 440, 33, false, 0, 0},
        {"empty part of the HUD", 360, 120, false, 0, 0},
        {"check box", 400, 447, true, EVENT_CHECKBOX_CHANGED, kPause},
        // Past the dialog's width and the back buffer's edge: controls are
        // not clipped to their dialog.
        {"check box beyond the dialog", 530, 447, true, EVENT_CHECKBOX_CHANGED, kPause},
        {"caption", 400, 470, false, 0, 0},
        {"slider's track", 395, 495, true, EVENT_SLIDER_VALUE_CHANGED, kCurvature},
        {"below the dialog's height", 350, 505, false, 0, 0},
        {"the scene", 100, 100, false, 0, 0},
    };
    for (const Case& c : cases) {
        // The panels live through the whole table, so earlier events have to go before the next
        // case counts its own.
        events.clear();
        EXPECT_EQ(click(c.x, c.y), c.taken) << c.what;
        if (c.event == 0) {
            EXPECT_TRUE(events.empty()) << c.what;
        } else {
            // This has to be an ASSERT, as the lines below index the first element.
            ASSERT_EQ(events.size(), 1u) << c.what;
            EXPECT_EQ(events[0].event, c.event) << c.what;
            EXPECT_EQ(events[0].id, c.id) << c.what;
        }
    }
}

TEST_F(PanelsTest, CheckBoxClickTogglesAndReportsTheNewState) {
    CDXUTCheckBox& box = *ui.GetCheckBox(kPause);
    ASSERT_FALSE(box.GetChecked());
    ASSERT_TRUE(click(400, 447));
    EXPECT_TRUE(box.GetChecked());
    ASSERT_TRUE(click(400, 447));
    EXPECT_FALSE(box.GetChecked());
    EXPECT_EQ(events.size(), 2u);
}

TEST_F(PanelsTest, ValuesTheProgramSetsNotifyNobody) {
    // The box starts unchecked, so this is a real change of state and the missing event is
    // meaningful. The same goes for the slider, which moves from 200 to 17.
    ui.GetCheckBox(kPause)->SetChecked(true);
    slider().SetValue(17);
    // Narrowing the range pulls the current value in with it: 17 is above the new maximum, so the
    // slider ends at 10, again without an event.
    slider().SetRange(0, 10);
    wchar_t text[32] = L"Curvature: 2.00";
    ui.GetStatic(kCaption)->SetText(text);
    text[0] = L'X';  // the static keeps its own copy
    EXPECT_TRUE(events.empty());
    EXPECT_TRUE(ui.GetCheckBox(kPause)->GetChecked());
    EXPECT_EQ(slider().GetValue(), 10);
    EXPECT_STREQ(ui.GetStatic(kCaption)->GetText(), L"Curvature: 2.00");
}

TEST_F(PanelsTest, SliderValuesAreClampedToItsRange) {
    struct Case {
        int min, max, set, expected;
    };
    // The last row passes an inverted range. Expecting 10 for a set value of 7 rules out swapping
    // the ends, since 7 would fit in 5..10; the minimum wins and the range read back must still be
    // ordered.
    const Case cases[] = {
        {0, 300, 200, 200}, {0, 300, 301, 300}, {0, 300, -1, 0}, {-50, 50, 0, 0}, {10, 5, 7, 10},
    };
    for (const Case& c : cases) {
        slider().SetRange(c.min, c.max);
        slider().SetValue(c.set);
        EXPECT_EQ(slider().GetValue(), c.expected) << c.min << ".." << c.max << " set " << c.set;
        int lo = 0, hi = 0;
        slider().GetRange(lo, hi);
        EXPECT_LE(lo, hi);
    }
}

TEST_F(PanelsTest, HotKeyActsAsAClickOncePerPress) {
    EXPECT_TRUE(send(WM_KEYDOWN, VK_F2, 1));
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].event, EVENT_BUTTON_CLICKED);
    EXPECT_EQ(events[0].id, kChangeDevice);
    // Auto-repeat of a held key is taken but does not click again.
    EXPECT_TRUE(send(WM_KEYDOWN, VK_F2, 1 | (LPARAM{1} << 30)));
    EXPECT_EQ(events.size(), 1u);
    // Only the key-down is taken. The key-up goes on to whoever is next, even for a hot key.
    EXPECT_FALSE(send(WM_KEYUP, VK_F2, 1));
    EXPECT_FALSE(key(VK_F3));  // the framework's, not a control's
    EXPECT_FALSE(key('W'));    // the camera's
    EXPECT_EQ(events.size(), 1u);
}

// A button clicks on release, and only if the pointer is still over it. The press captures the
// mouse, so the release outside is still taken and clears the pressed state, but raises no event.
TEST_F(PanelsTest, ButtonReleasedOutsideDoesNotClick) {
    EXPECT_FALSE(mouse(WM_MOUSEMOVE, 440, 20));  // hovering is not taking
    EXPECT_TRUE(mouse(WM_LBUTTONDOWN, 440, 20));
    EXPECT_TRUE(hud.GetButton(kFullScreen)->IsPressed());
    EXPECT_TRUE(mouse(WM_MOUSEMOVE, 100, 100));  // held: the button keeps the mouse
    EXPECT_TRUE(mouse(WM_LBUTTONUP, 100, 100));
    EXPECT_FALSE(hud.GetButton(kFullScreen)->IsPressed());
    EXPECT_TRUE(events.empty());
    // The same move that was taken while the button was held now passes through, which shows the
    // capture ended with the release.
    EXPECT_FALSE(mouse(WM_MOUSEMOVE, 100, 100));
}

// The drag goes past both ends and back, checking that the value follows x alone and is clamped to
// the range.
TEST_F(PanelsTest, SliderDragsWithTheMouseCapturedUntilRelease) {
    const RECT thumb = slider().GetThumbRect();
    // Grabbing the thumb at its centre leaves no offset between pointer and thumb, so returning to
    // cx later should bring the value back to about 200.
    const int cx = (thumb.left + thumb.right) / 2;
    const int cy = (thumb.top + thumb.bottom) / 2;
    ASSERT_TRUE(mouse(WM_LBUTTONDOWN, cx, cy));
    EXPECT_TRUE(events.empty()) << "grabbing the thumb does not move it";
    EXPECT_TRUE(slider().IsDragging());

    // Far outside the slider, over the HUD's button: the slider keeps tracking.
    EXPECT_TRUE(mouse(WM_MOUSEMOVE, 500, 20));
    EXPECT_EQ(slider().GetValue(), 300);
    // Left of the window, as Windows reports while the mouse is captured. Read as an unsigned
    // 16-bit number, this x would be 64536 and push the slider to its maximum instead of 0.
    EXPECT_TRUE(mouse(WM_MOUSEMOVE, -1000, 495));
    EXPECT_EQ(slider().GetValue(), 0);
    // The row is far above the slider, so only the x coordinate can be steering it.
    EXPECT_TRUE(mouse(WM_MOUSEMOVE, cx, 0));
    EXPECT_NEAR(slider().GetValue(), 200, 3) << "a pixel of a 100-pixel slider spans 3.4 of 300 values";
    // Read before the release and compared after it: letting go at x = 500 must not move the
    // slider, although a drag to that x gives 300.
    const int dropped = slider().GetValue();
    EXPECT_TRUE(mouse(WM_LBUTTONUP, 500, 20));
    EXPECT_FALSE(slider().IsDragging());
    // The values run 200, 300, 0 and about 200 again, so there are at least three changes to
    // report.
    EXPECT_TRUE(events.size() >= 3u);
    for (const Event& e : events) {
        EXPECT_EQ(e.event, EVENT_SLIDER_VALUE_CHANGED);
        EXPECT_EQ(e.id, kCurvature);
    }
    // The button under the release saw none of it.
    EXPECT_FALSE(hud.GetButton(kFullScreen)->IsPressed());
    events.clear();
    EXPECT_FALSE(mouse(WM_MOUSEMOVE, 300, 495));
    EXPECT_EQ(slider().GetValue(), dropped);
    EXPECT_TRUE(events.empty());
}

TEST_F(PanelsTest, SliderTrackClickJumpsToThePosition) {
    const RECT rc = slider().GetScreenRect();
    // The thumb's centre travels from half a thumb inside the left edge to half a thumb inside the
    // right one. A click closer to an edge than that gives the end value, so x = 393 yields 0 and
    // x = 491 yields 300.
    const int half = (slider().GetThumbRect().right - slider().GetThumbRect().left) / 2;
    ASSERT_TRUE(click(rc.left + 1, 495));
    EXPECT_EQ(slider().GetValue(), 0);
    ASSERT_TRUE(click(rc.right - 1, 495));
    EXPECT_EQ(slider().GetValue(), 300);
    // Middle of the thumb's travel. The two halves cancel, leaving (392 + 492) / 2 = 442, the
    // middle of 0..300.
    ASSERT_TRUE(click((rc.left + half + rc.right - half) / 2, 495));
    EXPECT_NEAR(slider().GetValue(), 150, 3);
    // Each click changes the value, from 200 to 0, 300 and about 150, so each one reports once.
    ASSERT_EQ(events.size(), 3u);
}

TEST_F(PanelsTest, FocusedControlsTakeNoKeysWhileKeyboardInputIsOff) {
    // The click toggles the box and also gives it the focus, which is what makes the refused space
    // key below a real test.
    ASSERT_TRUE(click(400, 447));
    ASSERT_TRUE(ui.GetCheckBox(kPause)->HasFocus());
    EXPECT_FALSE(key(VK_SPACE));
    EXPECT_TRUE(ui.GetCheckBox(kPause)->GetChecked()) << "only the click toggled it";

    const RECT thumb = slider().GetThumbRect();
    // Clicking the thumb's centre gives the slider focus without moving it, so the value is still
    // 200 when the keys are tried.
    ASSERT_TRUE(click((thumb.left + thumb.right) / 2, 495));
    ASSERT_TRUE(slider().HasFocus());
    events.clear();
    for (UINT vk : {VK_LEFT, VK_RIGHT, VK_UP, VK_DOWN, VK_HOME, VK_END, VK_PRIOR, VK_NEXT, VK_TAB})
        EXPECT_FALSE(key(vk)) << "the camera's key " << vk;
    EXPECT_EQ(slider().GetValue(), 200);
    EXPECT_TRUE(slider().HasFocus());
    EXPECT_TRUE(events.empty());
    // Hot keys are not keyboard input: they act whatever the switch.
    EXPECT_TRUE(key(VK_F2));
    EXPECT_EQ(events.size(), 1u);
}

TEST_F(PanelsTest, FocusedSliderMovesWithArrowsHomeAndEnd) {
    EXPECT_FALSE(key(VK_HOME)) << "without focus the keys go on to the camera";
    ui.EnableKeyboardInput(true);
    const RECT thumb = slider().GetThumbRect();
    ASSERT_TRUE(click((thumb.left + thumb.right) / 2, 495));
    ASSERT_TRUE(slider().HasFocus());

    struct Case {
        UINT vk;
        int expected;
    };
    // The rows run in sequence, each starting from the value the last one left. Arrows step by 1,
    // left and down lowering the value. Page keys step by 30 here: VK_PRIOR takes 300 to 270 and
    // VK_NEXT brings it back.
    const Case cases[] = {
        {VK_LEFT, 199}, {VK_DOWN, 198}, {VK_RIGHT, 199}, {VK_UP, 200},    {VK_HOME, 0},
        {VK_LEFT, 0},   {VK_END, 300},  {VK_RIGHT, 300}, {VK_PRIOR, 270}, {VK_NEXT, 300},
    };
    for (const Case& c : cases) {
        const int before = slider().GetValue();
        events.clear();
        EXPECT_TRUE(key(c.vk)) << c.vk;
        EXPECT_EQ(slider().GetValue(), c.expected) << c.vk;
        // At either end of the range the key is still taken, so it doesn't leak to the camera, but
        // nothing changed and no event is raised.
        EXPECT_EQ(events.size(), c.expected != before ? 1u : 0u) << "only a change is reported, key " << c.vk;
    }

    // A click beside the controls takes the focus away.
    EXPECT_FALSE(click(350, 300));
    EXPECT_FALSE(slider().HasFocus());
    EXPECT_FALSE(key(VK_HOME));
    EXPECT_EQ(slider().GetValue(), 300);
}

// No click comes first, so the slider answers the wheel by pointer position alone, with keyboard
// input off.
TEST_F(PanelsTest, WheelOverTheSliderStepsOnePositionANotch) {
    const auto wheel = [&](int x, int y, int notches) {
        // The wheel movement sits in the high word of wParam as a signed 16-bit number. Going
        // through WORD stops a negative value from spreading into higher bits. 250 notches of 120
        // make 30000, still below the 32767 that fits.
        const WPARAM wParam = static_cast<WPARAM>(static_cast<WORD>(notches * WHEEL_DELTA)) << 16;
        return send(WM_MOUSEWHEEL, wParam, MAKELPARAM(x, y));
    };
    struct Case {
        const char* what;
        int x, y, notches;
        bool taken;
        int expected;
    };
    // The rows build on one another from 200. The far rows test clamping: 197 - 250 stops at 0,
    // then 250 notches up give 250, and 250 more stop at 300. The points (491, 484) and (440, 505)
    // are on the slider's last column, first row and last row, while x = 492 is just outside.
    const Case cases[] = {
        {"up a notch", 395, 495, 1, true, 201},
        {"down a notch", 491, 484, -1, true, 200},
        {"three notches at once", 440, 505, -3, true, 197},
        {"beside the slider", 492, 495, 1, false, 197},
        {"over the check box", 400, 447, 1, false, 197},
        {"over the scene", 100, 100, 1, false, 197},
        {"far down", 440, 495, -250, true, 0},
        {"down at the end", 440, 495, -1, true, 0},
        {"far up", 440, 495, 250, true, 250},
        {"past the end", 440, 495, 250, true, 300},
    };
    for (const Case& c : cases) {
        const int before = slider().GetValue();
        events.clear();
        EXPECT_EQ(wheel(c.x, c.y, c.notches), c.taken) << c.what;
        EXPECT_EQ(slider().GetValue(), c.expected) << c.what;
        EXPECT_EQ(events.size(), c.expected != before ? 1u : 0u) << "only a change is reported: " << c.what;
    }
}

TEST_F(PanelsTest, HiddenOrDisabledControlsAndDialogsTakeNothing) {
    hud.GetButton(kFullScreen)->SetEnabled(false);
    EXPECT_FALSE(click(440, 20));
    // Enabled again, so that what follows depends only on visibility.
    hud.GetButton(kFullScreen)->SetEnabled(true);
    ui.GetCheckBox(kPause)->SetVisible(false);
    EXPECT_FALSE(click(400, 447));
    // The slider itself stays visible and enabled; hiding its dialog is enough to make it refuse
    // the click.
    ui.SetVisible(false);
    EXPECT_FALSE(click(395, 495));
    hud.SetVisible(false);
    // The button that owns F2 was never disabled, so only the hidden HUD can explain why its hot
    // key is ignored.
    EXPECT_FALSE(send(WM_KEYDOWN, VK_F2, 1));
    EXPECT_TRUE(events.empty());
}

TEST_F(PanelsTest, KeyboardInputMovesFocusAndSpaceClicks) {
    EXPECT_FALSE(key(VK_TAB)) << "keyboard input is off by default";
    // Both dialogs need the switch, because the focus has to pass from the HUD into the sample
    // panel and back.
    hud.EnableKeyboardInput(true);
    ui.EnableKeyboardInput(true);
    EXPECT_TRUE(key(VK_TAB));
    EXPECT_TRUE(hud.GetButton(kFullScreen)->HasFocus());
    // Tab follows the order in which controls were added. The second and third presses land on the
    // other two HUD buttons and the fourth reaches the check box.
    EXPECT_TRUE(key(VK_TAB));
    EXPECT_TRUE(key(VK_TAB));
    EXPECT_TRUE(key(VK_TAB));  // across into the other dialog
    EXPECT_TRUE(ui.GetCheckBox(kPause)->HasFocus());
    // The helper sends both key-down and key-up, and together they must toggle the box exactly
    // once.
    EXPECT_TRUE(key(VK_SPACE));
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].event, EVENT_CHECKBOX_CHANGED);
    EXPECT_TRUE(ui.GetCheckBox(kPause)->GetChecked());
    EXPECT_TRUE(key(VK_TAB));  // the static is skipped
    EXPECT_TRUE(slider().HasFocus());
    EXPECT_TRUE(key(VK_TAB));  // and round again
    EXPECT_TRUE(hud.GetButton(kFullScreen)->HasFocus());
}

// Another application may receive the button release, so a drag can't wait for it. The manager
// ends the drag itself and returns false, leaving the message for others to handle too.
TEST_F(PanelsTest, LosingActivationDropsADrag) {
    const RECT thumb = slider().GetThumbRect();
    ASSERT_TRUE(mouse(WM_LBUTTONDOWN, (thumb.left + thumb.right) / 2, 495));
    EXPECT_FALSE(manager.MsgProc(nullptr, WM_ACTIVATEAPP, FALSE, 0));
    EXPECT_FALSE(slider().IsDragging());
    EXPECT_FALSE(mouse(WM_MOUSEMOVE, 100, 495));
    // Still the starting value: grabbing the thumb didn't move it, and the move after the lost
    // activation was ignored.
    EXPECT_EQ(slider().GetValue(), 200);
}

TEST(DialogTest, AddingBeforeInitIsRefusedAndRenderNeedsADevice) {
    CDXUTDialog dialog;
    // Without a manager the call fails and adds nothing, as the lookup on the next line confirms.
    EXPECT_EQ(dialog.AddButton(1, L"x", 0, 0, 10, 10), D3DERR_INVALIDCALL);
    EXPECT_EQ(dialog.GetControl(1), nullptr);
    EXPECT_EQ(dialog.OnRender(0.0f), D3DERR_INVALIDCALL);
    CDXUTDialogResourceManager manager;
    dialog.Init(&manager);
    EXPECT_EQ(dialog.AddButton(1, L"x", 0, 0, -1, 10), D3DERR_INVALIDCALL);
    // Null text is accepted and stored as an empty string, so GetText gives a usable pointer. A
    // negative width, in contrast, is refused.
    EXPECT_EQ(dialog.AddButton(1, nullptr, 0, 0, 10, 10), S_OK);
    EXPECT_STREQ(dialog.GetButton(1)->GetText(), L"");
    EXPECT_EQ(dialog.OnRender(0.0f), D3DERR_INVALIDCALL) << "no device yet";
    // A reset is only valid once a device has been handed over, and a null device is refused as
    // well.
    EXPECT_EQ(manager.OnResetDevice(), D3DERR_INVALIDCALL);
    EXPECT_EQ(manager.OnCreateDevice(nullptr), D3DERR_INVALIDCALL);
}

TEST(DialogTest, DialogDestroyedBeforeItsManagerLeavesNoFocusBehind) {
    CDXUTDialogResourceManager manager;
    {
        CDXUTDialog dialog;
        dialog.Init(&manager);
        dialog.AddSlider(1, 0, 0, 100, 20);
        // The press is deliberately left without a release, so the slider still holds both focus
        // and capture when its dialog goes out of scope.
        ASSERT_TRUE(dialog.MsgProc(nullptr, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(50, 10)));
        ASSERT_NE(manager.GetFocus(), nullptr);
        ASSERT_NE(manager.GetCapture(), nullptr);
        EXPECT_EQ(manager.GetDialogCount(), 1);
    }
    // The manager outlives the dialog, so destroying the dialog must clear both pointers;
    // otherwise the next message would be routed to a freed control.
    EXPECT_EQ(manager.GetFocus(), nullptr);
    EXPECT_EQ(manager.GetCapture(), nullptr);
    EXPECT_EQ(manager.GetDialogCount(), 0);
}

}  // namespace

// [SECTION] Drawn on a real device
namespace {

using lensora::test::Image;
using lensora::test::Rgba;

// ImGui colour (R in the low byte) blended with its alpha over black.
Rgba overBlack(ImU32 c) {
    // Adding 127 before dividing by 255 rounds to the nearest value. A channel of 100 at alpha 200
    // gives (20000 + 127) / 255 = 78, where the exact result is 78.4.
    const unsigned a = (c >> 24) & 0xFF;
    auto channel = [&](unsigned shift) { return static_cast<std::uint8_t>((((c >> shift) & 0xFF) * a + 127) / 255); };
    return Rgba{channel(0), channel(8), channel(16), 255};
}

// Right and bottom are exclusive, matching hit-testing. The coordinates are cast to LONG so that a
// negative edge isn't turned into a huge unsigned number in the comparison.
bool inside(const RECT& rc, UINT x, UINT y) {
    return static_cast<LONG>(x) >= rc.left && static_cast<LONG>(x) < rc.right && static_cast<LONG>(y) >= rc.top &&
           static_cast<LONG>(y) < rc.bottom;
}

class DialogRenderTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The later steps need a working device, hence the ASSERTs. The manager gets its device
        // first and its reset second, the same order a program's device callbacks follow.
        ASSERT_EQ(headless.create({D3DDEVTYPE_HAL, 256, 128, D3DFMT_A8R8G8B8, D3DFMT_D24S8}), S_OK);
        ASSERT_EQ(manager.OnCreateDevice(headless.device()), S_OK);
        ASSERT_EQ(manager.OnResetDevice(), S_OK);
        dialog.Init(&manager);
        dialog.SetLocation(100, 20);
        dialog.SetSize(60, 30);  // smaller than its controls: they are not clipped to it
        // With the dialog at (100, 20) this covers 110..190 by 30..60. The check box covers
        // 110..210 by 70..92 and the slider 220..250 by 70..92, all within the 256 x 128 back
        // buffer.
        dialog.AddButton(1, L"OK", 10, 10, 80, 30);
        dialog.AddCheckBox(2, L"PAUSE", 10, 50, 100, 22, true);
        dialog.AddSlider(3, 120, 50, 30, 22, 0, 10, 5);
    }
    // Runs while the dialog and manager still exist, so they have to give up their device objects
    // through these two calls and not through their destructors. A count other than 0 means a
    // reference is still held.
    void TearDown() override {
        manager.OnLostDevice();
        manager.OnDestroyDevice();
        EXPECT_EQ(headless.releaseDevice(), 0u) << "the dialogs left device objects behind";
    }
    // The program's states around the panels: depth test on, CCW culling.
    Image render() {
        IDirect3DDevice9* pDevice = headless.device();
        pDevice->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
        pDevice->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
        // Depth is cleared to 0, the nearest value. With the depth test on and Direct3D's default
        // less-or-equal comparison, anything drawn deeper than 0 is rejected, so a dialog that
        // relied on the caller's depth state could vanish.
        pDevice->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, D3DCOLOR_ARGB(255, 0, 0, 0), 0.0f, 0);
        EXPECT_EQ(pDevice->BeginScene(), S_OK);
        EXPECT_EQ(dialog.OnRender(0.016f), S_OK);
        EXPECT_EQ(pDevice->EndScene(), S_OK);
        Image image;
        EXPECT_EQ(lensora::test::ReadBackBuffer(pDevice, &image), S_OK);
        return image;
    }

    // Declared first and so destroyed last, after everything that was created on its device.
    lensora::test::HeadlessDevice headless;
    CDXUTDialogResourceManager manager;
    CDXUTDialog dialog;
};

TEST_F(DialogRenderTest, ControlsDrawInTheirRectanglesAndNowhereElse) {
    const Image image = render();
    ASSERT_EQ(image.width, 256u);
    const RECT button = dialog.GetButton(1)->GetScreenRect();
    ASSERT_EQ(button.left, 110);
    ASSERT_EQ(button.top, 30);
    // The panel colour beside the label, clear of the rounded corners and the border.
    EXPECT_TRUE(lensora::test::PixelNear(image, 114, 45, overBlack(lensora::dxut::skin::kPanel), 3));
    EXPECT_TRUE(lensora::test::PixelNear(image, 186, 45, overBlack(lensora::dxut::skin::kPanel), 3));
    // The label is light text in the middle of the button.
    int light = 0;
    // Counts pixels with a red value above 150 in the central 40 columns. The low threshold proves
    // that text was drawn without tying the test to exact glyph shapes.
    for (UINT y = 31; y < 59; ++y)
        for (UINT x = 130; x < 170; ++x) light += image.at(x, y).r > 150 ? 1 : 0;
    EXPECT_GT(light, 10);
    // A checked box is filled with the accent colour (away from the tick).
    EXPECT_TRUE(lensora::test::PixelNear(image, 114, 86, overBlack(lensora::dxut::skin::kAccent), 3));

    const RECT rects[] = {dialog.GetControl(1)->GetScreenRect(), dialog.GetControl(2)->GetScreenRect(),
                          dialog.GetControl(3)->GetScreenRect()};
    int outside = 0;
    for (UINT y = 0; y < image.height; ++y)
        for (UINT x = 0; x < image.width; ++x) {
            if (inside(rects[0], x, y) || inside(rects[1], x, y) || inside(rects[2], x, y)) continue;
            const Rgba p = image.at(x, y);
            // One nonzero colour channel is enough to count, as the frame was cleared to black.
            outside += (p.r | p.g | p.b) != 0 ? 1 : 0;
        }
    // The streamed part is evaluated only when the check fails, so no image is written on success.
    EXPECT_EQ(outside, 0) << lensora::test::WriteFailureImage(image, "outside");
}

// Each state is produced by sending messages and drawing again, since the look is chosen at draw
// time. The fixture sets no callback, so the release over the button also covers a click that
// nobody listens to.
TEST_F(DialogRenderTest, HoverAndPressedChangeTheLook) {
    const Rgba idle = render().at(114, 45);
    dialog.MsgProc(nullptr, WM_MOUSEMOVE, 0, MAKELPARAM(114, 45));
    const Rgba hover = render().at(114, 45);
    EXPECT_TRUE(lensora::test::PixelNear(render(), 114, 45, overBlack(lensora::dxut::skin::kPanelHover), 3));
    dialog.MsgProc(nullptr, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(114, 45));
    EXPECT_TRUE(lensora::test::PixelNear(render(), 114, 45, overBlack(lensora::dxut::skin::kAccentPressed), 3));
    dialog.MsgProc(nullptr, WM_LBUTTONUP, 0, MAKELPARAM(114, 45));
    EXPECT_NE(idle.r + idle.g + idle.b, hover.r + hover.g + hover.b);
}

TEST_F(DialogRenderTest, DrawingPutsBackTheDeviceStatesItChanged) {
    IDirect3DDevice9* pDevice = headless.device();
    // These values are set by hand so that each has a known state to return to; the reads at the
    // end compare against them.
    pDevice->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    pDevice->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
    pDevice->SetFVF(D3DFVF_XYZRHW | D3DFVF_TEX1);
    render();
    struct Case {
        D3DRENDERSTATETYPE state;
        DWORD expected;
    };
    // The first two values are set in render() before the dialog draws. The other four are
    // Direct3D's defaults, which the fixture never changes.
    const Case cases[] = {{D3DRS_ZENABLE, D3DZB_TRUE},     {D3DRS_CULLMODE, D3DCULL_CCW},
                          {D3DRS_ALPHABLENDENABLE, FALSE}, {D3DRS_SCISSORTESTENABLE, FALSE},
                          {D3DRS_SRCBLEND, D3DBLEND_ONE},  {D3DRS_DESTBLEND, D3DBLEND_ZERO}};
    for (const Case& c : cases) {
        DWORD value = 0;
        ASSERT_EQ(pDevice->GetRenderState(c.state, &value), S_OK);
        EXPECT_EQ(value, c.expected) << c.state;
    }
    // A deliberately invalid non-null start value: if GetTexture wrote nothing, the null check
    // below would fail instead of passing by accident.
    IDirect3DBaseTexture9* pTexture = reinterpret_cast<IDirect3DBaseTexture9*>(1);
    ASSERT_EQ(pDevice->GetTexture(0, &pTexture), S_OK);
    EXPECT_EQ(pTexture, nullptr);
    DWORD value = 0;
    pDevice->GetTextureStageState(0, D3DTSS_COLOROP, &value);
    EXPECT_EQ(value, static_cast<DWORD>(D3DTOP_SELECTARG1));
    pDevice->GetSamplerState(0, D3DSAMP_MAGFILTER, &value);
    EXPECT_EQ(value, static_cast<DWORD>(D3DTEXF_POINT));
    pDevice->GetFVF(&value);
    EXPECT_EQ(value, D3DFVF_XYZRHW | D3DFVF_TEX1);
}

}  // namespace

// [SECTION] Automation
namespace {

TEST(DialogAutomationTest, AKeyOrAClickTurnsOnKeyboardInputInEveryDialog) {
    // Must come before DXUTInit, because SDL reads the variable when its video part starts. The
    // offscreen driver lets the test run without a display.
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    const char* args[] = {"lensora", "-automation", "-noerrormsgboxes"};
    // The command line has to be in place before DXUTInit for the switch to count. The first entry
    // is the program's name, and the count must match the array.
    DXUTSetCommandLine(3, args);
    ASSERT_EQ(DXUTInit(true, true, true, true), S_OK);
    ASSERT_TRUE(DXUTGetAutomation());
    CDXUTDialogResourceManager manager;
    CDXUTDialog first;
    CDXUTDialog second;
    first.Init(&manager);
    second.Init(&manager);
    // Moving the mouse alone must not turn the keyboard on. Neither dialog has controls, so these
    // results come from the manager itself.
    EXPECT_FALSE(manager.MsgProc(nullptr, WM_MOUSEMOVE, 0, MAKELPARAM(5, 5)));
    EXPECT_FALSE(first.IsKeyboardInputEnabled());
    EXPECT_FALSE(manager.MsgProc(nullptr, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5))) << "the click goes on";
    EXPECT_TRUE(first.IsKeyboardInputEnabled());
    EXPECT_TRUE(second.IsKeyboardInputEnabled());
    DXUTShutdown();
}

}  // namespace
