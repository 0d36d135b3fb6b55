// A Screen unit that completes the i386 modules: its createScreenElements
// needs neither SDL nor a font, because the i386 App builds its screen before
// it starts SDL. The element gets a name and a rectangle and no surface, since
// that App renders the name itself. It writes what it finds of the display
// state when asked to build, which tells the tests when the App asked.

#include "Screen.h"

#include <cstdio>
#include <utility>

#include "TestScreen.h"
#include "globalVars.h"
#include "screen_layout.h"

std::string elementName = cabinet::kLauncherLabel;

Screen::Screen(std::string name) : screenElement("") { this->name = std::move(name); }

std::string Screen::getName() const { return name; }

void Screen::setName(std::string name) { this->name = std::move(name); }

ScreenElement Screen::getScreenElement() const { return screenElement; }

void Screen::setScreenElement(ScreenElement element) { screenElement = element; }

void Screen::createScreenElements(std::string text) {
    printf("createScreenElements(%s): screen %s, font1 %s, %dx%d\n", text.c_str(),
           screen != NULL ? "set" : "null", font1 != NULL ? "set" : "null", currentResWidth,
           currentResHeight);
    ScreenElement label("");
    label.setName(elementName);
    label.setRectangle(cabinet::kPanel);
    screenElement = label;
}
