#ifndef PINVOLTA_VIDEO_DRIVER_H
#define PINVOLTA_VIDEO_DRIVER_H

// The SDL settings a cabinet program starts SDL with, from the environment
// (which the user's settings always win) and the display devices there are.

#include <string>

namespace cabinet {

// Whether the user set NAME in the environment: set, and not empty.
bool userSet(const char* name);

// Sets SDL's defaults where the user has not set them: the two that keep
// sdl12-compat's SDL 2 on its software path, which classic SDL reads neither
// of, and the one that keeps classic SDL's full-screen window at the
// desktop's size, which only classic SDL reads.
void applySdlDefaults();

// The video driver SDL is to use: SDL_VIDEODRIVER where the user set it;
// otherwise one that shows a picture on a real display: "x11" where DISPLAY
// is set, else, where `sdl12Compat` says so, "kmsdrm" where DEV_ROOT/dri
// holds a card node it may read and write, or, on classic SDL, "fbcon" where
// DEV_ROOT/fb0 is such a node; "" where there is none (SDL would fall back to
// an off-screen surface, or to text drawn on the terminal). `sdl12Compat` is
// asked only where no X display is named.
std::string videoDriverFor(bool (*sdl12Compat)(), const std::string& devRoot);

// Sets SDL_VIDEODRIVER to videoDriverFor the SDL loaded and /dev. False, with
// the reason, where there is none.
bool chooseVideoDriver(std::string& reason);

// Whether SDL is to use X11 (as chooseVideoDriver or the user set it).
bool sdlUsesX11();

}  // namespace cabinet

#endif
