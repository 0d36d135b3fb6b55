#ifndef PINVOLTA_XLIB_H
#define PINVOLTA_XLIB_H

// The Xlib calls the programs make themselves, from the libX11 that SDL's X11
// driver loads (both SDL 1.2s already need it, so looking it up costs nothing
// at start). The programs do not link libX11: SDL may load it only later.

#include <SDL_syswm.h>

namespace cabinet {

struct Xlib {
    decltype(&XSetIOErrorHandler) setIOErrorHandler;
    decltype(&XSetErrorHandler) setErrorHandler;
    decltype(&XOpenDisplay) openDisplay;
    decltype(&XCloseDisplay) closeDisplay;
    decltype(&XGetWindowAttributes) getWindowAttributes;
    decltype(&XInternAtom) internAtom;
    decltype(&XGetWindowProperty) getWindowProperty;
    decltype(&XFree) free;
    decltype(&XCreateWindow) createWindow;
    decltype(&XMapRaised) mapRaised;
    decltype(&XMapWindow) mapWindow;
    decltype(&XSetInputFocus) setInputFocus;
    decltype(&XGetInputFocus) getInputFocus;
    decltype(&XGrabKeyboard) grabKeyboard;
    decltype(&XSelectInput) selectInput;
    decltype(&XSync) sync;
    decltype(&XFlush) flush;
};

// Loaded once and kept loaded, so that the handlers set through it stay.
// Null where libX11 cannot be loaded, which SDL then reports itself.
const Xlib* loadXlib();

}  // namespace cabinet

#endif
