#ifndef PINVOLTA_STOP_SIGNALS_H
#define PINVOLTA_STOP_SIGNALS_H

// How a cabinet program ends: by its own loop or by a stop signal, through the
// normal shutdown or, where that blocks (SDL in Xlib on a frozen server or
// waiting for a window another client unmapped), by a watchdog; by a crash
// signal at once. Every end but a crash's goes through endRun, with one of
// the statuses of exit_statuses.h. Single-threaded use from main; the
// handlers only set flags, start the watchdog and end the process.

#include "exit_statuses.h"

namespace cabinet {

// Call right after guardStandardFiles, before SDL starts (SDL only installs
// its own handlers where a signal still has the default action):
// - SIGHUP, SIGINT, SIGQUIT and SIGTERM begin a stop (beginStop);
// - SIGALRM is the watchdog's: one with no stop signal or bounded shutdown
//   before it is ignored;
// - SIGIO does nothing until the own window's watch takes it (own_window.h),
//   so that one from outside is harmless at every moment;
// - SIGSEGV, SIGBUS and SIGFPE end the process at once, killed by the signal,
//   before SDL can install its own handlers for them (which can deadlock).
// A signal that the parent ignores (nohup, a background job) stays ignored.
// `farewell` is the run's last line (null for none), which endRun writes.
// `exitFlag` must outlive the process's run; it is never cleared here.
void installStopSignals(int& exitFlag, const char* farewell);

bool stopSignalReceived();

// Whether `signo` is a stop signal that the program handles (not one its
// parent had it ignore).
bool handlesStopSignal(int signo);

// What a stop signal `signo` does, also for one the program learns of
// otherwise: sets `exitFlag`, which the program's loop tests, and starts the
// watchdog, which ends the run 1.5 s later as a stopped one (endIfStopped) if
// the program has not ended by then. Async-signal-safe.
void beginStop(int signo);

// Call as the shutdown begins that ends a run with `status`: the watchdog
// ends it through endRun(status) if the shutdown has not ended it 1.5 s later
// (a stop signal's status wins).
void boundShutdown(int status);

// Ends the process with `status`, or kExitStoppedBase + the number of a stop
// signal that has arrived, having written the farewell line first (where
// there is one) unless `status` is kExitStartFailed, which the runs that
// never had their screen end with, or kExitDisplayLost; within 0.5 s of that
// line begun in any case (an output that takes nothing more loses it). Only
// the first call writes. Async-signal-safe: it writes through descriptor 1
// alone, so what stdio holds must have been flushed (every console line is,
// as it is written).
[[noreturn]] void endRun(int status);

// A run's end with `status` after its normal shutdown, `shutdown()`, which
// the watchdog bounds (boundShutdown).
template <class Shutdown>
[[noreturn]] void endRunAfter(int status, Shutdown shutdown) {
    boundShutdown(status);
    shutdown();
    endRun(status);
}

// Async-signal-safe. Where a stop signal has arrived, ends the run as a
// stopped one: with the farewell and kExitStoppedBase + its number; otherwise
// returns.
void endIfStopped();

}  // namespace cabinet

#endif
