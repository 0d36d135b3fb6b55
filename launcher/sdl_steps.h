#ifndef PINVOLTA_SDL_STEPS_H
#define PINVOLTA_SDL_STEPS_H

// The SDL steps of the cabinet programs, by job, written once over the display
// state of globalVars.h: the launcher's App, its i386 variant and the probe
// (which defines that state in its own unit) each take those they need.
// Header-only, with internal linkage, so that each object holds all of its own
// code and defines no symbol of its own.
// Fixed by app_i386.o, which is compiled with this header: its calls, literals
// and open references are pinned by tests/i386/interface.sh (launcher/README.md
// says what that keeps as it is).

#include <cstdio>
#include <iostream>
#include <string>

#include "console_lines.h"
#include "exit_keys.h"
#include "globalVars.h"
#include "screen_layout.h"

namespace {

// --- Start-up, in this order. Each step that fails has shut SDL down, so
// that nothing is drawn on or released through a display SDL_Quit has closed.

// SDL's video and audio, the cursor hidden, key repeat, and the desktop's size
// in currentResWidth and currentResHeight. False, having written SDL's reason,
// when SDL does not start.
inline bool startSdlReadingDesktop() {
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_AUDIO) < 0) {
        printf(cabinet::kSdlFailedFormat, SDL_GetError());
        return false;
    }
    SDL_ShowCursor(SDL_DISABLE);
    SDL_EnableKeyRepeat(500, 30);
    const SDL_VideoInfo* desktop = SDL_GetVideoInfo();
    currentResWidth = desktop->current_w;
    currentResHeight = desktop->current_h;
    return true;
}

// The 16-bit full-screen mode at the desktop's size, in `screen`. False (SDL
// says nothing) with `screen` null.
inline bool setFullScreenMode() {
    screen = SDL_SetVideoMode(currentResWidth, currentResHeight, 16, SDL_FULLSCREEN);
    if (screen == NULL) {
        SDL_Quit();
        return false;
    }
    return true;
}

// SDL_ttf. False, having written its reason, with `screen` null.
inline bool startTtf() {
    if (TTF_Init() < 0) {
        printf(cabinet::kTtfFailedFormat, SDL_GetError());
        SDL_Quit();
        screen = NULL;
        return false;
    }
    return true;
}

// The font in `font1`, null where it does not open (TTF_GetError says why).
inline void openFont() { font1 = TTF_OpenFont(cabinet::kFontPath, cabinet::kFontSize); }

// The panel colour, mapped from r, g, b in the display's format.
inline void mapPanelColour(Uint8 r, Uint8 g, Uint8 b) { color_fons_blau = SDL_MapRGB(screen->format, r, g, b); }

// The display and the font, once SDL has started: 0, or -1 as the step that
// failed says.
inline int openDisplayAndFont(Uint8 r, Uint8 g, Uint8 b) {
    if (!setFullScreenMode() || !startTtf()) {
        return -1;
    }
    openFont();
    mapPanelColour(r, g, b);
    return 0;
}

// All of an App's start-up: 0, or -1 having said why where SDL gives a
// reason, with `screen` left null.
inline int startSdl(Uint8 r, Uint8 g, Uint8 b) { return startSdlReadingDesktop() ? openDisplayAndFont(r, g, b) : -1; }

// --- Drawing.

// The panel filled, the label (which may be null: SDL refuses that blit) at
// its top left, and the whole display shown: what an App's screen shows,
// drawn again whenever the display lost it.
inline void showPanel(SDL_Surface* label, SDL_Rect panel) {
    SDL_FillRect(screen, &panel, color_fons_blau);
    SDL_BlitSurface(label, NULL, screen, &panel);
    SDL_UpdateRect(screen, 0, 0, 0, 0);
}

// An App's screen: its name, then the panel filled, its x, the label at its
// top left, and the whole display shown.
inline void drawPanel(const std::string& screenName, SDL_Surface* label, SDL_Rect panel) {
    std::cout << screenName << std::endl;
    SDL_FillRect(screen, &panel, color_fons_blau);
    std::cout << panel.x << std::endl;
    SDL_BlitSurface(label, NULL, screen, &panel);
    SDL_UpdateRect(screen, 0, 0, 0, 0);
}

// --- Keys.

// Polls without pause, handing every key-down to onKey and every other event
// to onOther, and calling onIdle each time the queue is found empty, until it
// is found empty with `leave` set.
template <class OnKey, class OnOther, class OnIdle>
void pollUntil(const int& leave, OnKey onKey, OnOther onOther, OnIdle onIdle) {
    for (;;) {
        if (SDL_PollEvent(&event)) {
            if (event.type == SDL_KEYDOWN) {
                onKey(event.key);
            } else {
                onOther(event);
            }
        } else if (leave) {
            return;
        } else {
            onIdle();
        }
    }
}

// The same, dropping every event but the key-downs.
template <class OnKey>
void pollUntil(const int& leave, OnKey onKey) {
    pollUntil(leave, onKey, [](const SDL_Event&) {}, [] {});
}

// A pressed exit key, whatever the modifiers.
inline bool isExitKey(const SDL_KeyboardEvent& key) {
    if (key.state != SDL_PRESSED) {
        return false;
    }
    for (SDLKey exitKey : cabinet::kExitKeys) {
        if (key.keysym.sym == exitKey) {
            return true;
        }
    }
    return false;
}

// isExitKey, and for an exit key the line that says so written.
inline bool exitKeyAnnounced(const SDL_KeyboardEvent& key) {
    if (!isExitKey(key)) {
        return false;
    }
    std::cout << cabinet::kExitKeyLine << std::endl;
    return true;
}

// --- Shutdown.

// An App's: nothing where start-up failed (it has shut SDL down already, or
// never started it), else the font, the display and SDL.
inline void stopSdl() {
    if (screen == NULL) {
        return;
    }
    if (font1 != NULL) {
        TTF_CloseFont(font1);
    }
    SDL_FreeSurface(screen);
    SDL_Quit();
}

}  // namespace

#endif
