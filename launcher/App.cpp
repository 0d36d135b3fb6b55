#include "App.h"

#include <iostream>
#include <utility>

#include "console_lines.h"
#include "display/console_terminal.h"
#include "display/font_file.h"
#include "display/keep_screen.h"
#include "exit_statuses.h"
#include "globalVars.h"
#include "screen_layout.h"
#include "sdl_steps.h"

App::App(std::string name) : name(), appScreen("") {
    this->name = std::move(name);
    currentResWidth = 1024;
    currentResHeight = 768;
    if (inicialitzarSDL() < 0) {
        std::cout << cabinet::kStartFailedLine << std::endl;
        return;  // no SDL, display or font to build the screen with
    }
    Screen built("");
    built.setName(cabinet::kScreenName);
    built.createScreenElements(built.getName());
    appScreen = built;
    if (appScreen.getScreenElement().getSurface() == NULL) {
        // The reason of TTF_OpenFont or of the render is the last error:
        // nothing has called SDL since.
        cabinet::reportFontFailure(TTF_GetError());
    }
}

std::string App::getName() const { return name; }

void App::setName(std::string name) { this->name = std::move(name); }

Screen App::getAppScreen() const { return appScreen; }

int App::startUpStatus() const {
    if (screen == NULL) {
        return cabinet::kExitStartFailed;
    }
    return appScreen.getScreenElement().getSurface() == NULL ? cabinet::kExitFontUnusable : cabinet::kExitDone;
}

int App::inicialitzarSDL() {
    return startSdl(cabinet::kPanelColour.r, cabinet::kPanelColour.g, cabinet::kPanelColour.b);
}

void App::loopGame() {
    if (screen == NULL) {
        return;  // start-up failed: nothing to draw on, no SDL to poll
    }
    SDL_Surface* label = appScreen.getScreenElement().getSurface();
    const SDL_Rect panel = appScreen.getScreenElement().getRectangle();
    drawPanel(appScreen.getName(), label, panel);
    // Drawn again, without its lines, wherever the display lost it. On the
    // console, keys typed for another terminal are not the launcher's.
    pollUntil(
        sortir, cabinet::forProgram([this](SDL_KeyboardEvent key) { handleKey(key); }),
        [&](const SDL_Event& other) {
            if (cabinet::reclaimScreenAfter(other)) {
                showPanel(label, panel);
            }
        },
        [&] {
            if (cabinet::reclaimScreenWhileIdle()) {
                showPanel(label, panel);
            }
        });
}

// sortir is the flag loopGame hands to pollUntil, so setting it here is what ends that loop.
void App::handleKey(SDL_KeyboardEvent key) {
    if (exitKeyAnnounced(key)) {
        sortir = 1;
    }
}

void App::finalitzarSDL() { stopSdl(); }
