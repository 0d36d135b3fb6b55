#ifndef PINVOLTA_GLOBALVARS_H
#define PINVOLTA_GLOBALVARS_H

// The display state that the launcher's units share. Defined in globalVars.cpp;
// the i386 App module refers to these names and leaves them for the program
// that links it to define. Nothing here is guarded: one thread uses them.
// Fixed by app_i386.o, which refers to these names and types: its open
// references are pinned by tests/i386/interface.sh.

#include <SDL.h>
#include <SDL_ttf.h>

// Non-zero once the user (or a stop signal) has asked to leave; never cleared.
extern int sortir;
// End condition of the i386 App's loop; the launcher never touches it.
extern int control_bucle_global;
// Display size in pixels: preset by App, then the desktop's size once SDL runs.
extern int currentResWidth;
extern int currentResHeight;
// The full-screen display surface; null until a video mode has been set, and
// null again if start-up failed after setting one.
extern SDL_Surface* screen;
// A rendered text and its place; the launcher keeps its label in the screen's
// element instead and leaves these at zero.
extern SDL_Surface* srf_surface;
extern SDL_Rect rect_rectangle;
// The one record the event loop polls into.
extern SDL_Event event;
// The one font; null until opened, and null if the font file did not open.
extern TTF_Font* font1;
// The panel colour, as a pixel value in the display's format.
extern Uint32 color_fons_blau;
// The text colour, white from the start.
extern SDL_Color fgcolor_blanc;

#endif
