#ifndef PINVOLTA_EXIT_KEYS_H
#define PINVOLTA_EXIT_KEYS_H

// The keys that end a cabinet program's run, pressed with any modifiers: Esc
// and the main keyboard's 0 (the keypad's is another key). The i386 module
// app_i386.o is compiled with this header: a change here changes it too.

#include <SDL_keysym.h>

namespace cabinet {

constexpr SDLKey kExitKeys[] = {SDLK_ESCAPE, SDLK_0};

}  // namespace cabinet

#endif
