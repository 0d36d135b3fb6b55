#ifndef PINVOLTA_APP_STEPS_H
#define PINVOLTA_APP_STEPS_H

// The steps that the launcher's App and its i386 variant (i386/App.cpp) take
// alike, beyond those they share with the probe (sdl_steps.h). Header-only,
// with internal linkage, so that each App's object module holds all of its own
// code and defines no symbol beyond App's operations.

#include <iostream>
#include <string>

#include "globalVars.h"
#include "sdl_steps.h"

namespace {

// All of start-up, with the panel colour mapped from r, g, b: 0, or -1 having
// said why where SDL gives a reason, with `screen` left null.
inline int startSdl(Uint8 r, Uint8 g, Uint8 b) { return startSdlReadingDesktop() ? openDisplayAndFont(r, g, b) : -1; }

inline void stopSdl() {
    if (screen == NULL) {
        return;  // start-up failed and already shut SDL down, or never started it
    }
    if (font1 != NULL) {
        TTF_CloseFont(font1);
    }
    SDL_FreeSurface(screen);
    SDL_Quit();
}

// The screen's name, then the panel filled, its x, the label (which may be
// null: SDL refuses that blit) at its top left, and the whole display shown.
inline void drawPanel(const std::string& screenName, SDL_Surface* label, SDL_Rect panel) {
    std::cout << screenName << std::endl;
    SDL_FillRect(screen, &panel, color_fons_blau);
    std::cout << panel.x << std::endl;
    SDL_BlitSurface(label, NULL, screen, &panel);
    SDL_UpdateRect(screen, 0, 0, 0, 0);
}

}  // namespace

#endif
