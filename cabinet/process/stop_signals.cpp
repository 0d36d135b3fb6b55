#include "stop_signals.h"

#include <csignal>

#include <sys/time.h>
#include <unistd.h>

#include "standard_files.h"

namespace cabinet {

namespace {

// A stop ends the process within 2 s of the signal: the normal shutdown has
// the first part, and once the watchdog has taken over, the farewell line the
// rest (an output that takes nothing more must not stretch the bound).
const long kShutdownGraceMs = 1500;
const long kFarewellGraceMs = 500;

int* exitFlagOf = NULL;
const char* farewellLine = NULL;
volatile sig_atomic_t stopSignalSeen = 0;
// The status of a shutdown under the watchdog without a stop signal; -1 when
// there is none.
volatile sig_atomic_t boundStatus = -1;
// The status of the end under way, once endRun has begun; -1 before.
volatile sig_atomic_t endingStatus = -1;

// SIGALRM after `ms`; setitimer is a plain system call, safe in a handler.
void armWatchdog(long ms) {
    struct itimerval timer = {};
    timer.it_value.tv_sec = ms / 1000;
    timer.it_value.tv_usec = (ms % 1000) * 1000;
    setitimer(ITIMER_REAL, &timer, NULL);
}

// The watchdog's alarm is armed only by a stop signal, a bounded shutdown or
// the farewell: any other SIGALRM comes from outside and is no reason to end
// the run. One during the farewell ends the run without the rest of it.
void onWatchdog(int) {
    endIfStopped();
    if (endingStatus >= 0) {
        _exit(endingStatus);
    }
    if (boundStatus >= 0) {
        endRun(boundStatus);
    }
}

// The runs that end without the farewell: those that never had their screen,
// and a lost display's, which has no shutdown either.
bool writesFarewell(int status) { return status != kExitStartFailed && status != kExitDisplayLost; }

// SIGIO reports the own window's connection (own_window.h) once that is
// watched; before, and on the paths without it, one from outside would end
// the run by its default action, with no line.
void onStrayInput(int) {}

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

}  // namespace

void installStopSignals(int& exitFlag, const char* farewell) {
    exitFlagOf = &exitFlag;
    farewellLine = farewell;
    // The watchdog's own alarm, whatever the parent left on SIGALRM. A stray
    // one returns, and must not make SDL's or Xlib's calls fail meanwhile.
    struct sigaction watchdog = {};
    watchdog.sa_handler = onWatchdog;
    watchdog.sa_flags = SA_NODEFER | SA_RESTART;
    sigemptyset(&watchdog.sa_mask);
    sigaction(SIGALRM, &watchdog, NULL);
    struct sigaction input = {};
    input.sa_handler = onStrayInput;
    input.sa_flags = SA_RESTART;
    sigemptyset(&input.sa_mask);
    sigaction(SIGIO, &input, NULL);
    const int stopSignals[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM};
    for (int signo : stopSignals) {
        take(signo, beginStop, 0);
    }
    const int crashSignals[] = {SIGSEGV, SIGBUS, SIGFPE};
    for (int signo : crashSignals) {
        take(signo, onCrashSignal, SA_RESETHAND | SA_NODEFER);
    }
}

bool stopSignalReceived() { return stopSignalSeen != 0; }

bool handlesStopSignal(int signo) {
    struct sigaction current;
    return sigaction(signo, NULL, &current) == 0 && current.sa_handler == beginStop;
}

void beginStop(int signo) {
    if (stopSignalSeen == 0) {
        stopSignalSeen = signo;
        armWatchdog(kShutdownGraceMs);
    }
    // An int store is what the loop already tests; it re-reads it after every
    // call into SDL.
    *exitFlagOf = 1;
}

void boundShutdown(int status) {
    if (stopSignalSeen != 0 || boundStatus >= 0) {
        return;  // the watchdog runs already
    }
    boundStatus = status;
    armWatchdog(kShutdownGraceMs);
}

// A handler that interrupts the first call (the watchdog during the farewell)
// finds the end begun and ends the run at once. Whatever is left of the
// terminal clear dies with the process (see clearTerminal).
void endRun(int status) {
    const bool farewell = writesFarewell(status);
    if (stopSignalSeen != 0) {
        status = kExitStoppedBase + stopSignalSeen;
    }
    if (endingStatus < 0) {
        endingStatus = status;
        if (farewell && farewellLine != NULL) {
            armWatchdog(kFarewellGraceMs);
            writeToStdout(farewellLine);
            writeToStdout("\n");
        }
    }
    _exit(status);
}

void endIfStopped() {
    if (stopSignalSeen != 0) {
        endRun(kExitStoppedBase + stopSignalSeen);
    }
}

}  // namespace cabinet
