/*
 * Fills one process-wide table of Xlib function pointers from libX11 at run time and hands it out
 * only when complete. Once a call has succeeded, later ones return the same table without another
 * lookup; after a failure the next call tries again.
 */
#include "xlib.h"

#include <dlfcn.h>

namespace cabinet {

namespace {

template <class Function>
bool lookUp(void* library, const char* name, Function& function) {
    // The target field's type sets the cast, which checks nothing: `name` must be the function
    // that field was declared from.
    function = reinterpret_cast<Function>(dlsym(library, name));
    return function != NULL;
}

}  // namespace

const Xlib* loadXlib() {
    static Xlib xlib;
    static bool loaded = false;
    if (loaded) {
        return &xlib;
    }
    void* library = dlopen("libX11.so.6", RTLD_LAZY);
    if (library == NULL) {
        return NULL;
    }
    // The chain stops at the first missing symbol, leaving later fields null; `loaded` then stays
    // false, so no caller gets the partial table.
    loaded = lookUp(library, "XSetIOErrorHandler", xlib.setIOErrorHandler) &&
             lookUp(library, "XSetErrorHandler", xlib.setErrorHandler) &&
             lookUp(library, "XOpenDisplay", xlib.openDisplay) &&
             lookUp(library, "XCloseDisplay", xlib.closeDisplay) &&
             lookUp(library, "XGetWindowAttributes", xlib.getWindowAttributes) &&
             lookUp(library, "XInternAtom", xlib.internAtom) &&
             lookUp(library, "XGetWindowProperty", xlib.getWindowProperty) &&
             lookUp(library, "XFree", xlib.free) && lookUp(library, "XCreateWindow", xlib.createWindow) &&
             lookUp(library, "XMapRaised", xlib.mapRaised) && lookUp(library, "XMapWindow", xlib.mapWindow) &&
             lookUp(library, "XSetInputFocus", xlib.setInputFocus) &&
             lookUp(library, "XGetInputFocus", xlib.getInputFocus) &&
             lookUp(library, "XGrabKeyboard", xlib.grabKeyboard) &&
             lookUp(library, "XSelectInput", xlib.selectInput) && lookUp(library, "XSync", xlib.sync) &&
             lookUp(library, "XFlush", xlib.flush);
    return loaded ? &xlib : NULL;
}

}  // namespace cabinet
