#include "Screen.h"

#include <utility>

#include "globalVars.h"
#include "screen_layout.h"

Screen::Screen(std::string name) : screenElement("") { this->name = std::move(name); }

std::string Screen::getName() const { return name; }

void Screen::setName(std::string name) { this->name = std::move(name); }

ScreenElement Screen::getScreenElement() const { return screenElement; }

void Screen::setScreenElement(ScreenElement element) { screenElement = element; }

void Screen::createScreenElements(std::string) {
    ScreenElement label("");
    label.setName(cabinet::kLauncherLabel);
    // SDL_ttf dereferences the font it is given, so a font that failed to open
    // leaves the label without a surface instead of crashing the render.
    SDL_Surface* rendered = NULL;
    if (font1 != NULL) {
        rendered = TTF_RenderUTF8_Blended(font1, label.getName().c_str(), fgcolor_blanc);
    }
    label.setSurface(rendered);
    label.setRectangle(cabinet::kPanel);
    screenElement = label;
}
