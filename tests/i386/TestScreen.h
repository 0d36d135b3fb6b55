#ifndef PINVOLTA_TESTS_I386_TESTSCREEN_H
#define PINVOLTA_TESTS_I386_TESTSCREEN_H

#include <string>

// The name that createScreenElements gives the element, which the i386 App
// renders as the label: "Choose Game" unless a driver mode changes it first.
extern std::string elementName;

#endif
