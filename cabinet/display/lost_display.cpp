#include "lost_display.h"

#include <cstdio>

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

}  // namespace

void watchLostDisplay(const Xlib& xlib) { xlib.setIOErrorHandler(onDisplayLost); }

void endOnLostDisplay() {
    endIfStopped();
    writeToStdout(kDisplayLostLine);
    _exit(3);
}

}  // namespace cabinet
