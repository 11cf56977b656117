// SDL event -> window message translation.
#include "platform/dxut/events.h"

#include <cmath>

namespace lensora::dxut {

// Looks at the scan code first and falls back to the key code, which depends on the layout, for
// the named keys. Returns 0 for a key with no mapping, and translate then sends no key message.
UINT VirtualKeyFromSdl(SDL_Keycode key, SDL_Scancode scancode) {
    // Letters and digits by position on the keyboard, the way virtual keys
    // name them whatever the layout prints on the key.
    if (scancode >= SDL_SCANCODE_A && scancode <= SDL_SCANCODE_Z) return 'A' + (scancode - SDL_SCANCODE_A);
    // SDL numbers the digit row 1 to 9 and then 0, so 0 needs its own test. The key for 5 lies
    // four after the key for 1 and gives '1' + 4 = '5'.
    if (scancode >= SDL_SCANCODE_1 && scancode <= SDL_SCANCODE_9) return '1' + (scancode - SDL_SCANCODE_1);
    if (scancode == SDL_SCANCODE_0) return '0';
    if (scancode >= SDL_SCANCODE_F1 && scancode <= SDL_SCANCODE_F12) return VK_F1 + (scancode - SDL_SCANCODE_F1);
    // Keypad digits map to the numpad codes whatever the state of Num Lock, since only the
    // position is examined. Here too SDL places 0 after 9, so it is handled in the switch.
    if (scancode >= SDL_SCANCODE_KP_1 && scancode <= SDL_SCANCODE_KP_9)
        return VK_NUMPAD1 + (scancode - SDL_SCANCODE_KP_1);
    switch (scancode) {
        case SDL_SCANCODE_KP_0:
            return VK_NUMPAD0;
        case SDL_SCANCODE_KP_PERIOD:
            return VK_DECIMAL;
        case SDL_SCANCODE_KP_PLUS:
            return VK_ADD;
        case SDL_SCANCODE_KP_MINUS:
            return VK_SUBTRACT;
        case SDL_SCANCODE_KP_MULTIPLY:
            return VK_MULTIPLY;
        case SDL_SCANCODE_KP_DIVIDE:
            return VK_DIVIDE;
        case SDL_SCANCODE_KP_ENTER:
            return VK_RETURN;
        default:
            break;
    }
    switch (key) {
        case SDLK_ESCAPE:
            return VK_ESCAPE;
        case SDLK_RETURN:
            return VK_RETURN;
        case SDLK_BACKSPACE:
            return VK_BACK;
        case SDLK_TAB:
            return VK_TAB;
        case SDLK_SPACE:
            return VK_SPACE;
        case SDLK_PAUSE:
            return VK_PAUSE;
        case SDLK_CAPSLOCK:
            return VK_CAPITAL;
        case SDLK_PAGEUP:
            return VK_PRIOR;
        case SDLK_PAGEDOWN:
            return VK_NEXT;
        case SDLK_END:
            return VK_END;
        case SDLK_HOME:
            return VK_HOME;
        case SDLK_LEFT:
            return VK_LEFT;
        case SDLK_UP:
            return VK_UP;
        case SDLK_RIGHT:
            return VK_RIGHT;
        case SDLK_DOWN:
            return VK_DOWN;
        case SDLK_PRINTSCREEN:
            return VK_SNAPSHOT;
        case SDLK_INSERT:
            return VK_INSERT;
        case SDLK_DELETE:
            return VK_DELETE;
        case SDLK_LGUI:
            return VK_LWIN;
        case SDLK_RGUI:
            return VK_RWIN;
        case SDLK_APPLICATION:
            return VK_APPS;
        case SDLK_NUMLOCKCLEAR:
            return VK_NUMLOCK;
        case SDLK_SCROLLLOCK:
            return VK_SCROLL;
        // Key messages carry the generic modifier codes, as Win32 sends them.
        case SDLK_LSHIFT:
        case SDLK_RSHIFT:
            return VK_SHIFT;
        case SDLK_LCTRL:
        case SDLK_RCTRL:
            return VK_CONTROL;
        case SDLK_LALT:
        case SDLK_RALT:
            return VK_MENU;
        // Punctuation ends up here, for instance. Such a key produces no key message, but the text
        // it types still arrives as WM_CHAR through SDL_TEXTINPUT.
        default:
            return 0;
    }
}

namespace {

// Scales a window coordinate to back-buffer pixels. floor rounds downwards on both sides of zero:
// at scale 1.5, 101 gives 151 and -1 gives -2, where a plain cast would give -1.
int toClient(Sint32 v, float scale) { return static_cast<int>(std::floor(static_cast<float>(v) * scale)); }

// An unknown button gives 0, which leaves m_buttons unchanged whether it is set or cleared.
WPARAM buttonBit(Uint8 button) {
    switch (button) {
        case SDL_BUTTON_LEFT:
            return MK_LBUTTON;
        case SDL_BUTTON_RIGHT:
            return MK_RBUTTON;
        case SDL_BUTTON_MIDDLE:
            return MK_MBUTTON;
        case SDL_BUTTON_X1:
            return MK_XBUTTON1;
        case SDL_BUTTON_X2:
            return MK_XBUTTON2;
        default:
            return 0;
    }
}

// The X buttons have no double-click message here, so their second press is reported as another
// plain press. WM_NULL tells translate to drop the event.
UINT buttonMessage(Uint8 button, bool down, bool doubleClick) {
    switch (button) {
        case SDL_BUTTON_LEFT:
            return down ? (doubleClick ? WM_LBUTTONDBLCLK : WM_LBUTTONDOWN) : WM_LBUTTONUP;
        case SDL_BUTTON_RIGHT:
            return down ? (doubleClick ? WM_RBUTTONDBLCLK : WM_RBUTTONDOWN) : WM_RBUTTONUP;
        case SDL_BUTTON_MIDDLE:
            return down ? (doubleClick ? WM_MBUTTONDBLCLK : WM_MBUTTONDOWN) : WM_MBUTTONUP;
        case SDL_BUTTON_X1:
        case SDL_BUTTON_X2:
            return down ? WM_XBUTTONDOWN : WM_XBUTTONUP;
        default:
            return WM_NULL;
    }
}

// Decodes one UTF-8 sequence of SDL's text event; returns 0 at the end.
char32_t nextCodePoint(const char*& p) {
    const unsigned char lead = static_cast<unsigned char>(*p);
    if (!lead) return 0;
    // The number of continuation bytes announced by the lead byte. -1 marks a byte that cannot
    // begin a sequence, such as a stray continuation byte.
    int extra = lead < 0x80             ? 0
                : (lead & 0xE0) == 0xC0 ? 1
                : (lead & 0xF0) == 0xE0 ? 2
                : (lead & 0xF8) == 0xF0 ? 3
                                        : -1;
    // Steps past the lead byte before any error return, so that the caller's loop moves on even
    // through malformed text.
    ++p;
    if (extra < 0) return 0xFFFD;
    // The shift leaves just the payload bits of the lead: 0x1F, 0x0F or 0x07 for one, two or three
    // further bytes. For C3 A9 the lead gives 3, and 3 << 6 | 0x29 is 0xE9.
    char32_t c = extra == 0 ? lead : lead & (0x3F >> extra);
    for (int i = 0; i < extra; ++i) {
        const unsigned char next = static_cast<unsigned char>(*p);
        // The offending byte is not consumed, so the next call reads it as a lead. The terminating
        // zero fails this test too, which stops a truncated sequence at the end of the string.
        if ((next & 0xC0) != 0x80) return 0xFFFD;
        c = (c << 6) | (next & 0x3F);
        ++p;
    }
    return c;
}

}  // namespace

WPARAM EventTranslator::mouseKeyState() const {
    // The buttons come from earlier press and release events, the modifiers from the latest key
    // event, because SDL's mouse events carry no modifier state.
    return m_buttons | (m_shift ? MK_SHIFT : 0) | (m_control ? MK_CONTROL : 0);
}

// Appends the messages for one event to out without clearing it: none for an ignored event,
// several for a text event. sx and sy scale mouse positions; clientWidth and clientHeight are what
// WM_SIZE reports. Button and modifier state persists between calls, so events must be passed in
// the order they occurred.
void EventTranslator::translate(const SDL_Event& event, float sx, float sy, int clientWidth, int clientHeight,
                                std::vector<WindowMessage>& out) {
    switch (event.type) {
        case SDL_KEYDOWN:
        case SDL_KEYUP: {
            const bool down = event.type == SDL_KEYDOWN;
            const SDL_Keysym& sym = event.key.keysym;
            // SDL's modifier mask is taken first, then the event of a Shift or Ctrl key itself
            // overrides it, so the flag follows that press or release whatever the mask says.
            m_shift = (sym.mod & KMOD_SHIFT) != 0;
            m_control = (sym.mod & KMOD_CTRL) != 0;
            if (sym.sym == SDLK_LSHIFT || sym.sym == SDLK_RSHIFT) m_shift = down;
            if (sym.sym == SDLK_LCTRL || sym.sym == SDLK_RCTRL) m_control = down;
            const UINT vk = VirtualKeyFromSdl(sym.sym, sym.scancode);
            if (!vk) return;
            // Alt's own key is tested as well as the mask, so that releasing Alt is still sent as
            // WM_SYSKEYUP.
            const bool alt = (sym.mod & KMOD_ALT) != 0 || sym.sym == SDLK_LALT || sym.sym == SDLK_RALT;
            // lParam as Win32 builds it: repeat count, scan code, Alt, previous
            // state, transition.
            LPARAM lp = 1 | ((static_cast<LPARAM>(sym.scancode) & 0xFF) << 16);
            if (alt) lp |= KF_ALTDOWN_LPARAM;
            // The previous-state bit says the key was already down, which holds for a release and
            // for an auto-repeated press.
            if (!down || event.key.repeat) lp |= KF_REPEAT_LPARAM;
            if (!down) lp |= LPARAM(1) << 31;
            const UINT msg = alt ? (down ? WM_SYSKEYDOWN : WM_SYSKEYUP) : (down ? WM_KEYDOWN : WM_KEYUP);
            // The key message goes before its character. The four keys below need no conversion,
            // as their virtual-key codes equal their control characters: Enter gives WM_KEYDOWN
            // and then WM_CHAR, both with 13.
            out.push_back({msg, vk, lp});
            // Control characters reach WM_CHAR on Win32 but are not text for SDL.
            if (down && !alt && (vk == VK_RETURN || vk == VK_BACK || vk == VK_TAB || vk == VK_ESCAPE))
                out.push_back({WM_CHAR, vk, lp});
            return;
        }
        case SDL_TEXTINPUT: {
            // One event can hold several characters, each sent as its own WM_CHAR. A character
            // beyond U+FFFF travels as a single full code point, not as a surrogate pair.
            const char* p = event.text.text;
            while (char32_t c = nextCodePoint(p)) out.push_back({WM_CHAR, static_cast<WPARAM>(c), 1});
            return;
        }
        case SDL_MOUSEMOTION:
            out.push_back({WM_MOUSEMOVE, mouseKeyState(),
                           MAKELPARAM(toClient(event.motion.x, sx), toClient(event.motion.y, sy))});
            return;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: {
            const bool down = event.type == SDL_MOUSEBUTTONDOWN;
            // The held buttons are updated before mouseKeyState is read, so a left press carries
            // MK_LBUTTON in its message and the release does not.
            const WPARAM bit = buttonBit(event.button.button);
            if (down)
                m_buttons |= bit;
            else
                m_buttons &= ~bit;
            // SDL keeps counting rapid clicks, so the third press of a quick series is also sent
            // as a double click.
            const UINT msg = buttonMessage(event.button.button, down, event.button.clicks >= 2);
            if (msg == WM_NULL) return;
            WPARAM wp = mouseKeyState();
            if (msg == WM_XBUTTONDOWN || msg == WM_XBUTTONUP)
                wp |= static_cast<WPARAM>(event.button.button == SDL_BUTTON_X1 ? 1 : 2) << 16;
            out.push_back({msg, wp, MAKELPARAM(toClient(event.button.x, sx), toClient(event.button.y, sy))});
            return;
        }
        case SDL_MOUSEWHEEL: {
            const int x = event.wheel.mouseX, y = event.wheel.mouseY;
            // One notch towards the user is -1 * 120 = -120. With flipped (natural) scrolling SDL
            // reverses the sign, and the factor -1 turns it back.
            const int delta = event.wheel.y * WHEEL_DELTA * (event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -1 : 1);
            // The cast to WORD keeps a negative delta inside bits 16 to 31: -120 becomes 0xFF88
            // instead of spreading sign bits above them. The receiver recovers the sign by reading
            // the high word as a signed 16-bit value.
            const WPARAM wp = (mouseKeyState() & 0xFFFF) | (static_cast<WPARAM>(static_cast<WORD>(delta)) << 16);
            out.push_back({WM_MOUSEWHEEL, wp, MAKELPARAM(toClient(x, sx), toClient(y, sy))});
            return;
        }
        case SDL_WINDOWEVENT:
            switch (event.window.event) {
                case SDL_WINDOWEVENT_SIZE_CHANGED:
                case SDL_WINDOWEVENT_RESTORED:
                    // Uses the size supplied by the caller, because the event's own numbers are in
                    // window units, which differ from pixels on a HiDPI display.
                    out.push_back({WM_SIZE, SIZE_RESTORED, MAKELPARAM(clientWidth, clientHeight)});
                    return;
                case SDL_WINDOWEVENT_MAXIMIZED:
                    out.push_back({WM_SIZE, SIZE_MAXIMIZED, MAKELPARAM(clientWidth, clientHeight)});
                    return;
                case SDL_WINDOWEVENT_MINIMIZED:
                    out.push_back({WM_SIZE, SIZE_MINIMIZED, 0});
                    return;
                case SDL_WINDOWEVENT_MOVED:
                    // The position is passed on unscaled, and MAKELPARAM keeps 16 bits of each
                    // coordinate, so negative ones must be read back as signed words.
                    out.push_back({WM_MOVE, 0, MAKELPARAM(event.window.data1, event.window.data2)});
                    return;
                case SDL_WINDOWEVENT_FOCUS_GAINED:
                    out.push_back({WM_ACTIVATEAPP, TRUE, 0});
                    return;
                case SDL_WINDOWEVENT_FOCUS_LOST:
                    // Buttons released outside the window never report their release.
                    m_buttons = 0;
                    out.push_back({WM_ACTIVATEAPP, FALSE, 0});
                    return;
                case SDL_WINDOWEVENT_LEAVE:
                    out.push_back({WM_MOUSELEAVE, 0, 0});
                    return;
                case SDL_WINDOWEVENT_CLOSE:
                    out.push_back({WM_CLOSE, 0, 0});
                    return;
                default:
                    return;
            }
        // By default SDL also raises this after the last window's close event, so closing the
        // window once can yield two WM_CLOSE messages.
        case SDL_QUIT:
            out.push_back({WM_CLOSE, 0, 0});
            return;
        default:
            return;
    }
}

}  // namespace lensora::dxut
