// pinvolta: the cabinet's game-selection screen. Its exit statuses are the
// README's "Exit status" table (and pinvolta(1)'s); cabinet/ ends every run.

#include "App.h"
#include "display/blank_display.h"
#include "display/font_file.h"
#include "display/keep_screen.h"
#include "display/own_window.h"
#include "globalVars.h"
#include "process/standard_files.h"
#include "process/stop_signals.h"
#include "process/terminal_clear.h"
#include "start_checks.h"

int main(int, char**) {
    cabinet::guardStandardFiles();
    cabinet::takeStopSignals(sortir, "BYE");
    cabinet::clearTerminal();
    int status = 0;
    if (!cabinet::readyForSdl(status)) {
        return status;
    }
    App app("new_app");
    if (screen == NULL) {
        return cabinet::endWithoutFarewell(1);  // the constructor has said what failed
    }
    if (font1 == NULL || app.getAppScreen().getScreenElement().getSurface() == NULL) {
        // The reason of TTF_OpenFont or of the render is still the last error:
        // nothing has called SDL since.
        cabinet::reportFontFailure(TTF_GetError());
        cabinet::boundShutdown(2);
        app.finalitzarSDL();
        return cabinet::endWithFarewell(2);
    }
    cabinet::takeKeysOnOwnWindow();
    cabinet::watchScreen();
    cabinet::blankDisplay(screen);
    app.loopGame();
    cabinet::boundShutdown(0);
    app.finalitzarSDL();
    return cabinet::endWithFarewell(0);
}
