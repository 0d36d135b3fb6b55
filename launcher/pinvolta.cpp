// pinvolta: the cabinet's game-selection screen. Its exit statuses are
// pinvolta(1)'s; cabinet/ ends every run (endRun).

#include "App.h"
#include "console_lines.h"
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
    cabinet::installStopSignals(sortir, cabinet::kFarewellLine);
    cabinet::clearTerminal();
    cabinet::makeReadyForSdl();
    App app("new_app");
    if (screen == NULL) {
        cabinet::endRun(1, cabinet::Farewell::omit);  // the constructor has said what failed
    }
    if (font1 == NULL || app.getAppScreen().getScreenElement().getSurface() == NULL) {
        // The reason of TTF_OpenFont or of the render is still the last error:
        // nothing has called SDL since.
        cabinet::reportFontFailure(TTF_GetError());
        cabinet::boundShutdown(2);
        app.finalitzarSDL();
        cabinet::endRun(2, cabinet::Farewell::write);
    }
    cabinet::takeKeysOnOwnWindow();
    cabinet::watchScreen();
    cabinet::blankDisplay(screen);
    app.loopGame();
    cabinet::boundShutdown(0);
    app.finalitzarSDL();
    cabinet::endRun(0, cabinet::Farewell::write);
}
