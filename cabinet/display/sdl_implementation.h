#ifndef PINVOLTA_SDL_IMPLEMENTATION_H
#define PINVOLTA_SDL_IMPLEMENTATION_H

// Which SDL 1.2 the program runs on, by the version the loaded library
// reports: sdl12-compat numbers its releases from 1.2.50 up, the classic
// library ended at 1.2.15. The same rule as cmake/sdl_kind.cmake's.

namespace cabinet {

bool isSdl12CompatPatch(int patch);
// The library this process has loaded.
bool onSdl12Compat();

}  // namespace cabinet

#endif
