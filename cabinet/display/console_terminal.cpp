#include "console_terminal.h"

#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <linux/vt.h>
#include <sys/ioctl.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "console_lines.h"
#include "process/stop_signals.h"
#include "video_driver.h"

namespace cabinet {

namespace {

// The virtual terminals are the devices of major 4, minors 1 to 63 (tty1 is
// 4, 1); 0, the console device itself, names whichever one is shown.
const unsigned kTerminalMajor = 4;
const unsigned kLastTerminal = 63;

struct Terminal {
    int fd;                 // -1 where the program has no virtual terminal
    unsigned short number;  // 1 for tty1
};

Terminal watched = {-1, 0};

// The terminal shown, or 0 where the console does not say.
unsigned short shownTerminal(int fd) {
    struct vt_stat state;
    return ioctl(fd, VT_GETSTATE, &state) == 0 ? state.v_active : 0;
}

// The controlling terminal, where it is a virtual terminal. The session may
// have left standard input on /dev/null, so it is opened by name; /dev/tty's
// own device number names no terminal, TIOCGDEV gives the one it stands for.
Terminal openOwnTerminal() {
    const int fd = open("/dev/tty", O_RDONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        return {-1, 0};
    }
    const unsigned short shown = shownTerminal(fd);
    if (shown == 0) {
        close(fd);
        return {-1, 0};  // a terminal that is no console
    }
    unsigned int device = 0;
    if (ioctl(fd, TIOCGDEV, &device) == 0 && major(device) == kTerminalMajor && minor(device) >= 1 &&
        minor(device) <= kLastTerminal) {
        return {fd, static_cast<unsigned short>(minor(device))};
    }
    return {fd, shown};  // the console device itself: the program took the one shown
}

bool hiddenBehind(const Terminal& own, unsigned short shown) { return shown != 0 && shown != own.number; }

// Ctrl+Alt+F1 to Ctrl+Alt+F12: the console's switch to that terminal, 0 for
// any other key.
unsigned short switchAsked(const SDL_KeyboardEvent& key) {
    if ((key.keysym.mod & KMOD_CTRL) == 0 || (key.keysym.mod & KMOD_ALT) == 0 || key.keysym.sym < SDLK_F1 ||
        key.keysym.sym > SDLK_F12) {
        return 0;
    }
    return static_cast<unsigned short>(key.keysym.sym - SDLK_F1 + 1);
}

}  // namespace

void waitUntilTerminalShown() {
    const Terminal own = openOwnTerminal();
    if (own.fd < 0) {
        return;
    }
    if (hiddenBehind(own, shownTerminal(own.fd))) {
        printf(kTerminalHiddenFormat, static_cast<unsigned>(own.number));
        fflush(stdout);
        // Sleeps in the kernel until the terminal is shown; a stop signal's
        // handler interrupts it (its action has no SA_RESTART).
        while (ioctl(own.fd, VT_WAITACTIVE, own.number) != 0 && errno == EINTR) {
            endIfStopped();
        }
    }
    close(own.fd);
}

void watchTerminal() {
    if (!sdlUsesX11() && watched.fd < 0) {
        watched = openOwnTerminal();
    }
}

bool terminalShown() { return watched.fd < 0 || !hiddenBehind(watched, shownTerminal(watched.fd)); }

bool keyForProgram(const SDL_KeyboardEvent& key) {
    if (watched.fd < 0) {
        return true;
    }
    if (!terminalShown()) {
        return false;  // typed for the terminal shown
    }
    const unsigned short wanted = switchAsked(key);
    if (wanted != 0) {
        // The program's own terminal is its controlling one, which lets it
        // switch the console.
        ioctl(watched.fd, VT_ACTIVATE, wanted);
        return false;
    }
    return true;
}

}  // namespace cabinet
