#include "own_window.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <SDL.h>

#include "lost_display.h"
#include "sdl_implementation.h"
#include "video_driver.h"
#include "xlib.h"

namespace cabinet {

namespace {

// The window handed to SDL, on a connection of this program's own. The server
// destroys both when the process ends, however it ends; nothing here closes
// them before.
Display* ownConnection = NULL;
Window ownWindow = None;

// The own connection is not read once the window is up, so the server
// closing it (the client killed off the display, the server gone) shows only
// as the socket's end, reported by SIGIO; SDL's connection would not notice a
// window it does not own going away. Anything else that arrives on it is read
// and dropped here, so that it cannot hide the end behind it.
// Async-signal-safe.
void onOwnConnectionEvent(int) {
    const int saved = errno;
    char unread[4096];
    ssize_t got;
    do {
        got = recv(ConnectionNumber(ownConnection), unread, sizeof unread, MSG_DONTWAIT);
    } while (got > 0 || (got < 0 && errno == EINTR));
    const bool lost = got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
    errno = saved;
    if (lost) {
        endOnLostDisplay();
    }
}

void watchOwnConnection() {
    struct sigaction onInput = {};
    onInput.sa_handler = onOwnConnectionEvent;
    onInput.sa_flags = SA_RESTART;
    sigemptyset(&onInput.sa_mask);
    sigaction(SIGIO, &onInput, NULL);
    const int fd = ConnectionNumber(ownConnection);
    fcntl(fd, F_SETOWN, getpid());
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_ASYNC);
    onOwnConnectionEvent(SIGIO);  // the server may have gone before SIGIO was asked for
}

volatile bool ownRequestFailed = false;
int onOwnRequestError(Display*, XErrorEvent*) {
    ownRequestFailed = true;
    return 0;
}

// A window manager runs where a client redirects the root's children (every
// ICCCM manager does), or where the root names a live EWMH check window (one
// that names itself): either way SDL's own full-screen path is kept.
bool windowManagerRuns(const Xlib& xlib, Display* display) {
    const Window root = DefaultRootWindow(display);
    XWindowAttributes rootAttributes;
    if (xlib.getWindowAttributes(display, root, &rootAttributes) == 0 ||
        (rootAttributes.all_event_masks & SubstructureRedirectMask) != 0) {
        return true;
    }
    const Atom check = xlib.internAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
    auto checkWindowOf = [&](Window window) -> Window {
        Atom type = None;
        int format = 0;
        unsigned long count = 0, left = 0;
        unsigned char* data = NULL;
        Window named = None;
        if (xlib.getWindowProperty(display, window, check, 0, 1, False, XA_WINDOW, &type, &format, &count, &left,
                                   &data) == Success &&
            type == XA_WINDOW && format == 32 && count == 1) {
            named = static_cast<Window>(*reinterpret_cast<unsigned long*>(data));
        }
        if (data != NULL) {
            xlib.free(data);
        }
        return named;
    };
    const Window named = checkWindowOf(root);
    // A window left named by a manager that has gone raises BadWindow, which
    // onOwnRequestError notes and which means no manager.
    const bool live = named != None && checkWindowOf(named) == named;
    xlib.sync(display, False);
    if (ownRequestFailed) {
        ownRequestFailed = false;
        return false;
    }
    return live;
}

}  // namespace

// SDL 2 under sdl12-compat, when it takes the screen itself, asks the window
// manager for full screen and then waits for an answer, about 100 ms at start
// and as much again at exit; a bare X server never answers. Where no manager
// runs, SDL is given a window that already covers the screen: override-
// redirect at the root's size, mapped and holding the input focus (an earlier
// full-screen client may have left it on None, where no key arrives).
void giveSdlOwnWindow(const Xlib& xlib) {
    if (userSet("SDL_WINDOWID") || !onSdl12Compat()) {
        return;  // the user's window, or classic SDL, which does not wait
    }
    Display* display = xlib.openDisplay(NULL);
    if (display == NULL) {
        return;  // no server to reach: SDL says so itself
    }
    const XErrorHandler previous = xlib.setErrorHandler(onOwnRequestError);
    Window window = None;
    if (!windowManagerRuns(xlib, display)) {
        XSetWindowAttributes attributes = {};
        attributes.override_redirect = True;
        attributes.background_pixel = BlackPixel(display, DefaultScreen(display));
        window = xlib.createWindow(display, DefaultRootWindow(display), 0, 0, DisplayWidth(display, DefaultScreen(display)),
                                   DisplayHeight(display, DefaultScreen(display)), 0, CopyFromParent, InputOutput,
                                   CopyFromParent, CWOverrideRedirect | CWBackPixel, &attributes);
        xlib.mapRaised(display, window);
        xlib.setInputFocus(display, window, RevertToParent, CurrentTime);
        xlib.sync(display, False);
    }
    xlib.setErrorHandler(previous);
    if (window == None || ownRequestFailed) {
        xlib.closeDisplay(display);  // takes the window with it
        return;
    }
    ownConnection = display;
    ownWindow = window;
    setenv("SDL_WINDOWID", std::to_string(window).c_str(), 1);
    watchOwnConnection();
}

void takeKeysOnOwnWindow() {
    if (ownWindow == None) {
        return;
    }
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWMInfo(&info) != 1 || info.subsystem != SDL_SYSWM_X11) {
        return;
    }
    // A window that SDL did not create gets no input selected by SDL itself;
    // what is selected here, on SDL's connection, SDL then reads as its own.
    // Releases as well as presses: SDL tells the server's key repeat from
    // real presses by them.
    // Exposures and the mapping, so that SDL reports the screen exposed
    // (and shown again) when another window or a mode change has taken it.
    const Xlib& xlib = *loadXlib();
    xlib.selectInput(info.info.x11.display, ownWindow,
                     KeyPressMask | KeyReleaseMask | FocusChangeMask | ExposureMask | StructureNotifyMask);
    xlib.flush(info.info.x11.display);
}

ScreenHold takeScreenBack() {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    const Xlib* xlib = loadXlib();
    if (SDL_GetWMInfo(&info) != 1 || info.subsystem != SDL_SYSWM_X11 || xlib == NULL) {
        return ScreenHold::held;  // not X's: the console gives the screen back itself
    }
    if (ownWindow == None && onSdl12Compat()) {
        return ScreenHold::held;  // SDL 2's own window, under a window manager
    }
    Display* display = info.info.x11.display;
    if (info.info.x11.lock_func != NULL) {
        info.info.x11.lock_func();
    }
    const XErrorHandler previous = xlib->setErrorHandler(onOwnRequestError);
    // Whether classic SDL's windows are the program's to hold: asked once, on
    // SDL's connection, the first time it matters.
    static int classicBare = -1;
    if (ownWindow == None && classicBare < 0) {
        classicBare = windowManagerRuns(*xlib, display) ? 0 : 1;
    }
    bool takenBack = false;
    bool lost = false;
    auto unmapped = [&](Window window) {
        XWindowAttributes attributes;
        if (xlib->getWindowAttributes(display, window, &attributes) == 0) {
            lost = true;  // destroyed
            return false;
        }
        return attributes.map_state == IsUnmapped;
    };
    if (ownWindow != None) {
        if (unmapped(ownWindow)) {
            xlib->mapRaised(display, ownWindow);
            takenBack = true;
        }
        // The focus that nobody holds (None, the root, or the pointer's
        // window, which another client's focus window reverts to when it
        // goes): no key would reach SDL again. One that another client's
        // window holds is left to it, so that two such programs do not take
        // it from each other without end; it comes back when that goes.
        Window focus = None;
        int revert = 0;
        xlib->getInputFocus(display, &focus, &revert);
        if (!lost && focus != ownWindow &&
            (focus == None || focus == PointerRoot || focus == DefaultRootWindow(display))) {
            xlib->setInputFocus(display, ownWindow, RevertToParent, CurrentTime);
            xlib->getInputFocus(display, &focus, &revert);
            lost = focus != ownWindow;
            takenBack = true;
        }
    } else if (classicBare == 1) {
        // Classic SDL's: the managed window, which holds SDL's keyboard grab
        // (the server drops a grab whose window is unmapped, and SDL, which
        // thinks itself still full screen, does not take it again), and the
        // full-screen one over it, which SDL draws in.
        const Window managed = info.info.x11.wmwindow;
        if (unmapped(managed) && !lost) {
            xlib->mapWindow(display, managed);
            lost = xlib->grabKeyboard(display, managed, True, GrabModeAsync, GrabModeAsync, CurrentTime) != GrabSuccess;
            takenBack = true;
        }
        if (unmapped(info.info.x11.fswindow) && !lost) {
            xlib->mapRaised(display, info.info.x11.fswindow);
            xlib->sync(display, False);
            takenBack = true;
        }
    }
    lost = lost || ownRequestFailed;
    ownRequestFailed = false;
    xlib->setErrorHandler(previous);
    if (info.info.x11.unlock_func != NULL) {
        info.info.x11.unlock_func();
    }
    return lost ? ScreenHold::lost : takenBack ? ScreenHold::takenBack : ScreenHold::held;
}

}  // namespace cabinet
