#include "start_checks.h"

#include <cstdio>
#include <iostream>
#include <string>

#include "console_lines.h"
#include "display/font_file.h"
#include "display/lost_display.h"
#include "display/own_window.h"
#include "display/video_driver.h"
#include "display/xlib.h"
#include "process/stop_signals.h"

namespace cabinet {

bool readyForSdl(int& status) {
    if (stopSignalReceived()) {
        status = endWithFarewell(0);  // stopped before the display was taken
        return false;
    }
    applySdlDefaults();
    std::string reason;
    if (!chooseVideoDriver(reason)) {
        printf(kSdlFailedFormat, reason.c_str());
        std::cout << kStartFailedLine << std::endl;
        status = endWithoutFarewell(1);
        return false;
    }
    if (!fontFileUsable(reason)) {
        reportFontFailure(reason);
        status = endWithFarewell(2);
        return false;
    }
    if (sdlUsesX11()) {
        if (const Xlib* xlib = loadXlib()) {
            watchLostDisplay(*xlib);
            giveSdlOwnWindow(*xlib);
        }
    }
    return true;
}

}  // namespace cabinet
