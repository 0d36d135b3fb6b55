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
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <SDL.h>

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
int onDisplayLost(void*) {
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

// Where SDL is to use X11, Xlib's handler for a lost connection is in place
// before SDL connects: the server may die at any point of start-up, and Xlib's
// own handler would end the run with status 1 and no line of ours. Classic SDL
// puts its handler in front and hands over to the one it found. Only the Xlib
// that SDL loads for that driver: no other driver gets one of ours.
void watchDisplay() {
    const char* driver = std::getenv("SDL_VIDEODRIVER");
    if (driver == NULL || strcasecmp(driver, "x11") != 0) {
        return;
    }
    // Kept open: SDL may load it only later, and the handler must stay.
    void* xlib = dlopen("libX11.so.6", RTLD_LAZY);
    if (xlib == NULL) {
        return;  // SDL cannot load it either, and says so
    }
    using IOErrorHandler = int (*)(void*);
    using SetIOErrorHandler = IOErrorHandler (*)(IOErrorHandler);
    auto setHandler = reinterpret_cast<SetIOErrorHandler>(dlsym(xlib, "XSetIOErrorHandler"));
    if (setHandler != NULL) {
        setHandler(onDisplayLost);
    }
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
    watchDisplay();
    return true;
}

void reportFontFailure(const std::string& reason) {
    printf("No s'ha pogut obrir la font %s: %s\n", kFontPath,
           reason.empty() ? "it renders no text" : reason.c_str());
}

void blankDisplay(SDL_Surface* display) { SDL_FillRect(display, NULL, SDL_MapRGB(display->format, 0, 0, 0)); }

}  // namespace cabinet
