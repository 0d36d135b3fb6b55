#ifndef PINVOLTA_EXIT_STATUSES_H
#define PINVOLTA_EXIT_STATUSES_H

// How a cabinet program's run ended, as its exit status (pinvolta(1), EXIT
// STATUS): what its session, the boot units and an operator tell apart. The
// session, the units and the tests take them from here
// (cmake/cabinet_facts.cmake): a change here is a change of all of them.

namespace cabinet {

// Ended by an exit key, through the normal shutdown.
constexpr int kExitDone = 0;
// Start-up failed before the screen could start: SDL, its video mode,
// SDL_ttf, or no display.
constexpr int kExitStartFailed = 1;
// The font cannot be used.
constexpr int kExitFontUnusable = 2;
// The display was lost, or the screen's window destroyed.
constexpr int kExitDisplayLost = 3;
// Ended by a stop signal: this plus the signal's number, as a shell reports
// a process that a signal killed (143 for SIGTERM).
constexpr int kExitStoppedBase = 128;

}  // namespace cabinet

#endif
