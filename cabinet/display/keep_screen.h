#ifndef PINVOLTA_KEEP_SCREEN_H
#define PINVOLTA_KEEP_SCREEN_H

// A cabinet's screen stays shown, and its keys keep coming, whatever else
// happens on its display: another window over it, a mode change, a switch of
// virtual terminal and back, another client taking the focus or unmapping the
// window. The program draws its screen again where these say so; what cannot
// be taken back ends the run as a lost display does (lost_display.h).

#include <SDL_events.h>

namespace cabinet {

// Call once the screen is about to be drawn the first time, after
// takeKeysOnOwnWindow (own_window.h).
void watchScreen();

// For each event the loop takes that is not a key-down: whether the screen
// must be drawn again (SDL reports it exposed, or the application active
// again). A lost focus or window is taken back here first, where the program
// holds the screen itself.
bool screenToDrawAgain(const SDL_Event& event);

// Asked each time the loop finds SDL's queue empty: whether the screen must
// be drawn again for a reason SDL does not report (a console's virtual
// terminal switched away and back). Costs a clock read between its checks.
bool screenBackUnreported();

}  // namespace cabinet

#endif
