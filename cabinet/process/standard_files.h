#ifndef PINVOLTA_STANDARD_FILES_H
#define PINVOLTA_STANDARD_FILES_H

// The standard files as a cabinet's boot script or service manager may hand
// them over: closed, or a log reader that goes away and comes back.

namespace cabinet {

// Call first in main, before anything opens a file or starts SDL:
// - descriptors 0 to 2 found closed are opened on /dev/null, so that the X
//   connection can never become stdout or stderr;
// - SIGPIPE is ignored and std::cout goes on after a failed write, so that a
//   log reader that goes away costs only the lines it missed.
void guardStandardFiles();

// Writes `text` to descriptor 1 as far as it goes. Async-signal-safe: for the
// lines written where the process ends from a handler.
void writeToStdout(const char* text);

}  // namespace cabinet

#endif
