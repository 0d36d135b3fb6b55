#include "lost_display.h"

#include <atomic>
#include <cstdio>

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include "console_lines.h"
#include "process/standard_files.h"
#include "process/stop_signals.h"
#include "xlib.h"

namespace cabinet {

namespace {

// Xlib's I/O error handler, which must not return: Xlib would exit.
int onDisplayLost(Display*) {
    endIfStopped();
    std::fflush(stdout);
    endOnLostDisplay();
}

// Xlib's handler of protocol errors, where SDL hands over those it does not
// take itself. A window or a drawable that is gone means that another client
// destroyed the screen's window: the screen is lost as with the display.
// Anything else is Xlib's to report, as it would without this handler.
XErrorHandler xlibsOwnHandler = NULL;
int onRequestFailed(Display* display, XErrorEvent* error) {
    if (error->error_code == BadWindow || error->error_code == BadDrawable) {
        endIfStopped();
        std::fflush(stdout);
        endOnLostDisplay();
    }
    return xlibsOwnHandler != NULL ? xlibsOwnHandler(display, error) : 0;
}

}  // namespace

void watchLostDisplay(const Xlib& xlib) {
    xlib.setIOErrorHandler(onDisplayLost);
    xlibsOwnHandler = xlib.setErrorHandler(onRequestFailed);
}

// Both ways of noticing (Xlib's handler on SDL's connection, SIGIO on the own
// window's) can fire as the server goes, in different threads of SDL 2's: the
// first one ends the run, a later one waits for that end. The watch's SIGIO
// is held off this thread first: taken here, while this thread writes the
// line, its wait would stop the very end it waits for.
void endOnLostDisplay() {
    sigset_t watch;
    sigemptyset(&watch);
    sigaddset(&watch, SIGIO);
    pthread_sigmask(SIG_BLOCK, &watch, NULL);
    static std::atomic_flag ending = ATOMIC_FLAG_INIT;
    if (ending.test_and_set()) {
        for (;;) {
            pause();
        }
    }
    endIfStopped();
    writeToStdout(kDisplayLostLine);
    endRun(kExitDisplayLost);
}

}  // namespace cabinet
