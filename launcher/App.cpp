#include "App.h"

#include <iostream>
#include <utility>

#include "app_steps.h"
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

int App::inicialitzarSDL() { return startSdl(0, 0, 255); }

void App::loopGame() {
    if (screen == NULL) {
        return;  // start-up failed: nothing to draw on, no SDL to poll
    }
    SDL_Surface* label = appScreen.getScreenElement().getSurface();
    drawPanel(appScreen.getName(), label, appScreen.getScreenElement().getRectangle());
    pollUntil(sortir, [this](SDL_KeyboardEvent key) { handleKey(key); });
}

void App::handleKey(SDL_KeyboardEvent key) {
    if (exitKeyPressed(key)) {
        sortir = 1;
    }
}

void App::finalitzarSDL() { stopSdl(); }
