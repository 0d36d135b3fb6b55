// pinvolta: the cabinet's game-selection screen. Exit status: 0 after Esc or 0,
// 1 when SDL, the video mode or SDL_ttf could not start, 2 when the font file
// did not open, 128 + the signal's number after a SIGINT or SIGTERM.

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "App.h"
#include "globalVars.h"

namespace {

volatile sig_atomic_t stopSignal = 0;

// SDL would turn these signals into SDL_QUIT events, which the loop drops, so
// the launcher takes them itself and leaves through the normal shutdown.
// An int store is what the loop already tests; it is re-read after every poll.
void onStopSignal(int signo) {
    stopSignal = signo;
    sortir = 1;
}

// SDL only installs its own handlers where a signal still has the default
// action, so these must be in place before SDL starts. A signal that the parent
// chose to ignore (a background job, nohup) stays ignored.
void takeStopSignals() {
    const int signals[] = {SIGINT, SIGTERM};
    for (int signo : signals) {
        struct sigaction current;
        if (sigaction(signo, NULL, &current) == 0 && current.sa_handler == SIG_IGN) {
            continue;
        }
        struct sigaction wanted = {};
        wanted.sa_handler = onStopSignal;
        sigemptyset(&wanted.sa_mask);
        sigaction(signo, &wanted, NULL);
    }
}

}  // namespace

int main(int, char**) {
    takeStopSignals();
    system("clear");
    App app("new_app");
    if (screen == NULL) {
        return 1;  // the constructor has said what failed
    }
    if (font1 == NULL) {
        // TTF_OpenFont's reason is still the last error: nothing has called SDL since.
        printf("No s'ha pogut obrir la font ./Bungee-Regular.ttf: %s\n", TTF_GetError());
        app.finalitzarSDL();
        std::cout << "BYE" << std::endl;
        return 2;
    }
    app.loopGame();
    app.finalitzarSDL();
    std::cout << "BYE" << std::endl;
    return stopSignal != 0 ? 128 + stopSignal : 0;
}
