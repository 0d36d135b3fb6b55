/*
 * Classifies the loaded SDL by patch number alone: 15 is classic, 50 is sdl12-compat.
 */
#include "sdl_implementation.h"

#include <SDL_version.h>

namespace cabinet {

bool isSdl12CompatPatch(int patch) { return patch >= 50; }

bool onSdl12Compat() { return isSdl12CompatPatch(SDL_Linked_Version()->patch); }

}  // namespace cabinet
