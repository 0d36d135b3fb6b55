#include "blank_display.h"

#include <cstring>

namespace cabinet {

namespace {

// Whether every byte of the display's pixels is zero. Only reads: memory that
// nothing has written yet reads as zero without becoming the program's own,
// so a fresh display costs no memory here.
bool displayAllZero(SDL_Surface* display) {
    static const unsigned char zeros[4096] = {};
    const unsigned char* pixels = static_cast<const unsigned char*>(display->pixels);
    size_t left = static_cast<size_t>(display->h) * display->pitch;
    while (left > 0) {
        const size_t chunk = left < sizeof zeros ? left : sizeof zeros;
        if (std::memcmp(pixels, zeros, chunk) != 0) {
            return false;
        }
        pixels += chunk;
        left -= chunk;
    }
    return true;
}

}  // namespace

void blankDisplay(SDL_Surface* display) {
    const Uint32 black = SDL_MapRGB(display->format, 0, 0, 0);
    if (black == 0 && SDL_LockSurface(display) == 0) {
        const bool blank = display->pixels != NULL && displayAllZero(display);
        SDL_UnlockSurface(display);
        if (blank) {
            return;
        }
    }
    SDL_FillRect(display, NULL, black);
}

}  // namespace cabinet
