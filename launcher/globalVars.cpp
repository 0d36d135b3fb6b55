/*
 * Defines the launcher's shared display state, zero or null until start-up fills it in.
 */
#include "globalVars.h"

#include "screen_layout.h"

int sortir = 0;
int control_bucle_global = 0;
int currentResWidth = 0;
int currentResHeight = 0;
SDL_Surface* screen = NULL;
SDL_Surface* srf_surface = NULL;
SDL_Rect rect_rectangle = {0, 0, 0, 0};
SDL_Event event;  // zero-initialised as a static
TTF_Font* font1 = NULL;
Uint32 color_fons_blau = 0;
// Set here because the start-up steps in sdl_steps.h never assign it.
SDL_Color fgcolor_blanc = cabinet::kTextColour;
