#include "keep_screen.h"

#include <ctime>

#include "console_terminal.h"
#include "lost_display.h"
#include "own_window.h"
#include "video_driver.h"

namespace cabinet {

namespace {

// Neither SDL 1.2 reports its terminal shown again: classic SDL puts the
// framebuffer back only after a switch it made itself (Ctrl+Alt+Fn), and
// SDL 2's KMS driver takes the display back (at its next poll after the
// switch) without a word to sdl12-compat. So the terminal is asked every
// kCheckMs, and once it is shown again the screen is drawn at every check
// for kDrawsAfterReturn checks, by which time SDL has taken the display back.
// Under X the screen's windows and focus are looked at as often (two round
// trips to the server), for what SDL does not report.
const long kCheckMs = 100;
const int kDrawsAfterReturn = 10;
struct timespec nextCheck = {0, 0};
int drawsLeft = 0;
bool terminalAway = false;

// Under X: whether the screen had gone and is back (own_window.h); where it
// cannot be taken back, the run ends as on a lost display.
bool onX = false;
bool heldAgain() {
    const ScreenHold hold = takeScreenBack();
    if (hold == ScreenHold::lost) {
        endOnLostDisplay();
    }
    return hold == ScreenHold::takenBack;
}

bool checkDue() {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
    if (now.tv_sec < nextCheck.tv_sec || (now.tv_sec == nextCheck.tv_sec && now.tv_nsec < nextCheck.tv_nsec)) {
        return false;
    }
    const long next = now.tv_nsec + kCheckMs * 1000000L;
    nextCheck.tv_sec = now.tv_sec + next / 1000000000L;
    nextCheck.tv_nsec = next % 1000000000L;
    return true;
}

}  // namespace

void watchScreen() {
    if (sdlUsesX11()) {
        // X reports what covered the screen, and SDL passes it on; not all
        // of what another client does to the focus or the windows, though.
        onX = true;
        return;
    }
    watchTerminal();
}

bool reclaimScreenAfter(const SDL_Event& event) {
    if (!terminalShown()) {
        return false;  // the screen is another terminal's meanwhile
    }
    if (event.type == SDL_VIDEOEXPOSE) {
        return true;
    }
    if (event.type != SDL_ACTIVEEVENT) {
        return false;
    }
    if (event.active.gain != 0) {
        return (event.active.state & SDL_APPACTIVE) != 0;
    }
    if ((event.active.state & (SDL_APPINPUTFOCUS | SDL_APPACTIVE)) == 0) {
        return false;  // only the pointer left
    }
    return heldAgain();
}

bool reclaimScreenWhileIdle() {
    if (!checkDue()) {
        return false;
    }
    if (onX) {
        return heldAgain();
    }
    if (!terminalShown()) {
        terminalAway = true;
        return false;
    }
    if (terminalAway) {
        terminalAway = false;
        drawsLeft = kDrawsAfterReturn;
    }
    if (drawsLeft == 0) {
        return false;
    }
    --drawsLeft;
    return true;
}

}  // namespace cabinet
