// The i386 variant of the launcher's App (launcher/App.cpp), against the same
// App.h. What the two do alike is in sdl_steps.h; what is here differs:
//  1. the constructor builds the screen "new_game" before it starts SDL;
//  2. loopGame renders the label itself, from the element's name, and its
//     loop ends on control_bucle_global;
//  3. the panel colour is mapped from 255, 100, 255;
//  4. handleKey sets control_bucle_global as well as sortir.

#include "App.h"

#include <iostream>
#include <utility>

#include "console_lines.h"
#include "globalVars.h"
#include "screen_layout.h"
#include "sdl_steps.h"

App::App(std::string name) : name(), appScreen("") {
    this->name = std::move(name);
    Screen built("");
    built.setName(cabinet::kScreenName);
    built.createScreenElements(built.getName());
    appScreen = built;
    currentResWidth = 1024;
    currentResHeight = 768;
    if (inicialitzarSDL() < 0) {
        std::cout << cabinet::kStartFailedLine << std::endl;
    }
}

std::string App::getName() const { return name; }

void App::setName(std::string name) { this->name = std::move(name); }

int App::inicialitzarSDL() { return startSdl(255, 100, 255); }

void App::loopGame() {
    if (screen == NULL) {
        return;  // start-up failed: nothing to draw on, no SDL to poll
    }
    // SDL_ttf dereferences the font it is given; without one the panel is
    // drawn bare.
    SDL_Surface* label = NULL;
    if (font1 != NULL) {
        label = TTF_RenderUTF8_Blended(font1, appScreen.getScreenElement().getName().c_str(), fgcolor_blanc);
    }
    drawPanel(appScreen.getName(), label, appScreen.getScreenElement().getRectangle());
    pollUntil(control_bucle_global, [this](SDL_KeyboardEvent key) { handleKey(key); });
}

void App::handleKey(SDL_KeyboardEvent key) {
    if (exitKeyAnnounced(key)) {
        sortir = 1;
        control_bucle_global = 1;
    }
}

void App::finalitzarSDL() { stopSdl(); }
