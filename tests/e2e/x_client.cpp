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
//            visible pixel, "shown" otherwise;
//   cover X Y W H MS
//            a grey override-redirect window over that area for MS ms, as a
//            pop-up of another program would be;
//   take-focus MS
//            a window of its own given the input focus for MS ms, then gone
//            (the focus goes back to the root, not to the program);
//   unmap    unmaps the windows that cover the screen;
//   unmap-lowest
//            unmaps the lowest of them only;
//   destroy  destroys the windows that cover the screen.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <unistd.h>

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

void holdFor(Display* display, const char* ms) {
    XSync(display, False);
    usleep(static_cast<useconds_t>(std::atol(ms)) * 1000);
}

Window overrideRedirectWindow(Display* display, int x, int y, unsigned w, unsigned h) {
    XSetWindowAttributes attributes = {};
    attributes.override_redirect = True;
    attributes.background_pixel = 0x808080;
    return XCreateWindow(display, DefaultRootWindow(display), x, y, w, h, 0, CopyFromParent, InputOutput,
                         CopyFromParent, CWOverrideRedirect | CWBackPixel, &attributes);
}

// The viewable children of the root at the screen's size: the program's
// windows (classic SDL has two).
std::vector<Window> screenWindows(Display* display) {
    Window root = None, parent = None, *children = NULL;
    unsigned count = 0;
    std::vector<Window> found;
    if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count) == 0) {
        return found;
    }
    for (unsigned i = 0; i < count; ++i) {
        XWindowAttributes attributes;
        if (XGetWindowAttributes(display, children[i], &attributes) && attributes.map_state == IsViewable &&
            attributes.x == 0 && attributes.y == 0 && attributes.width == DisplayWidth(display, 0) &&
            attributes.height == DisplayHeight(display, 0)) {
            found.push_back(children[i]);
        }
    }
    XFree(children);
    return found;
}

}  // namespace

int main(int argc, char** argv) {
    Display* display = XOpenDisplay(NULL);
    if (argc < 2 || display == NULL) {
        std::fprintf(stderr,
                     "usage: x_client wm|stale-wm|unfocus|cursor|cover X Y W H MS|take-focus MS|unmap|unmap-lowest|"
                     "destroy, on a reachable $DISPLAY\n");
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
    } else if (std::strcmp(mode, "cover") == 0 && argc == 7) {
        const Window cover = overrideRedirectWindow(display, std::atoi(argv[2]), std::atoi(argv[3]),
                                                    static_cast<unsigned>(std::atoi(argv[4])),
                                                    static_cast<unsigned>(std::atoi(argv[5])));
        XMapRaised(display, cover);
        holdFor(display, argv[6]);
        XDestroyWindow(display, cover);
    } else if (std::strcmp(mode, "take-focus") == 0 && argc == 3) {
        const Window taker = overrideRedirectWindow(display, 0, 0, 1, 1);
        XMapRaised(display, taker);
        XSync(display, False);
        XSetInputFocus(display, taker, RevertToPointerRoot, CurrentTime);
        holdFor(display, argv[2]);
        XDestroyWindow(display, taker);
    } else if ((std::strcmp(mode, "unmap") == 0 || std::strcmp(mode, "unmap-lowest") == 0 ||
                std::strcmp(mode, "destroy") == 0) &&
               argc == 2) {
        std::vector<Window> targets = screenWindows(display);
        if (std::strcmp(mode, "unmap-lowest") == 0 && targets.size() > 1) {
            targets.resize(1);
        }
        if (targets.empty()) {
            std::fprintf(stderr, "x_client: no viewable window covers the screen\n");
            return 1;
        }
        for (Window target : targets) {
            if (mode[0] == 'u') {
                XUnmapWindow(display, target);
            } else {
                XDestroyWindow(display, target);
            }
        }
    } else {
        std::fprintf(stderr, "x_client: unknown mode '%s'\n", mode);
        return 2;
    }
    XCloseDisplay(display);
    return 0;
}
