#include "App.h"

#include <cstdio>
#include <iostream>
#include <utility>

#include "globalVars.h"

App::App(std::string name) : name(), appScreen("") {
    this->name = std::move(name);
    currentResWidth = 1024;
    currentResHeight = 768;
    if (inicialitzarSDL() < 0) {
        std::cout << "Problema en inicialitzar SDL" << std::endl;
        return;  // no SDL, display or font to build the screen with
    }
    Screen built("");
    built.setName("new_game");
    built.createScreenElements(built.getName());
    appScreen = built;
}

std::string App::getName() const { return name; }

void App::setName(std::string name) { this->name = std::move(name); }

Screen App::getAppScreen() const { return appScreen; }

int App::inicialitzarSDL() {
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
    color_fons_blau = SDL_MapRGB(screen->format, 0, 0, 255);
    return 0;
}

void App::loopGame() {
    if (screen == NULL) {
        return;  // start-up failed: nothing to draw on, no SDL to poll
    }
    std::cout << appScreen.getName() << std::endl;
    SDL_Surface* label = appScreen.getScreenElement().getSurface();
    SDL_Rect panel = appScreen.getScreenElement().getRectangle();
    SDL_FillRect(screen, &panel, color_fons_blau);
    std::cout << panel.x << std::endl;
    SDL_BlitSurface(label, NULL, screen, &panel);
    SDL_UpdateRect(screen, 0, 0, 0, 0);
    for (;;) {
        if (SDL_PollEvent(&event)) {
            if (event.type == SDL_KEYDOWN) {
                handleKey(event.key);
            }
        } else if (sortir) {
            return;
        }
    }
}

void App::handleKey(SDL_KeyboardEvent key) {
    if ((key.keysym.sym == SDLK_ESCAPE || key.keysym.sym == SDLK_0) && key.state == SDL_PRESSED) {
        std::cout << "HE PITJAT LA TECLA 0" << std::endl;
        sortir = 1;
    }
}

void App::finalitzarSDL() {
    if (screen == NULL) {
        return;  // start-up failed and already shut SDL down, or never started it
    }
    if (font1 != NULL) {
        TTF_CloseFont(font1);
    }
    SDL_FreeSurface(screen);
    SDL_Quit();
}
