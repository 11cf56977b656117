// Keys for runs of the framework's main loop: pushed as SDL events, each
// reaches the program's MsgProc and then the framework's own handling, in
// order, as a user's key does.
#pragma once

#include <SDL.h>

namespace lensora::test {

// A key pressed and released.
void PushKey(SDL_Keycode sym, SDL_Scancode scancode, Uint16 mod = KMOD_NONE);

// Holds SDL's event queue open from before the framework starts its video,
// so that keys pushed before the program runs reach its first frames.
class EventQueue {
public:
    EventQueue();
    ~EventQueue();
    EventQueue(const EventQueue&) = delete;
    EventQueue& operator=(const EventQueue&) = delete;
};

}  // namespace lensora::test
