#ifndef PINVOLTA_SCREEN_H
#define PINVOLTA_SCREEN_H

// A named screen holding exactly one element, by value. Copying a screen copies
// its element, whose surface stays shared and is never freed by a screen.
// Fixed by app_i386.o, which calls these operations and copies this layout:
// its open references are pinned by tests/i386/interface.sh.

#include <string>

#include "ScreenElement.h"

class Screen {
public:
    explicit Screen(std::string name);

    std::string getName() const;
    void setName(std::string name);
    ScreenElement getScreenElement() const;
    void setScreenElement(ScreenElement element);

    // Replaces the element with a freshly rendered kLauncherLabel at the
    // panel's rectangle. Needs SDL_ttf started; with no font open the label
    // gets a null surface. The argument is not used.
    void createScreenElements(std::string text);

private:
    std::string name;
    ScreenElement screenElement;
};

#endif
