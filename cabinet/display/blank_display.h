#ifndef PINVOLTA_BLANK_DISPLAY_H
#define PINVOLTA_BLANK_DISPLAY_H

// The display made black before a program draws on it.

#include <SDL_video.h>

namespace cabinet {

// Makes the whole display black: a new video mode's memory holds whatever
// its allocator had there before on every SDL 1.2 here (SDL_SetVideoMode
// clears none of it). Where it is all black already (fresh memory, the usual
// case), it is only read, so that its untouched pages stay out of the
// program's memory; otherwise it is filled.
void blankDisplay(SDL_Surface* display);

}  // namespace cabinet

#endif
