#ifndef PINVOLTA_APP_STEPS_H
#define PINVOLTA_APP_STEPS_H

// The steps that the launcher's App and its i386 variant (i386/App.cpp) take
// alike, written once. Header-only, with internal linkage, so that each App's
// object module holds all of its own code and defines no symbol beyond App's
// operations. Both use the shared display state of globalVars.h.

#include <cstdio>
#include <iostream>

#include "App.h"
#include "globalVars.h"

namespace {

// SDL, the cursor, key repeat, the full-screen mode at the desktop's size,
// SDL_ttf and the font, then the panel colour mapped from r, g, b. 0, or -1
// having written SDL's reason where it gives one. A failure leaves `screen`
// null, so that nothing is drawn on or released through it afterwards.
int startSdl(Uint8 r, Uint8 g, Uint8 b) {
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_AUDIO) < 0) {
        printf("No s'ha pogut inicialitzar SDL: %s\n", SDL_GetError());
        return -1;
    }
    SDL_ShowCursor(SDL_DISABLE);
    SDL_EnableKeyRepeat(500, 30);
    const SDL_VideoInfo* desktop = SDL_GetVideoInfo();
    currentResWidth = desktop->current_w;
    currentResHeight = desktop->current_h;
    screen = SDL_SetVideoMode(currentResWidth, currentResHeight, 16, SDL_FULLSCREEN);
    if (screen == NULL) {
        SDL_Quit();
        return -1;
    }
    if (TTF_Init() < 0) {
        printf("No s'ha pogut inicialitzar SDL_ttf: %s\n", SDL_GetError());
        SDL_Quit();
        screen = NULL;  // SDL_Quit released it; a null screen says start-up failed
        return -1;
    }
    font1 = TTF_OpenFont("./Bungee-Regular.ttf", 40);
    color_fons_blau = SDL_MapRGB(screen->format, r, g, b);
    return 0;
}

void stopSdl() {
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
void drawPanel(const std::string& screenName, SDL_Surface* label, SDL_Rect panel) {
    std::cout << screenName << std::endl;
    SDL_FillRect(screen, &panel, color_fons_blau);
    std::cout << panel.x << std::endl;
    SDL_BlitSurface(label, NULL, screen, &panel);
    SDL_UpdateRect(screen, 0, 0, 0, 0);
}

// Polls without pause, handing every key-down to the App, until the queue is
// found empty with `leave` set.
void pollUntil(App& app, const int& leave) {
    for (;;) {
        if (SDL_PollEvent(&event)) {
            if (event.type == SDL_KEYDOWN) {
                app.handleKey(event.key);
            }
        } else if (leave) {
            return;
        }
    }
}

// True, having written the line, for a pressed Esc or main-keyboard 0.
bool exitKeyPressed(const SDL_KeyboardEvent& key) {
    if ((key.keysym.sym == SDLK_ESCAPE || key.keysym.sym == SDLK_0) && key.state == SDL_PRESSED) {
        std::cout << "HE PITJAT LA TECLA 0" << std::endl;
        return true;
    }
    return false;
}

}  // namespace

#endif
