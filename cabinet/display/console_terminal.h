#ifndef PINVOLTA_CONSOLE_TERMINAL_H
#define PINVOLTA_CONSOLE_TERMINAL_H

// The virtual terminal of a cabinet program on the console (the console
// boot's tty1). SDL 2's KMS driver does not keep to it: it takes the display
// whatever terminal is shown, reads every keyboard itself, and swallows the
// console's switch keys. So the program takes the display only once its
// terminal is shown, acts on no key typed while another terminal is, and
// makes the switch of Ctrl+Alt+Fn itself. Under X, or where the program's
// terminal is no virtual terminal (ssh, a terminal window), nothing here acts.

#include <SDL_events.h>

namespace cabinet {

// Call before SDL starts on the console: where the program's terminal is a
// virtual terminal that another one hides, writes the line that says so and
// waits until it is shown. A stop signal ends the wait and the run
// (endIfStopped, stop_signals.h).
void waitUntilTerminalShown();

// Call once SDL has started: the terminal that terminalShown and
// keyForProgram watch from now on (SDL may have made the program's
// controlling terminal another one). Does nothing under X.
void watchTerminal();

// Whether the watched terminal is the one shown; true where none is watched.
bool terminalShown();

// For each key-down: whether the program may act on it. Not a key typed
// while another terminal is shown, nor Ctrl+Alt+Fn, which it hands to the
// console as a switch to terminal n (where SDL passes it on at all: classic
// SDL makes the switch itself).
bool keyForProgram(const SDL_KeyboardEvent& key);

// onKey, called only with the keys that keyForProgram lets through: the
// key handler of a program's loop.
template <class OnKey>
auto forProgram(OnKey onKey) {
    return [onKey](SDL_KeyboardEvent key) {
        if (keyForProgram(key)) {
            onKey(key);
        }
    };
}

}  // namespace cabinet

#endif
