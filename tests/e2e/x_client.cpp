// What other X clients do to a cabinet's display, for the end-to-end cases.
// Usage: x_client MODE, on $DISPLAY:
//   wm       a window manager's stand-in until killed: redirects the root's
//            children, names a live check window in _NET_SUPPORTING_WM_CHECK,
//            maps and configures what it is asked to, and writes
//            "managed WINDOW" for each window it maps;
//   stale-wm the check property a manager leaves behind when it dies without
//            removing it: the root names a window that no longer exists;
//   unfocus  leaves the input focus on None, as an SDL 2 full-screen client
//            does when it ends, where no key reaches any window;
//   cursor   writes "hidden" when the cursor shown at the pointer has no
//            visible pixel, "shown" otherwise.

#include <cstdio>
#include <cstring>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>

namespace {

void nameCheckWindow(Display* display, Window window, Window named) {
    const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
    XChangeProperty(display, window, check, XA_WINDOW, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&named), 1);
}

int runWindowManager(Display* display) {
    const Window root = DefaultRootWindow(display);
    XSelectInput(display, root, SubstructureRedirectMask | SubstructureNotifyMask);
    const Window checkWindow = XCreateSimpleWindow(display, root, 0, 0, 1, 1, 0, 0, 0);
    nameCheckWindow(display, checkWindow, checkWindow);
    nameCheckWindow(display, root, checkWindow);
    XSync(display, False);
    std::printf("ready\n");
    std::fflush(stdout);
    for (;;) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == MapRequest) {
            XMapWindow(display, event.xmaprequest.window);
            std::printf("managed 0x%lx\n", event.xmaprequest.window);
            std::fflush(stdout);
        } else if (event.type == ConfigureRequest) {
            const XConfigureRequestEvent& request = event.xconfigurerequest;
            XWindowChanges changes = {};
            changes.x = request.x;
            changes.y = request.y;
            changes.width = request.width;
            changes.height = request.height;
            changes.border_width = request.border_width;
            changes.sibling = request.above;
            changes.stack_mode = request.detail;
            XConfigureWindow(display, request.window, static_cast<unsigned>(request.value_mask), &changes);
        }
    }
}

bool cursorHidden(Display* display) {
    int eventBase = 0, errorBase = 0;
    if (!XFixesQueryExtension(display, &eventBase, &errorBase)) {
        std::fprintf(stderr, "x_client: the server has no XFIXES\n");
        return false;
    }
    XFixesCursorImage* image = XFixesGetCursorImage(display);
    bool hidden = true;
    for (int i = 0; image != NULL && i < image->width * image->height; ++i) {
        if ((image->pixels[i] >> 24) != 0) {
            hidden = false;
        }
    }
    XFree(image);
    return hidden && image != NULL;
}

}  // namespace

int main(int argc, char** argv) {
    Display* display = XOpenDisplay(NULL);
    if (argc != 2 || display == NULL) {
        std::fprintf(stderr, "usage: x_client wm|stale-wm|unfocus|cursor, on a reachable $DISPLAY\n");
        return 2;
    }
    const char* mode = argv[1];
    if (std::strcmp(mode, "wm") == 0) {
        return runWindowManager(display);
    }
    if (std::strcmp(mode, "stale-wm") == 0) {
        const Window gone = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
        nameCheckWindow(display, gone, gone);
        nameCheckWindow(display, DefaultRootWindow(display), gone);
        XDestroyWindow(display, gone);
    } else if (std::strcmp(mode, "unfocus") == 0) {
        XSetInputFocus(display, None, RevertToNone, CurrentTime);
    } else if (std::strcmp(mode, "cursor") == 0) {
        std::printf("%s\n", cursorHidden(display) ? "hidden" : "shown");
    } else {
        std::fprintf(stderr, "x_client: unknown mode '%s'\n", mode);
        return 2;
    }
    XCloseDisplay(display);
    return 0;
}
