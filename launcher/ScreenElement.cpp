/*
 * Stores and returns an element's values as given, without checking, drawing or freeing anything.
 */
#include "ScreenElement.h"

#include <utility>

ScreenElement::ScreenElement(std::string name) : name(std::move(name)) {}

std::string ScreenElement::getName() const { return name; }

void ScreenElement::setName(std::string name) { this->name = std::move(name); }

SDL_Surface* ScreenElement::getSurface() const { return surface; }

// Overwrites the previous pointer without freeing it, since copies of the element may share it.
void ScreenElement::setSurface(SDL_Surface* surface) { this->surface = surface; }

SDL_Rect ScreenElement::getRectangle() const { return rectangle; }

void ScreenElement::setRectangle(SDL_Rect rectangle) { this->rectangle = rectangle; }
