// SDL events as the window messages the program and its dialogs receive.
#include <gtest/gtest.h>

#include "platform/dxut/events.h"

using namespace lensora::dxut;

namespace {

// Builds SDL events by hand, runs them through an EventTranslator and checks the window messages
// that come out. key and button start from a zeroed event and set the fields a test needs;
// translate hands the event on with a fixed 1024 by 768 drawable size and returns the messages of
// that one event. The translator remembers held mouse buttons between calls, so each test that
// needs one makes its own, and the order of events inside a test matters.
SDL_Event key(Uint32 type, SDL_Keycode sym, SDL_Scancode scancode, Uint16 mod = KMOD_NONE, Uint8 repeat = 0) {
    SDL_Event e{};
    e.type = type;
    e.key.keysym.sym = sym;
    e.key.keysym.scancode = scancode;
    e.key.keysym.mod = mod;
    e.key.repeat = repeat;
    e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
    return e;
}

SDL_Event button(Uint32 type, Uint8 which, int x, int y, Uint8 clicks = 1) {
    SDL_Event e{};
    e.type = type;
    e.button.button = which;
    e.button.x = x;
    e.button.y = y;
    e.button.clicks = clicks;
    return e;
}

// One factor serves both axes, so a test passing 2 sees x and y doubled alike. The vector is new
// on every call, which lets the tests check its size and index from 0.
std::vector<WindowMessage> translate(EventTranslator& t, const SDL_Event& e, float scale = 1.0f) {
    std::vector<WindowMessage> out;
    t.translate(e, scale, scale, 1024, 768, out);
    return out;
}

// Letters follow the key's position: SDLK_q with SDL_SCANCODE_A must give 'A', so a lookup by sym
// alone would fail that row. Left and right modifiers fold onto one code, and the volume key in
// the last row yields 0.
TEST(VirtualKeys, Table) {
    const struct {
        SDL_Keycode sym;
        SDL_Scancode scancode;
        UINT vk;
    } cases[] = {
        {SDLK_a, SDL_SCANCODE_A, 'A'},
        {SDLK_z, SDL_SCANCODE_Z, 'Z'},
        {SDLK_q, SDL_SCANCODE_A, 'A'},  // a French keyboard's "q" key sits where "A" is
        {SDLK_0, SDL_SCANCODE_0, '0'},
        {SDLK_9, SDL_SCANCODE_9, '9'},
        {SDLK_F1, SDL_SCANCODE_F1, VK_F1},
        {SDLK_F12, SDL_SCANCODE_F12, VK_F12},
        {SDLK_LEFT, SDL_SCANCODE_LEFT, VK_LEFT},
        {SDLK_DOWN, SDL_SCANCODE_DOWN, VK_DOWN},
        {SDLK_HOME, SDL_SCANCODE_HOME, VK_HOME},
        {SDLK_END, SDL_SCANCODE_END, VK_END},
        {SDLK_PAGEUP, SDL_SCANCODE_PAGEUP, VK_PRIOR},
        {SDLK_PAGEDOWN, SDL_SCANCODE_PAGEDOWN, VK_NEXT},
        {SDLK_KP_0, SDL_SCANCODE_KP_0, VK_NUMPAD0},
        {SDLK_KP_7, SDL_SCANCODE_KP_7, VK_NUMPAD7},
        {SDLK_KP_PLUS, SDL_SCANCODE_KP_PLUS, VK_ADD},
        {SDLK_ESCAPE, SDL_SCANCODE_ESCAPE, VK_ESCAPE},
        {SDLK_RETURN, SDL_SCANCODE_RETURN, VK_RETURN},
        {SDLK_PAUSE, SDL_SCANCODE_PAUSE, VK_PAUSE},
        {SDLK_LSHIFT, SDL_SCANCODE_LSHIFT, VK_SHIFT},
        {SDLK_RCTRL, SDL_SCANCODE_RCTRL, VK_CONTROL},
        {SDLK_LALT, SDL_SCANCODE_LALT, VK_MENU},
        {SDLK_VOLUMEUP, SDL_SCANCODE_VOLUMEUP, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(VirtualKeyFromSdl(c.sym, c.scancode), c.vk) << SDL_GetKeyName(c.sym);
}

TEST(Events, KeysBecomeKeyMessages) {
    EventTranslator t;
    auto down = translate(t, key(SDL_KEYDOWN, SDLK_F3, SDL_SCANCODE_F3));
    ASSERT_EQ(down.size(), 1u);
    EXPECT_EQ(down[0].message, WM_KEYDOWN);
    EXPECT_EQ(down[0].wParam, VK_F3);
    EXPECT_EQ(down[0].lParam & (LPARAM(1) << 30), 0);  // first press, not a repeat
    // No key up lies in between, as with a key held down. SDL's repeat field has to come out as
    // bit 30 of lParam, where Win32 keeps the previous key state.
    auto repeat = translate(t, key(SDL_KEYDOWN, SDLK_F3, SDL_SCANCODE_F3, KMOD_NONE, 1));
    EXPECT_NE(repeat[0].lParam & (LPARAM(1) << 30), 0);
    auto up = translate(t, key(SDL_KEYUP, SDLK_F3, SDL_SCANCODE_F3));
    ASSERT_EQ(up.size(), 1u);
    EXPECT_EQ(up[0].message, WM_KEYUP);
}

TEST(Events, AltMakesSystemKeys) {
    EventTranslator t;
    // Alt is given only in the event's modifier field; no press of the Alt key itself is sent
    // first.
    auto m = translate(t, key(SDL_KEYDOWN, SDLK_RETURN, SDL_SCANCODE_RETURN, KMOD_LALT));
    ASSERT_EQ(m.size(), 1u);  // no WM_CHAR with Alt
    EXPECT_EQ(m[0].message, WM_SYSKEYDOWN);
    EXPECT_EQ(m[0].wParam, VK_RETURN);
    EXPECT_NE(m[0].lParam & KF_ALTDOWN_LPARAM, 0);
}

TEST(Events, ControlCharactersAlsoArriveAsChar) {
    EventTranslator t;
    auto m = translate(t, key(SDL_KEYDOWN, SDLK_BACKSPACE, SDL_SCANCODE_BACKSPACE));
    // SDL sends no text input event for Backspace, so the WM_CHAR has to be made from the key
    // press. It comes second, after the key message.
    ASSERT_EQ(m.size(), 2u);
    EXPECT_EQ(m[1].message, WM_CHAR);
    EXPECT_EQ(m[1].wParam, static_cast<WPARAM>(VK_BACK));
}

TEST(Events, TextBecomesOneCharPerCodePoint) {
    EventTranslator t;
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    std::snprintf(e.text.text, sizeof e.text.text, "a\xC3\xA9\xE2\x82\xAC");  // a, e acute, euro sign
    auto m = translate(t, e);
    // The text is six bytes of UTF-8, in sequences of one, two and three, so a split by bytes
    // would give six messages here. C3 A9 decodes to 3 * 64 + 0x29 = 0xE9.
    ASSERT_EQ(m.size(), 3u);
    EXPECT_EQ(m[0].wParam, WPARAM('a'));
    EXPECT_EQ(m[1].wParam, WPARAM(0xE9));
    EXPECT_EQ(m[2].wParam, WPARAM(0x20AC));
    for (const auto& msg : m) EXPECT_EQ(msg.message, WM_CHAR);
}

TEST(Events, MouseInBackBufferPixelsWithButtonState) {
    EventTranslator t;
    // A HiDPI window: two back-buffer pixels per window unit.
    auto down = translate(t, button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 100, 50), 2.0f);
    ASSERT_EQ(down.size(), 1u);
    EXPECT_EQ(down[0].message, WM_LBUTTONDOWN);
    EXPECT_EQ(GET_X_LPARAM(down[0].lParam), 200);
    EXPECT_EQ(GET_Y_LPARAM(down[0].lParam), 100);
    EXPECT_EQ(down[0].wParam & MK_LBUTTON, MK_LBUTTON);

    SDL_Event move{};
    move.type = SDL_MOUSEMOTION;
    move.motion.x = 10;
    move.motion.y = 20;
    auto moved = translate(t, move, 2.0f);
    EXPECT_EQ(moved[0].message, WM_MOUSEMOVE);
    // The motion event's own button state is zero, so the flag can only come from the press
    // translated before it.
    EXPECT_EQ(moved[0].wParam & MK_LBUTTON, MK_LBUTTON);  // dragging
    EXPECT_EQ(GET_X_LPARAM(moved[0].lParam), 20);

    auto up = translate(t, button(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT, 100, 50), 2.0f);
    EXPECT_EQ(up[0].message, WM_LBUTTONUP);
    // wParam shows the buttons as they are after the event, so the released one is already gone
    // from it.
    EXPECT_EQ(up[0].wParam & MK_LBUTTON, 0u);

    auto dbl = translate(t, button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_RIGHT, 1, 1, 2));
    EXPECT_EQ(dbl[0].message, WM_RBUTTONDBLCLK);
}

TEST(Events, NegativeCoordinatesSurviveThePacking) {
    EventTranslator t;
    SDL_Event move{};
    move.type = SDL_MOUSEMOTION;
    // Each coordinate is packed into 16 bits: -3 becomes 0xFFFD, which GET_X_LPARAM sign-extends
    // back to -3, while an unsigned read would give 65533.
    move.motion.x = -3;
    move.motion.y = -7;
    auto m = translate(t, move);
    EXPECT_EQ(GET_X_LPARAM(m[0].lParam), -3);
    EXPECT_EQ(GET_Y_LPARAM(m[0].lParam), -7);
}

TEST(Events, WheelCarriesDeltaInHighWord) {
    EventTranslator t;
    SDL_Event e{};
    e.type = SDL_MOUSEWHEEL;
    e.wheel.y = -2;
    e.wheel.mouseX = 5;
    e.wheel.mouseY = 6;
    auto m = translate(t, e);
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(m[0].message, WM_MOUSEWHEEL);
    // WHEEL_DELTA is 120, so two notches down must read back as -240, sign included.
    EXPECT_EQ(GET_WHEEL_DELTA_WPARAM(m[0].wParam), -2 * WHEEL_DELTA);
}

TEST(Events, WindowEvents) {
    EventTranslator t;
    const struct {
        Uint8 event;
        UINT message;
        WPARAM wParam;
    } cases[] = {
        {SDL_WINDOWEVENT_SIZE_CHANGED, WM_SIZE, SIZE_RESTORED}, {SDL_WINDOWEVENT_MINIMIZED, WM_SIZE, SIZE_MINIMIZED},
        {SDL_WINDOWEVENT_MAXIMIZED, WM_SIZE, SIZE_MAXIMIZED},   {SDL_WINDOWEVENT_FOCUS_GAINED, WM_ACTIVATEAPP, TRUE},
        {SDL_WINDOWEVENT_FOCUS_LOST, WM_ACTIVATEAPP, FALSE},    {SDL_WINDOWEVENT_CLOSE, WM_CLOSE, 0},
    };
    for (const auto& c : cases) {
        SDL_Event e{};
        e.type = SDL_WINDOWEVENT;
        e.window.event = c.event;
        auto m = translate(t, e);
        // An ASSERT, because m[0] is read next. The event's own size fields stay zero, so the size
        // checked below can only come from the arguments in translate.
        ASSERT_EQ(m.size(), 1u) << int(c.event);
        EXPECT_EQ(m[0].message, c.message);
        EXPECT_EQ(m[0].wParam, c.wParam);
        if (c.message == WM_SIZE && c.wParam != SIZE_MINIMIZED) {
            EXPECT_EQ(LOWORD(m[0].lParam), 1024);  // the drawable size, not the window's
            EXPECT_EQ(HIWORD(m[0].lParam), 768);
        }
    }
}

}  // namespace
