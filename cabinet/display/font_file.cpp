/*
 * Checks what kind of file the font path leads to, without opening it, and prints the console line
 * for a font that failed.
 */
#include "font_file.h"

#include <cstdio>

#include <sys/stat.h>

#include "console_lines.h"
#include "screen_layout.h"

namespace cabinet {

bool fontFileUsable(std::string& reason) {
    struct stat info;
    // stat follows symbolic links, so a link to a regular file passes; reason is written only when
    // the result is false.
    if (stat(kFontPath, &info) == 0 && !S_ISREG(info.st_mode)) {
        reason = S_ISDIR(info.st_mode) ? "it is a directory" : "it is not a regular file";
        return false;
    }
    return true;
}

void reportFontFailure(const std::string& reason) {
    printf(kFontFailedFormat, kFontPath, reason.empty() ? "it renders no text" : reason.c_str());
    std::fflush(stdout);  // the run's end writes through the descriptor alone
}

}  // namespace cabinet
