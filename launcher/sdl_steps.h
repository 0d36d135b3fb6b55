#ifndef PINVOLTA_SDL_STEPS_H
#define PINVOLTA_SDL_STEPS_H

// The SDL steps that the launcher's App, its i386 variant and the display probe
// take alike, written once over the display state of globalVars.h (which the
// probe defines in its own unit). Header-only, with internal linkage, so that
// each object holds all of its own code and defines no symbol of its own.

#include <cstdio>
#include <iostream>

#include "globalVars.h"

namespace {

// SDL's video and audio, the cursor hidden, key repeat, and the desktop's size
// in currentResWidth and currentResHeight. False, having written SDL's reason,
// when SDL does not start.
inline bool startSdlReadingDesktop() {
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_AUDIO) < 0) {
        printf("No s'ha pogut inicialitzar SDL: %s\n", SDL_GetError());
        return false;
    }
    SDL_ShowCursor(SDL_DISABLE);
    SDL_EnableKeyRepeat(500, 30);
    const SDL_VideoInfo* desktop = SDL_GetVideoInfo();
    currentResWidth = desktop->current_w;
    currentResHeight = desktop->current_h;
    return true;
}

// The 16-bit full-screen mode at the desktop's size, SDL_ttf and the font, then
// the panel colour mapped from r, g, b. 0, or -1 having shut SDL down (and
// written SDL_ttf's reason); `screen` is then null, so that nothing is drawn on
// or released through a display that SDL_Quit has closed.
inline int openDisplayAndFont(Uint8 r, Uint8 g, Uint8 b) {
    screen = SDL_SetVideoMode(currentResWidth, currentResHeight, 16, SDL_FULLSCREEN);
    if (screen == NULL) {
        SDL_Quit();
        return -1;
    }
    if (TTF_Init() < 0) {
        printf("No s'ha pogut inicialitzar SDL_ttf: %s\n", SDL_GetError());
        SDL_Quit();
        screen = NULL;
        return -1;
    }
    font1 = TTF_OpenFont("./Bungee-Regular.ttf", 40);
    color_fons_blau = SDL_MapRGB(screen->format, r, g, b);
    return 0;
}

// Polls without pause, handing every key-down to onKey, until the queue is
// found empty with `leave` set.
template <class OnKey>
void pollUntil(const int& leave, OnKey onKey) {
    for (;;) {
        if (SDL_PollEvent(&event)) {
            if (event.type == SDL_KEYDOWN) {
                onKey(event.key);
            }
        } else if (leave) {
            return;
        }
    }
}

// True, having written the line, for a pressed Esc or main-keyboard 0.
inline bool exitKeyPressed(const SDL_KeyboardEvent& key) {
    if ((key.keysym.sym == SDLK_ESCAPE || key.keysym.sym == SDLK_0) && key.state == SDL_PRESSED) {
        std::cout << "HE PITJAT LA TECLA 0" << std::endl;
        return true;
    }
    return false;
}

}  // namespace

#endif
