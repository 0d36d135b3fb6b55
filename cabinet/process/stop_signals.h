#ifndef PINVOLTA_STOP_SIGNALS_H
#define PINVOLTA_STOP_SIGNALS_H

// How a cabinet program ends: by its own loop or by a stop signal, through the
// normal shutdown or, where that blocks (SDL in Xlib on a frozen server or
// waiting for a window another client unmapped), by a watchdog; by a crash
// signal at once. The exit statuses are those of the
// README's "Exit status" table and the manual pages. Single-threaded use from
// main; the handlers only set flags, start the watchdog and end the process.

namespace cabinet {

// Call right after guardStandardFiles, before SDL starts (SDL only installs
// its own handlers where a signal still has the default action):
// - SIGHUP, SIGINT, SIGQUIT and SIGTERM set `exitFlag`, which the program's
//   loop tests, and start the watchdog: if the program has not ended 1.5 s
//   later, it writes `farewell` (a line, or null for none) unless the program
//   has begun writing it, and exits with 128 + the signal's number, within
//   2 s of the signal in any case;
// - SIGALRM is the watchdog's: one with no stop signal before it is ignored;
// - SIGIO does nothing until the own window's watch takes it (own_window.h),
//   so that one from outside is harmless at every moment;
// - SIGSEGV, SIGBUS and SIGFPE end the process at once, killed by the signal,
//   before SDL can install its own handlers for them (which can deadlock).
// A signal that the parent ignores (nohup, a background job) stays ignored.
// `exitFlag` must outlive the process's run; it is never cleared here.
void takeStopSignals(int& exitFlag, const char* farewell);

bool stopSignalReceived();

// Call as the shutdown begins that ends a run with `status` (the loop's exit
// key: 0): the watchdog ends it as it ends a stopped run, with the farewell
// unless the program has begun writing it, and with `status` (or 128 + the
// number of a stop signal that came first), within 2 s in any case.
void boundShutdown(int status);

// Whether `signo` is a stop signal that the program takes (not one its parent
// had it ignore), and taking it as if it had arrived.
bool takesStopSignal(int signo);
void noteStopSignal(int signo);

// Async-signal-safe. Where a stop signal has arrived, ends the process as the
// watchdog does; otherwise returns.
void endIfStopped();

// The two ways main ends a run that got past the terminal clear, returning the
// exit status for main to return: `status`, or 128 + the stop signal's number
// once one has been received.
// endWithFarewell writes the farewell line given to takeStopSignals, if any
// (the watchdog will not write it again); endWithoutFarewell writes nothing,
// for the runs that end before their screen could start (SDL, its video mode
// or SDL_ttf failed, no display).
int endWithFarewell(int status);
int endWithoutFarewell(int status);

}  // namespace cabinet

#endif
