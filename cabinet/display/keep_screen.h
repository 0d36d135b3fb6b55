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

// For each event the loop takes that is not a key-down: takes back a focus
// or a window lost, where the program holds the screen itself (mapping the
// window, taking the focus, or ending the run where it cannot), and returns
// whether the screen must be drawn again (SDL reports it exposed, or the
// application active again).
bool reclaimScreenAfter(const SDL_Event& event);

// Each time the loop finds SDL's queue empty, at most every 100 ms (a clock
// read between): takes back what SDL does not report lost (under X, as
// reclaimScreenAfter does), and returns whether the screen must be drawn
// again (a console's virtual terminal switched away and back).
bool reclaimScreenWhileIdle();

}  // namespace cabinet

#endif
