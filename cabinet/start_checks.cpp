/*
 * Takes the program through an ordered chain of checks before SDL starts, where a failed video
 * driver or font check reports its reason and ends the run with its own exit status, and the last
 * step depends on whether SDL uses X11.
 */
#include "start_checks.h"

#include <cstdio>
#include <iostream>
#include <string>

#include "console_lines.h"
#include "display/console_terminal.h"
#include "display/font_file.h"
#include "display/lost_display.h"
#include "display/own_window.h"
#include "display/video_driver.h"
#include "display/xlib.h"
#include "process/stop_signals.h"

namespace cabinet {

void makeReadyForSdl() {
    endIfStopped();  // stopped before the display was taken
    applySdlDefaults();
    std::string reason;
    if (!chooseVideoDriver(reason)) {
        printf(kSdlFailedFormat, reason.c_str());
        std::cout << kStartFailedLine << std::endl;
        endRun(kExitStartFailed);
    }
    if (!fontFileUsable(reason)) {
        reportFontFailure(reason);
        endRun(kExitFontUnusable);
    }
    if (sdlUsesX11()) {
        // A null Xlib does not end the run: both X11 steps are skipped and the function returns
        // normally.
        if (const Xlib* xlib = loadXlib()) {
            watchLostDisplay(*xlib);
            giveSdlOwnWindow(*xlib);
        }
    } else {
        waitUntilTerminalShown();
    }
}

}  // namespace cabinet
