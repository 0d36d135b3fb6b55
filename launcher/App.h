#ifndef PINVOLTA_APP_H
#define PINVOLTA_APP_H

// The launcher's application object. Call in this order: the constructor (which
// starts SDL and SDL_ttf and builds the screen), loopGame, finalitzarSDL. The
// i386 build of this class builds the screen before it starts SDL.
// A failed start-up has said why; startUpStatus tells the caller how it ended.
// After a failed start loopGame and finalitzarSDL return without touching SDL.
// Fixed by app_i386.o, which defines these operations for this layout: its
// symbols are pinned by tests/i386/interface.sh.

#include <string>

#include <SDL_events.h>

#include "Screen.h"

class App {
public:
    explicit App(std::string name);

    std::string getName() const;
    void setName(std::string name);
    // A copy of the screen the constructor built: its element's surface is the
    // rendered label, null when the font renders nothing or start-up failed.
    // The i386 build leaves this undefined.
    Screen getAppScreen() const;
    // How the constructor's start-up ended, as the run's exit status
    // (exit_statuses.h): kExitDone with the screen ready, kExitStartFailed
    // with SDL down (its line written), kExitFontUnusable with SDL up and no
    // label (the font's line written). The i386 build leaves this undefined.
    int startUpStatus() const;

    // 0 once SDL, the video mode and SDL_ttf are up (even if the font did not
    // open), -1 on failure, having written SDL's reason where it gives one.
    int inicialitzarSDL();
    // Draws the screen (with its lines), then polls until asked to leave and
    // the queue is empty, drawing it again (without them) whenever the
    // display lost it. The i386 build draws it once.
    void loopGame();
    void handleKey(SDL_KeyboardEvent key);
    void finalitzarSDL();

private:
    std::string name;
    Screen appScreen;
};

#endif
