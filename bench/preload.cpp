/* Preloaded into a measured program, and into every process that a measured
 * session starts (where it finds nothing to do): it reports to the harness,
 * through the descriptor that BENCH_FD names, records of two 64-bit numbers,
 * what and how much (bench/report.h):
 *   - the CLOCK_MONOTONIC time of the first display update that shows the
 *     panel: an SDL_UpdateRect made outside SDL_SetVideoMode (classic SDL
 *     updates the screen itself there, through the same exported function)
 *     with the panel's blue on the display surface at the point BENCH_PANEL
 *     ("X Y") names, one that the label never covers;
 *   - the time spent in SDL_SetVideoMode and in SDL_Quit.
 * SDL's own functions are looked up rather than linked, so that the processes
 * the program starts (the launcher's "clear") do not load SDL with it. */
#include "report.h"

#include <SDL.h>
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

namespace {

long long nowNs() {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

void report(long long what, long long value) {
    const char* fd = getenv("BENCH_FD");
    if (fd == NULL) return;
    long long record[2] = {what, value};
    if (write(atoi(fd), record, sizeof record) != sizeof record) abort();
}

template <typename Function>
Function sdl(const char* name, void* where = RTLD_DEFAULT) {
    return reinterpret_cast<Function>(dlsym(where, name));
}

int insideSetVideoMode;
bool panelReported;

bool panelOn(SDL_Surface* display) {
    int x, y;
    const char* at = getenv("BENCH_PANEL");
    if (display == NULL || at == NULL || sscanf(at, "%d %d", &x, &y) != 2) return false;
    if (x < 0 || y < 0 || x >= display->w || y >= display->h) return false;
    int bytes = display->format->BytesPerPixel;
    if (bytes != 2 && bytes != 4) return false;
    bool locked = SDL_MUSTLOCK(display);
    if (locked && sdl<int (*)(SDL_Surface*)>("SDL_LockSurface")(display) != 0) return false;
    Uint32 pixel = 0;
    const Uint8* row = static_cast<const Uint8*>(display->pixels) + y * display->pitch;
    if (bytes == 2) {
        Uint16 two;
        memcpy(&two, row + x * 2, sizeof two);
        pixel = two;
    } else {
        memcpy(&pixel, row + x * 4, sizeof pixel);
    }
    if (locked) sdl<void (*)(SDL_Surface*)>("SDL_UnlockSurface")(display);
    using MapRGB = Uint32 (*)(const SDL_PixelFormat*, Uint8, Uint8, Uint8);
    return pixel == sdl<MapRGB>("SDL_MapRGB")(display->format, 0, 0, 255);
}

}  // namespace

extern "C" {

SDL_Surface* SDL_SetVideoMode(int width, int height, int bpp, Uint32 flags) {
    using SetVideoMode = SDL_Surface* (*)(int, int, int, Uint32);
    long long start = nowNs();
    ++insideSetVideoMode;
    SDL_Surface* display = sdl<SetVideoMode>("SDL_SetVideoMode", RTLD_NEXT)(width, height, bpp, flags);
    --insideSetVideoMode;
    report(BENCH_IN_SET_VIDEO_MODE, nowNs() - start);
    return display;
}

void SDL_UpdateRect(SDL_Surface* display, Sint32 x, Sint32 y, Uint32 w, Uint32 h) {
    using UpdateRect = void (*)(SDL_Surface*, Sint32, Sint32, Uint32, Uint32);
    bool panel = !panelReported && insideSetVideoMode == 0 && panelOn(display);
    sdl<UpdateRect>("SDL_UpdateRect", RTLD_NEXT)(display, x, y, w, h);
    if (!panel) return;
    panelReported = true;
    report(BENCH_PANEL_SHOWN, nowNs());
}

void SDL_Quit(void) {
    long long start = nowNs();
    sdl<void (*)(void)>("SDL_Quit", RTLD_NEXT)();
    report(BENCH_IN_SDL_QUIT, nowNs() - start);
}

}
