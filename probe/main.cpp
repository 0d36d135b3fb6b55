// sdl_probe: checks a cabinet's display stack. It writes the desktop size that
// SDL reports, takes the whole display in a 16-bit full-screen mode, draws
// "Prova SDL" on the blue panel with the TrueType font and waits for Esc or 0.
// Its exit statuses are those of cabinet/exit_statuses.h (sdl_probe(1));
// cabinet/ ends every run (endRun).

#include <cstdio>
#include <iostream>
#include <string>

#include <SDL.h>
#include <SDL_ttf.h>

#include "console_lines.h"
#include "display/blank_display.h"
#include "display/console_terminal.h"
#include "display/font_file.h"
#include "display/keep_screen.h"
#include "display/own_window.h"
#include "globalVars.h"
#include "process/standard_files.h"
#include "process/stop_signals.h"
#include "process/terminal_clear.h"
#include "screen_layout.h"
#include "sdl_steps.h"
#include "start_checks.h"

// The probe's own display state, under the launcher's names and as
// globalVars.h declares it (all but control_bucle_global, which the probe has
// none of); everything starts at zero, the text colour included, which becomes
// white once start-up is done.
int sortir = 0;
int currentResWidth = 0;
int currentResHeight = 0;
SDL_Surface* screen = NULL;
SDL_Surface* srf_surface = NULL;
SDL_Rect rect_rectangle = {0, 0, 0, 0};
SDL_Event event;  // zero-initialised as a static
TTF_Font* font1 = NULL;
Uint32 color_fons_blau = 0;
SDL_Color fgcolor_blanc = {0, 0, 0, 0};

int inicialitzarSDL();
void handleKey(SDL_KeyboardEvent key);
void finalitzarSDL();

int main(int, char**) {
    sortir = 0;
    // After the flag is cleared, so that an early signal is not forgotten.
    // The probe writes nothing at exit, so a forced one writes nothing either.
    cabinet::guardStandardFiles();
    cabinet::installStopSignals(sortir, NULL);
    cabinet::clearTerminal();
    std::string label(cabinet::kProbeLabel);
    currentResWidth = 1024;
    currentResHeight = 768;
    cabinet::makeReadyForSdl();
    if (inicialitzarSDL() < 0) {
        std::cout << cabinet::kStartFailedLine << std::endl;
        // SDL is down or never came up: nothing is left to draw on or release.
        cabinet::endRun(cabinet::kExitStartFailed);
    }
    if (font1 != NULL) {
        srf_surface = TTF_RenderUTF8_Blended(font1, label.c_str(), fgcolor_blanc);
    }
    if (srf_surface == NULL) {
        // The reason of TTF_OpenFont or of the render is still the last error:
        // SDL_MapRGB sets none.
        cabinet::reportFontFailure(TTF_GetError());
        cabinet::endRunAfter(cabinet::kExitFontUnusable, finalitzarSDL);
    }
    cabinet::takeKeysOnOwnWindow();
    cabinet::watchScreen();
    rect_rectangle = cabinet::kPanel;
    cabinet::blankDisplay(screen);
    showPanel(srf_surface, rect_rectangle);
    // Drawn again wherever the display lost it. On the console, keys typed
    // for another terminal are not the probe's.
    pollUntil(
        sortir, cabinet::forProgram(handleKey),
        [](const SDL_Event& other) {
            if (cabinet::reclaimScreenAfter(other)) {
                showPanel(srf_surface, rect_rectangle);
            }
        },
        [] {
            if (cabinet::reclaimScreenWhileIdle()) {
                showPanel(srf_surface, rect_rectangle);
            }
        });
    cabinet::endRunAfter(cabinet::kExitDone, finalitzarSDL);
}

int inicialitzarSDL() {
    if (!startSdlReadingDesktop()) {
        return -1;
    }
    std::cout << "screen width: " << currentResWidth << std::endl;
    std::cout << "screen height: " << currentResHeight << std::endl << std::endl;
    if (openDisplayAndFont(cabinet::kPanelColour.r, cabinet::kPanelColour.g, cabinet::kPanelColour.b) < 0) {
        return -1;
    }
    fgcolor_blanc = cabinet::kTextColour;
    return 0;
}

void handleKey(SDL_KeyboardEvent key) {
    if (exitKeyAnnounced(key)) {
        sortir = 1;
    }
}

void finalitzarSDL() {
    // Reached without a font when it did not open; SDL_ttf does not document
    // closing a null font as harmless.
    if (font1 != NULL) {
        TTF_CloseFont(font1);
    }
    // Null when the label was never rendered, which SDL_FreeSurface accepts.
    SDL_FreeSurface(srf_surface);
    SDL_FreeSurface(screen);
    SDL_Quit();
}
