// SDL key events for the framework's loop.
#include "tests/support/keys.h"

#include <gtest/gtest.h>

namespace lensora::test {

void PushKey(SDL_Keycode sym, SDL_Scancode scancode, Uint16 mod) {
    // One event serves for both pushes, because SDL_PushEvent copies it into the queue.
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.keysym.sym = sym;
    e.key.keysym.scancode = scancode;
    e.key.keysym.mod = mod;
    e.key.state = SDL_PRESSED;
    // SDL_PushEvent returns 1 when queued, 0 when filtered out and a negative value on error.
    EXPECT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
    e.type = SDL_KEYUP;
    e.key.state = SDL_RELEASED;
    EXPECT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
}

EventQueue::EventQueue() { EXPECT_EQ(SDL_InitSubSystem(SDL_INIT_EVENTS), 0) << SDL_GetError(); }

// SDL counts subsystem starts, so this gives back only the constructor's.
EventQueue::~EventQueue() { SDL_QuitSubSystem(SDL_INIT_EVENTS); }

}  // namespace lensora::test
