#ifndef PINVOLTA_FONT_FILE_H
#define PINVOLTA_FONT_FILE_H

// The font file every cabinet program opens (kFontPath of screen_layout.h).

#include <string>

namespace cabinet {

// Whether the font's path names a regular file, if anything: a FIFO or a
// device would block the open, or never end. A missing file passes, left to
// the font's open, which says why. False, with the reason, otherwise.
bool fontFileUsable(std::string& reason);

// The line that says the font cannot be used, and why ("" for a font that
// opened but renders no text), flushed.
void reportFontFailure(const std::string& reason);

}  // namespace cabinet

#endif
