// Linked with --wrap=TTF_Init and --wrap=SDL_SetVideoMode: the start-up step
// named in I386_FAIL (ttf_init or video_mode) fails as it would on a machine
// where it cannot work; every other call goes to SDL as usual.

#include <cstdlib>
#include <cstring>

#include <SDL.h>

extern "C" {

int __real_TTF_Init();
SDL_Surface* __real_SDL_SetVideoMode(int width, int height, int bpp, Uint32 flags);

static bool failing(const char* step) {
    const char* wanted = getenv("I386_FAIL");
    return wanted != NULL && strcmp(wanted, step) == 0;
}

int __wrap_TTF_Init() {
    if (failing("ttf_init")) {
        SDL_SetError("FreeType refused to start");
        return -1;
    }
    return __real_TTF_Init();
}

SDL_Surface* __wrap_SDL_SetVideoMode(int width, int height, int bpp, Uint32 flags) {
    if (failing("video_mode")) {
        SDL_SetError("no such video mode");
        return NULL;
    }
    return __real_SDL_SetVideoMode(width, height, bpp, flags);
}
}
