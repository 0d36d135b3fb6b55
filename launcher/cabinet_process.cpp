#include "cabinet_process.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <streambuf>

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <SDL.h>
#include <SDL_syswm.h>

namespace cabinet {

namespace {

// The font every program opens, relative to its working directory.
const char* const kFontPath = "./Bungee-Regular.ttf";

// A stop ends the process within 2 s of the signal: the normal shutdown has
// the first part, and once the watchdog has taken over, the farewell line the
// rest (an output that takes nothing more must not stretch the bound).
const long kShutdownGraceMs = 1500;
const long kFarewellGraceMs = 500;

int* exitFlagOf = NULL;
const char* farewellLine = NULL;
volatile sig_atomic_t stopSignalSeen = 0;
volatile sig_atomic_t farewellBegun = 0;

// std::cout through C's stdout, as with the standard buffer (so that printf
// lines and stream lines keep their order), but a failed write leaves no error
// behind: the standard one would set badbit and silence every later line, also
// once a restarted reader is back on the same FIFO.
class SurvivingStdout : public std::streambuf {
protected:
    int_type overflow(int_type c) override {
        if (!traits_type::eq_int_type(c, traits_type::eof())) {
            std::fputc(traits_type::to_char_type(c), stdout);
        }
        return traits_type::not_eof(c);
    }
    std::streamsize xsputn(const char* text, std::streamsize count) override {
        std::fwrite(text, 1, static_cast<size_t>(count), stdout);
        return count;
    }
    int sync() override {
        std::fflush(stdout);
        std::clearerr(stdout);
        return 0;
    }
};

void writeAll(int fd, const char* text) {
    size_t left = std::strlen(text);
    while (left > 0) {
        ssize_t written = write(fd, text, left);
        if (written <= 0) {
            return;  // a closed or broken output: the exit matters more than the line
        }
        text += written;
        left -= static_cast<size_t>(written);
    }
}

// SIGALRM after `ms`; setitimer is a plain system call, safe in a handler.
void armWatchdog(long ms) {
    struct itimerval timer = {};
    timer.it_value.tv_sec = ms / 1000;
    timer.it_value.tv_usec = (ms % 1000) * 1000;
    setitimer(ITIMER_REAL, &timer, NULL);
}

// Async-signal-safe only. A second alarm during the farewell (a full pipe that
// nobody reads) ends the process without it. Whatever is left of the terminal
// clear dies with the process (see clearTerminal).
void endStoppedRun() {
    static volatile sig_atomic_t ending = 0;
    const int status = 128 + stopSignalSeen;
    if (ending++ == 0 && farewellLine != NULL && !farewellBegun) {
        armWatchdog(kFarewellGraceMs);
        writeAll(STDOUT_FILENO, farewellLine);
        writeAll(STDOUT_FILENO, "\n");
    }
    _exit(status);
}

// The watchdog's alarm is armed only by a stop signal: any other SIGALRM comes
// from outside and is no reason to end the run.
void onWatchdog(int) {
    if (stopSignalSeen != 0) {
        endStoppedRun();
    }
}

// Xlib's I/O error handler, which must not return: Xlib would exit.
int onDisplayLost(Display*) {
    if (stopSignalSeen != 0) {
        endStoppedRun();
    }
    std::fflush(stdout);
    writeAll(STDOUT_FILENO, "S'ha perdut la connexió amb la pantalla\n");
    _exit(3);
}

void requestStop(int signo) {
    if (stopSignalSeen == 0) {
        stopSignalSeen = signo;
        armWatchdog(kShutdownGraceMs);
    }
    // An int store is what the loop already tests; it re-reads it after every
    // call into SDL.
    *exitFlagOf = 1;
}

void onStopSignal(int signo) { requestStop(signo); }

// Installed with SA_RESETHAND | SA_NODEFER: the signal, raised again, takes
// its default action at once.
void onCrashSignal(int signo) { raise(signo); }

// Leaves alone a signal the parent chose to ignore.
void take(int signo, void (*handler)(int), int flags) {
    struct sigaction current;
    if (sigaction(signo, NULL, &current) == 0 && current.sa_handler == SIG_IGN) {
        return;
    }
    struct sigaction wanted = {};
    wanted.sa_handler = handler;
    wanted.sa_flags = flags;
    sigemptyset(&wanted.sa_mask);
    sigaction(signo, &wanted, NULL);
}

void openClosedStandardFiles() {
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
            // The lowest free descriptor, which is this one.
            if (open("/dev/null", O_RDWR) != fd) {
                _exit(1);
            }
        }
    }
}

bool isSet(const char* name) {
    const char* value = std::getenv(name);
    return value != NULL && value[0] != '\0';
}

// sdl12-compat reports 1.2.50 and later; the classic library ended at 1.2.15.
bool onSdl12Compat() { return SDL_Linked_Version()->patch >= 50; }

// A DRM device node that SDL 2's kmsdrm driver can open.
bool kmsDevicePresent() {
    DIR* dri = opendir("/dev/dri");
    if (dri == NULL) {
        return false;
    }
    bool found = false;
    while (struct dirent* entry = readdir(dri)) {
        if (std::strncmp(entry->d_name, "card", 4) == 0) {
            std::string path = std::string("/dev/dri/") + entry->d_name;
            if (access(path.c_str(), R_OK | W_OK) == 0) {
                found = true;
                break;
            }
        }
    }
    closedir(dri);
    return found;
}

// SDL 2 under sdl12-compat would otherwise load Mesa (and LLVM) for an OpenGL
// renderer to present a screen that is drawn once: a third of a second and
// about 100 MiB. Only the two together keep it on the software path; the
// classic library reads neither.
const struct {
    const char* name;
    const char* value;
} kSdlDefaults[] = {
    {"SDL_RENDER_DRIVER", "software"},
    {"SDL_FRAMEBUFFER_ACCELERATION", "0"},
};

}  // namespace

void prepareProcess(int& exitFlag, const char* farewell) {
    openClosedStandardFiles();
    exitFlagOf = &exitFlag;
    farewellLine = farewell;
    signal(SIGPIPE, SIG_IGN);
    static SurvivingStdout* console = new SurvivingStdout;  // std::cout may flush it at exit
    std::cout.rdbuf(console);
    // The watchdog's own alarm, whatever the parent left on SIGALRM. A stray
    // one returns, and must not make SDL's or Xlib's calls fail meanwhile.
    struct sigaction watchdog = {};
    watchdog.sa_handler = onWatchdog;
    watchdog.sa_flags = SA_NODEFER | SA_RESTART;
    sigemptyset(&watchdog.sa_mask);
    sigaction(SIGALRM, &watchdog, NULL);
    // SDL only installs its own handlers where a signal still has the default
    // action, so these must be in place before SDL starts.
    const int stopSignals[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM};
    for (int signo : stopSignals) {
        take(signo, onStopSignal, 0);
    }
    const int crashSignals[] = {SIGSEGV, SIGBUS, SIGFPE};
    for (int signo : crashSignals) {
        take(signo, onCrashSignal, SA_RESETHAND | SA_NODEFER);
    }
}

namespace {

// system("clear") as glibc runs it (the shell, SIGINT and SIGQUIT ignored here
// while it runs, SIGCHLD held), with two differences: the shell execs clear
// rather than waiting for it, and that one process is killed when this one
// ends. A clear blocked on an output that takes nothing more would otherwise
// outlive the watchdog's exit, holding every descriptor the program inherited
// (a session's lock, which its X server wrapper waits for).
int runClear() {
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    struct sigaction savedInt, savedQuit;
    sigaction(SIGINT, &ignore, &savedInt);
    sigaction(SIGQUIT, &ignore, &savedQuit);
    sigset_t childSignal, savedMask;
    sigemptyset(&childSignal);
    sigaddset(&childSignal, SIGCHLD);
    sigprocmask(SIG_BLOCK, &childSignal, &savedMask);
    const pid_t parent = getpid();
    const pid_t child = fork();
    if (child == 0) {
        // A signal the program takes reaches clear with its default action,
        // one its parent ignored stays ignored, as under system().
        struct sigaction byDefault = {};
        byDefault.sa_handler = SIG_DFL;
        sigemptyset(&byDefault.sa_mask);
        sigaction(SIGINT, savedInt.sa_handler == SIG_IGN ? &savedInt : &byDefault, NULL);
        sigaction(SIGQUIT, savedQuit.sa_handler == SIG_IGN ? &savedQuit : &byDefault, NULL);
        sigprocmask(SIG_SETMASK, &savedMask, NULL);
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent) {
            _exit(127);  // the program ended before the request took hold
        }
        execl("/bin/sh", "sh", "-c", "exec clear", static_cast<char*>(NULL));
        _exit(127);
    }
    int status = -1;
    if (child > 0) {
        // A stop signal interrupts the wait; the watchdog bounds it.
        while (waitpid(child, &status, 0) == -1) {
            if (errno != EINTR) {
                status = -1;
                break;
            }
        }
    }
    sigaction(SIGINT, &savedInt, NULL);
    sigaction(SIGQUIT, &savedQuit, NULL);
    sigprocmask(SIG_SETMASK, &savedMask, NULL);
    return status;
}

// The shell ignores SIGINT and SIGQUIT in the caller while its child runs, so
// a Ctrl+C that killed the child is the only trace of the user's stop, and is
// recorded here as that signal.
void noteChildStatus(int status) {
    if (status == -1 || !WIFSIGNALED(status)) {
        return;
    }
    const int signo = WTERMSIG(status);
    if (signo != SIGINT && signo != SIGQUIT) {
        return;
    }
    // Only a signal the program takes: an ignored one reached the child as
    // ignored too, so it cannot have killed it.
    struct sigaction current;
    if (sigaction(signo, NULL, &current) == 0 && current.sa_handler == onStopSignal) {
        requestStop(signo);
    }
}

}  // namespace

void clearTerminal() { noteChildStatus(runClear()); }

int exitStatus(int status) { return stopSignalSeen != 0 ? 128 + stopSignalSeen : status; }

int finish(int status) {
    farewellBegun = 1;
    if (farewellLine != NULL) {
        std::cout << farewellLine << std::endl;
    }
    return exitStatus(status);
}

namespace {

bool configureSdl(std::string& reason) {
    for (const auto& setting : kSdlDefaults) {
        setenv(setting.name, setting.value, 0);
    }
    if (isSet("SDL_VIDEODRIVER")) {
        return true;  // the user's choice, whatever SDL makes of it
    }
    // Left to itself SDL falls back to drivers that show nothing on a cabinet's
    // monitor: an off-screen surface, or text drawn on the terminal.
    if (isSet("DISPLAY")) {
        setenv("SDL_VIDEODRIVER", "x11", 1);
        return true;
    }
    if (onSdl12Compat()) {
        if (kmsDevicePresent()) {
            setenv("SDL_VIDEODRIVER", "kmsdrm", 1);
            return true;
        }
    } else if (access("/dev/fb0", R_OK | W_OK) == 0) {
        setenv("SDL_VIDEODRIVER", "fbcon", 1);
        return true;
    }
    reason = "no display: DISPLAY is not set and there is no console display device";
    return false;
}

// The Xlib calls made here, from the libX11 that SDL's X11 driver loads (both
// SDL 1.2s already need it, so looking it up costs nothing at start). Kept
// open: SDL may load it only later, and the handlers set through it must stay.
struct Xlib {
    decltype(&XSetIOErrorHandler) setIOErrorHandler;
    decltype(&XSetErrorHandler) setErrorHandler;
    decltype(&XOpenDisplay) openDisplay;
    decltype(&XCloseDisplay) closeDisplay;
    decltype(&XGetWindowAttributes) getWindowAttributes;
    decltype(&XInternAtom) internAtom;
    decltype(&XGetWindowProperty) getWindowProperty;
    decltype(&XFree) free;
    decltype(&XCreateWindow) createWindow;
    decltype(&XMapRaised) mapRaised;
    decltype(&XSetInputFocus) setInputFocus;
    decltype(&XSelectInput) selectInput;
    decltype(&XSync) sync;
    decltype(&XFlush) flush;
};

template <class Function>
bool lookUp(void* library, const char* name, Function& function) {
    function = reinterpret_cast<Function>(dlsym(library, name));
    return function != NULL;
}

// Null where libX11 cannot be loaded, which SDL then reports itself.
const Xlib* loadXlib() {
    static Xlib xlib;
    static bool loaded = false;
    if (loaded) {
        return &xlib;
    }
    void* library = dlopen("libX11.so.6", RTLD_LAZY);
    if (library == NULL) {
        return NULL;
    }
    loaded = lookUp(library, "XSetIOErrorHandler", xlib.setIOErrorHandler) &&
             lookUp(library, "XSetErrorHandler", xlib.setErrorHandler) &&
             lookUp(library, "XOpenDisplay", xlib.openDisplay) &&
             lookUp(library, "XCloseDisplay", xlib.closeDisplay) &&
             lookUp(library, "XGetWindowAttributes", xlib.getWindowAttributes) &&
             lookUp(library, "XInternAtom", xlib.internAtom) &&
             lookUp(library, "XGetWindowProperty", xlib.getWindowProperty) &&
             lookUp(library, "XFree", xlib.free) && lookUp(library, "XCreateWindow", xlib.createWindow) &&
             lookUp(library, "XMapRaised", xlib.mapRaised) &&
             lookUp(library, "XSetInputFocus", xlib.setInputFocus) &&
             lookUp(library, "XSelectInput", xlib.selectInput) && lookUp(library, "XSync", xlib.sync) &&
             lookUp(library, "XFlush", xlib.flush);
    return loaded ? &xlib : NULL;
}

bool sdlUsesX11() {
    const char* driver = std::getenv("SDL_VIDEODRIVER");
    return driver != NULL && strcasecmp(driver, "x11") == 0;
}

// Where SDL is to use X11, Xlib's handler for a lost connection is in place
// before SDL connects: the server may die at any point of start-up, and Xlib's
// own handler would end the run with status 1 and no line of ours. Classic SDL
// puts its handler in front and hands over to the one it found. No other
// driver gets one of ours.
void watchDisplay(const Xlib& xlib) { xlib.setIOErrorHandler(onDisplayLost); }

// The window handed to SDL where no window manager runs, on a connection of
// this program's own. The server destroys both when the process ends, however
// it ends; nothing here closes them before.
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
        if (stopSignalSeen != 0) {
            endStoppedRun();
        }
        writeAll(STDOUT_FILENO, "S'ha perdut la connexió amb la pantalla\n");
        _exit(3);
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

// SDL 2 under sdl12-compat, when it takes the screen itself, asks the window
// manager for full screen and then waits for an answer, about 100 ms at start
// and as much again at exit; a bare X server never answers. Where no manager
// runs, SDL is given a window that already covers the screen: override-
// redirect at the root's size, mapped and holding the input focus (an earlier
// full-screen client may have left it on None, where no key arrives). Any
// error on the way leaves SDL its own path.
void giveSdlOwnWindow(const Xlib& xlib) {
    if (isSet("SDL_WINDOWID") || !onSdl12Compat()) {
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

bool fontFileUsable(std::string& reason) {
    struct stat info;
    if (stat(kFontPath, &info) == 0 && !S_ISREG(info.st_mode)) {
        reason = S_ISDIR(info.st_mode) ? "it is a directory" : "it is not a regular file";
        return false;
    }
    return true;
}

}  // namespace

bool readyForSdl(int& status) {
    if (stopSignalSeen != 0) {
        status = finish(0);  // stopped before the display was taken
        return false;
    }
    std::string reason;
    if (!configureSdl(reason)) {
        printf("No s'ha pogut inicialitzar SDL: %s\n", reason.c_str());
        std::cout << "Problema en inicialitzar SDL" << std::endl;
        status = exitStatus(1);
        return false;
    }
    if (!fontFileUsable(reason)) {
        reportFontFailure(reason);
        status = finish(2);
        return false;
    }
    if (sdlUsesX11()) {
        if (const Xlib* xlib = loadXlib()) {
            watchDisplay(*xlib);
            giveSdlOwnWindow(*xlib);
        }
    }
    return true;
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
    const Xlib& xlib = *loadXlib();
    xlib.selectInput(info.info.x11.display, ownWindow, KeyPressMask | KeyReleaseMask | FocusChangeMask);
    xlib.flush(info.info.x11.display);
}

void reportFontFailure(const std::string& reason) {
    printf("No s'ha pogut obrir la font %s: %s\n", kFontPath,
           reason.empty() ? "it renders no text" : reason.c_str());
}

namespace {

// Whether every byte of the display's pixels is zero. Only reads: memory that
// nothing has written yet reads as zero without becoming the program's own,
// so a fresh display costs no memory here.
bool displayAllZero(SDL_Surface* display) {
    static const unsigned char zeros[4096] = {};
    const unsigned char* pixels = static_cast<const unsigned char*>(display->pixels);
    size_t left = static_cast<size_t>(display->h) * display->pitch;
    while (left > 0) {
        const size_t chunk = left < sizeof zeros ? left : sizeof zeros;
        if (std::memcmp(pixels, zeros, chunk) != 0) {
            return false;
        }
        pixels += chunk;
        left -= chunk;
    }
    return true;
}

}  // namespace

void blankDisplay(SDL_Surface* display) {
    const Uint32 black = SDL_MapRGB(display->format, 0, 0, 0);
    if (black == 0 && SDL_LockSurface(display) == 0) {
        const bool blank = display->pixels != NULL && displayAllZero(display);
        SDL_UnlockSurface(display);
        if (blank) {
            return;
        }
    }
    SDL_FillRect(display, NULL, black);
}

}  // namespace cabinet
