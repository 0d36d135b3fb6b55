#ifndef PINVOLTA_SCREEN_LAYOUT_H
#define PINVOLTA_SCREEN_LAYOUT_H

// What every cabinet program's screen is made of: the font it opens, the
// panel and the colours. Constants with internal linkage, so that an object
// that uses one holds only the value, never a symbol of its own.
// The i386 module app_i386.o is compiled with this header: a change to the
// font path or the screen's name changes its literals, which
// tests/i386/interface.sh checks.

#include <SDL_video.h>

namespace cabinet {

// Relative to the working folder: the programs are started beside their font.
constexpr const char* const kFontPath = "./Bungee-Regular.ttf";
constexpr int kFontSize = 40;

// The panel, filled in the panel colour, with the label at its top left.
constexpr SDL_Rect kPanel = {15, 10, 400, 200};
// The launcher's and the probe's panel colour; the i386 App maps its own.
constexpr SDL_Color kPanelColour = {0, 0, 255, 0};
constexpr SDL_Color kTextColour = {255, 255, 255, 0};
constexpr const char* const kLauncherLabel = "Choose Game";
constexpr const char* const kProbeLabel = "Prova SDL";

// The launcher's screen, by the name it writes as it draws it.
constexpr const char* const kScreenName = "new_game";

}  // namespace cabinet

#endif
