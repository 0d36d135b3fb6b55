#ifndef PINVOLTA_START_CHECKS_H
#define PINVOLTA_START_CHECKS_H

// What must hold before a cabinet program starts SDL, checked after the
// terminal clear, and the settings SDL is started with.

namespace cabinet {

// Returns where SDL may start: no stop signal has arrived yet, a video driver
// that shows a picture on a real display is chosen (video_driver.h), the font
// file is usable (font_file.h), SDL's defaults are set, and where SDL is to
// use X11, a lost display is watched (lost_display.h) and SDL may have been
// handed the program's own window (own_window.h); on the console, once the
// program's virtual terminal is shown (console_terminal.h).
// Otherwise ends the run (endRun):
// - a stop signal: with the farewell;
// - no display: SDL's two lines, as SDL's own start would fail, and status 1
//   without the farewell;
// - the font file: the font line, the farewell and status 2.
void makeReadyForSdl();

}  // namespace cabinet

#endif
