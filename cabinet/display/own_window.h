#ifndef PINVOLTA_OWN_WINDOW_H
#define PINVOLTA_OWN_WINDOW_H

// Where SDL is sdl12-compat on X11 and no window manager runs, SDL is handed
// a full-screen window of the program's own (SDL_WINDOWID, unless the user
// set it), which spares SDL 2's waits for a manager's answer at start and at
// exit. The window goes with the process, however it ends; a lost connection
// ends the run as a lost display does.

namespace cabinet {

struct Xlib;  // xlib.h, which only the callers that set these up need

// Call once SDL is to use X11, before SDL starts. Any failure on the way
// leaves SDL its own path.
void giveSdlOwnWindow(const Xlib& xlib);

// Call once SDL's video mode is set (and after any use of SDL's last error,
// which this may replace): where SDL was handed the program's own window,
// its keys, its exposures and its mapping now reach SDL's event queue. Does
// nothing otherwise.
void takeKeysOnOwnWindow();

// Where no window manager runs, the program holds the screen itself: with
// its own window, or classic SDL's full-screen windows. Call from the loop's
// thread (on SDL's connection) when SDL reports the focus or the screen lost,
// and now and then: windows that another client unmapped are mapped again,
// raised, and the own window given back the focus that nobody holds.
enum class ScreenHold {
    held,       // nothing to take back, or a window manager's (or not X's) to give
    takenBack,  // the screen or its keys had gone, and are back
    lost,       // they could not be taken back (the window was destroyed)
};
ScreenHold takeScreenBack();

}  // namespace cabinet

#endif
