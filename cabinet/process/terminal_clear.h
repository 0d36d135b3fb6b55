#ifndef PINVOLTA_TERMINAL_CLEAR_H
#define PINVOLTA_TERMINAL_CLEAR_H

// The clear of the terminal that every run begins with.

namespace cabinet {

// Clears the terminal as system("clear") does; a Ctrl+C that ends the clear
// (the shell has the program ignore it meanwhile) is taken as that stop signal.
// Nothing of the clear outlives the program. Call right after installStopSignals.
void clearTerminal();

}  // namespace cabinet

#endif
