// SDL events turned into the Win32 window messages that the program's
// message callback, the dialogs and the camera expect: virtual-key codes and
// client coordinates in back-buffer pixels.
//
// SDL reports no start or end of an interactive move or resize, so
// WM_ENTERSIZEMOVE and WM_EXITSIZEMOVE never arrive.
#pragma once

#include <SDL.h>

#include <vector>

#include "platform/win32/win32.h"

namespace lensora::dxut {

struct WindowMessage {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};

// 0 for keys that have no virtual-key code here.
UINT VirtualKeyFromSdl(SDL_Keycode key, SDL_Scancode scancode);

class EventTranslator {
public:
    // Appends the messages one event stands for (none for events that have no
    // counterpart). pointScale converts window coordinates to back-buffer
    // pixels (the drawable size over the window size); clientWidth and
    // clientHeight are the drawable size, used by WM_SIZE.
    void translate(const SDL_Event& event, float pointScaleX, float pointScaleY, int clientWidth, int clientHeight,
                   std::vector<WindowMessage>& out);

private:
    WPARAM mouseKeyState() const;

    WPARAM m_buttons = 0;  // MK_*BUTTON bits currently down
    bool m_shift = false;
    bool m_control = false;
};

}  // namespace lensora::dxut
