// pinvolta: the cabinet's game-selection screen. Its exit statuses are those
// of cabinet/exit_statuses.h (pinvolta(1)); cabinet/ ends every run (endRun).

#include "App.h"
#include "console_lines.h"
#include "display/blank_display.h"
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
    const auto shutDown = [&app] { app.finalitzarSDL(); };
    const int started = app.startUpStatus();
    if (started != cabinet::kExitDone) {
        cabinet::endRunAfter(started, shutDown);  // the constructor has said what failed
    }
    cabinet::takeKeysOnOwnWindow();
    cabinet::watchScreen();
    cabinet::blankDisplay(screen);
    app.loopGame();
    cabinet::endRunAfter(cabinet::kExitDone, shutDown);
}
