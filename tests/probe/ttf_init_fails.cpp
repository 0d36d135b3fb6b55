// Linked into a test build of the probe with -Wl,--wrap=TTF_Init: SDL_ttf's
// start-up fails as it does when FreeType cannot start, leaving its reason
// where SDL_GetError finds it.

#include <SDL.h>

extern "C" int __wrap_TTF_Init(void) {
    SDL_SetError("injected TTF_Init failure");
    return -1;
}
