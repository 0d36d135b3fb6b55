#ifndef PINVOLTA_CABINET_PROCESS_H
#define PINVOLTA_CABINET_PROCESS_H

// What a cabinet's boot script, service manager or broken X server can do to a
// program around SDL, handled once for pinvolta and sdl_probe: closed standard
// files, a vanished log reader, stop and crash signals, a terminal clear
// interrupted by Ctrl+C, no display to show the screen on, a font path that is
// not a file. Each entry unit calls prepareProcess first and then asks here.
// Single-threaded use from main; the signal handlers only set flags, start the
// watchdog and end the process.

#include <string>

#include <SDL_video.h>

namespace cabinet {

// Call first in main, before anything opens a file or starts SDL:
// - descriptors 0 to 2 found closed are opened on /dev/null, so that the X
//   connection can never become stdout or stderr;
// - SIGPIPE is ignored and std::cout goes on after a failed write, so that a
//   log reader that goes away costs only the lines it missed;
// - SIGHUP, SIGINT, SIGQUIT and SIGTERM set `exitFlag`, which the program's
//   loop tests, and start a watchdog: if the program has not ended 1.5 s later
//   (SDL blocked in Xlib on a frozen server), it writes `farewell` (a line, or
//   null for none) unless the program has begun writing it, and exits with
//   128 + the signal's number, within 2 s of the signal in any case;
// - SIGALRM is the watchdog's: one with no stop signal before it is ignored;
// - SIGSEGV, SIGBUS and SIGFPE end the process at once, killed by the signal,
//   before SDL can install its own handlers for them (which can deadlock).
// A signal that the parent ignores (nohup, a background job) stays ignored.
// `exitFlag` must outlive the process's run; it is never cleared here.
void prepareProcess(int& exitFlag, const char* farewell);

// Clears the terminal as system("clear") does; a Ctrl+C that ends the clear
// (the shell has the program ignore it meanwhile) is taken as that stop signal.
// Nothing of the clear outlives the program. Call right after prepareProcess.
void clearTerminal();

// `status`, or 128 + the stop signal's number once one has been received.
int exitStatus(int status);

// Ends a run that got past the terminal clear: writes the farewell given to
// prepareProcess, if any (the watchdog will not write it again), and returns
// the exit status, exitStatus(status).
int finish(int status);

// What must hold before SDL is started, checked after the terminal clear:
// - no stop signal has arrived yet;
// - a display that a person can see: where SDL_VIDEODRIVER is unset, the
//   video driver is chosen among those that show a picture on a real
//   display, and with none the start fails as SDL's would (its two lines);
// - the font's path (./Bungee-Regular.ttf) names a regular file, if anything (a FIFO or a device would
//   block the open, or never end; a missing file is left to the font's open,
//   which says why);
// and the SDL defaults that the programs want are set where the user has not
// set them (the environment always wins). Where SDL is to use X11, a lost X
// connection from then on (the server died, or the client was killed off it)
// ends the run with the line "S'ha perdut la connexió amb la pantalla" and
// status 3, instead of Xlib's own exit 1, which a boot script would take for a
// failed start; during a stop it ends the run as the watchdog does. Where SDL
// is sdl12-compat on X11 and no window manager runs, SDL is handed a
// full-screen window of the program's own (SDL_WINDOWID, unless the user set
// it), which spares SDL 2's waits for a manager at start and at exit; the
// window goes with the process. False, having said why, with the status the
// program must end with.
bool readyForSdl(int& status);

// Call once SDL's video mode is set (and after any use of SDL's last error,
// which this may replace): where readyForSdl handed SDL a window of
// the program's own, its keys now reach SDL's event queue. Does nothing
// otherwise.
void takeKeysOnOwnWindow();

// The line that says the font cannot be used, and why.
void reportFontFailure(const std::string& reason);

// Makes the whole display black: a new video mode's memory holds whatever
// its allocator had there before on every SDL 1.2 here (SDL_SetVideoMode
// clears none of it). Where it is all black already (fresh memory, the usual
// case), it is only read, so that its untouched pages stay out of the
// program's memory; otherwise it is filled.
void blankDisplay(SDL_Surface* display);

}  // namespace cabinet

#endif
