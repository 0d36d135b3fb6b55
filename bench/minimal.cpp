// The least an SDL 1.2 program does to show the launcher's picture: one label
// in white on the 400x200 blue panel, full screen at the desktop's size in 16
// bits, until Esc or 0, or a stop signal (SDL's own handler makes it a quit
// event). No terminal clear, no key repeat, and it sleeps in SDL_WaitEvent
// instead of polling; with "audio" it starts SDL's audio subsystem as the
// launcher does (and opens no device, as it does not), without it only video.
// Usage: bench_minimal LABEL [audio]

#include <SDL.h>
#include <SDL_ttf.h>
#include <string.h>

int main(int argc, char** argv) {
    const char* text = argc > 1 ? argv[1] : "Choose Game";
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
    TTF_Font* font = TTF_OpenFont("./Bungee-Regular.ttf", 40);
    if (font == NULL) {
        SDL_Quit();
        return 2;
    }
    SDL_Color white = {255, 255, 255, 0};
    SDL_Surface* label = TTF_RenderUTF8_Blended(font, text, white);
    SDL_Rect panel = {15, 10, 400, 200};
    SDL_FillRect(display, &panel, SDL_MapRGB(display->format, 0, 0, 255));
    SDL_BlitSurface(label, NULL, display, &panel);
    SDL_UpdateRect(display, 0, 0, 0, 0);
    SDL_Event e;
    while (SDL_WaitEvent(&e)) {
        if (e.type == SDL_QUIT) break;
        if (e.type == SDL_KEYDOWN && (e.key.keysym.sym == SDLK_ESCAPE || e.key.keysym.sym == SDLK_0)) break;
    }
    SDL_FreeSurface(label);
    TTF_CloseFont(font);
    SDL_Quit();
    return 0;
}
