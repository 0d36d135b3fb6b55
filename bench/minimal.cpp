// The least an SDL 1.2 program does to show the launcher's picture: one label
// in the text colour on the panel (screen_layout.h), full screen at the
// desktop's size in 16 bits, until an exit key (exit_keys.h), or a stop signal
// (SDL's own handler makes it a quit event). No terminal clear, no key repeat, and it sleeps in SDL_WaitEvent
// instead of polling; with "audio" it starts SDL's audio subsystem as the
// launcher does (and opens no device, as it does not), without it only video.
// Usage: bench_minimal LABEL [audio]

#include <SDL.h>
#include <SDL_ttf.h>
#include <string.h>

#include "exit_keys.h"
#include "screen_layout.h"

static bool isExitKey(SDLKey key) {
    for (SDLKey exitKey : cabinet::kExitKeys) {
        if (key == exitKey) return true;
    }
    return false;
}

int main(int argc, char** argv) {
    const char* text = argc > 1 ? argv[1] : cabinet::kLauncherLabel;
    Uint32 subsystems = SDL_INIT_VIDEO;
    if (argc > 2 && strcmp(argv[2], "audio") == 0) subsystems |= SDL_INIT_AUDIO;
    if (SDL_Init(subsystems) < 0) return 1;
    SDL_ShowCursor(SDL_DISABLE);
    const SDL_VideoInfo* desktop = SDL_GetVideoInfo();
    SDL_Surface* display = SDL_SetVideoMode(desktop->current_w, desktop->current_h, 16, SDL_FULLSCREEN);
    if (display == NULL || TTF_Init() < 0) {
        SDL_Quit();
        return 1;
    }
    TTF_Font* font = TTF_OpenFont(cabinet::kFontPath, cabinet::kFontSize);
    if (font == NULL) {
        SDL_Quit();
        return 2;
    }
    SDL_Surface* label = TTF_RenderUTF8_Blended(font, text, cabinet::kTextColour);
    SDL_Rect panel = cabinet::kPanel;
    const SDL_Color& fill = cabinet::kPanelColour;
    SDL_FillRect(display, &panel, SDL_MapRGB(display->format, fill.r, fill.g, fill.b));
    SDL_BlitSurface(label, NULL, display, &panel);
    SDL_UpdateRect(display, 0, 0, 0, 0);
    SDL_Event e;
    while (SDL_WaitEvent(&e)) {
        if (e.type == SDL_QUIT) break;
        if (e.type == SDL_KEYDOWN && isExitKey(e.key.keysym.sym)) break;
    }
    SDL_FreeSurface(label);
    TTF_CloseFont(font);
    SDL_Quit();
    return 0;
}
