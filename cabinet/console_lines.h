#ifndef PINVOLTA_CONSOLE_LINES_H
#define PINVOLTA_CONSOLE_LINES_H

// The lines a cabinet program writes on its console, which boot scripts and
// the operator's log read: a change here is a change of the programs' output.
// The i386 module app_i386.o is compiled with this header: its literals, which
// tests/i386/interface.sh checks, are these lines.

namespace cabinet {

constexpr const char* const kExitKeyLine = "HE PITJAT LA TECLA 0";
constexpr const char* const kStartFailedLine = "Problema en inicialitzar SDL";
// printf formats, followed by the reason.
constexpr const char* const kSdlFailedFormat = "No s'ha pogut inicialitzar SDL: %s\n";
constexpr const char* const kTtfFailedFormat = "No s'ha pogut inicialitzar SDL_ttf: %s\n";
constexpr const char* const kFontFailedFormat = "No s'ha pogut obrir la font %s: %s\n";
// A printf format, followed by the number of the program's virtual terminal,
// which another terminal hides as the program starts on the console: it
// takes the display once that terminal is shown.
constexpr const char* const kTerminalHiddenFormat = "S'espera que es mostri el terminal tty%u\n";
// Written from a signal handler, so with its newline.
constexpr const char* const kDisplayLostLine = "S'ha perdut la connexió amb la pantalla\n";
// The launcher's last line (the probe has none); the watchdog may write it
// from its handler.
constexpr const char* const kFarewellLine = "BYE";

}  // namespace cabinet

#endif
