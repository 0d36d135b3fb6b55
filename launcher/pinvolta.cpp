// pinvolta: the cabinet's game-selection screen. Exit status: 0 after Esc or 0,
// 1 when SDL, the video mode or SDL_ttf could not start (no display included),
// 2 when the font cannot be used, 3 when the X display was lost while it ran,
// 128 + the signal's number after a SIGHUP, SIGINT, SIGQUIT or SIGTERM.

#include "App.h"
#include "cabinet_process.h"
#include "globalVars.h"

int main(int, char**) {
    cabinet::prepareProcess(sortir, "BYE");
    cabinet::clearTerminal();
    int status = 0;
    if (!cabinet::readyForSdl(status)) {
        return status;
    }
    App app("new_app");
    if (screen == NULL) {
        return cabinet::exitStatus(1);  // the constructor has said what failed; no BYE
    }
    if (font1 == NULL || app.getAppScreen().getScreenElement().getSurface() == NULL) {
        // The reason of TTF_OpenFont or of the render is still the last error:
        // nothing has called SDL since.
        cabinet::reportFontFailure(TTF_GetError());
        app.finalitzarSDL();
        return cabinet::finish(2);
    }
    cabinet::takeKeysOnOwnWindow();
    cabinet::blankDisplay(screen);
    app.loopGame();
    app.finalitzarSDL();
    return cabinet::finish(0);
}
