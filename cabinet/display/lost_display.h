#ifndef PINVOLTA_LOST_DISPLAY_H
#define PINVOLTA_LOST_DISPLAY_H

// A lost X display (the server died, or the client was killed off it) ends
// the run with the line kDisplayLostLine and status 3, instead of Xlib's own
// exit 1, which a boot script would take for a failed start; during a stop it
// ends the run as the watchdog does.

namespace cabinet {

struct Xlib;  // xlib.h, which only the callers that set these up need

// Puts the handler for SDL's connection in place; call before SDL connects,
// since the server may die at any point of start-up. Classic SDL puts its
// own in front and hands over to this one.
void watchLostDisplay(const Xlib& xlib);

// Async-signal-safe: ends the run as a lost display does.
[[noreturn]] void endOnLostDisplay();

}  // namespace cabinet

#endif
