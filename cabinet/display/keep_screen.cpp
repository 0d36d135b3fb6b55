#include "keep_screen.h"

#include <ctime>

#include <fcntl.h>
#include <linux/vt.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "lost_display.h"
#include "own_window.h"
#include "video_driver.h"

namespace cabinet {

namespace {

// On a console, the program's virtual terminal, on which VT_GETSTATE tells
// which one is shown; -1 under X or where the terminal is no console.
int console = -1;
unsigned short ownTerminal = 0;
bool terminalAway = false;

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

// The virtual terminal that `fd` is, from its device number (tty1 is 4, 1).
unsigned short terminalNumber(int fd, unsigned short shown) {
    struct stat about;
    if (fstat(fd, &about) == 0 && major(about.st_rdev) == 4 && minor(about.st_rdev) >= 1 &&
        minor(about.st_rdev) <= 63) {
        return static_cast<unsigned short>(minor(about.st_rdev));
    }
    return shown;  // the console device itself: the program took the one shown
}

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
    // The controlling terminal, which the console boot makes tty1; the
    // session may have left standard input on /dev/null.
    int fd = open("/dev/tty", O_RDONLY | O_NOCTTY | O_CLOEXEC);
    struct vt_stat state;
    if (fd < 0 || ioctl(fd, VT_GETSTATE, &state) != 0) {
        if (fd >= 0) {
            close(fd);
        }
        return;  // a terminal that is no console (ssh, a terminal window)
    }
    console = fd;
    ownTerminal = terminalNumber(fd, state.v_active);
}

bool screenToDrawAgain(const SDL_Event& event) {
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

bool screenBackUnreported() {
    if (!checkDue()) {
        return false;
    }
    if (console < 0) {
        return onX && heldAgain();
    }
    struct vt_stat state;
    if (ioctl(console, VT_GETSTATE, &state) != 0) {
        return false;
    }
    if (state.v_active != ownTerminal) {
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
