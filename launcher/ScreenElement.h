#ifndef PINVOLTA_SCREENELEMENT_H
#define PINVOLTA_SCREENELEMENT_H

// One drawable item of a screen: a name, the surface that pictures it and the
// area of the display that belongs to it. The element borrows its surface:
// copies share the pointer and nothing here ever frees it. The surface may be
// null (nothing rendered, or the render failed).
// Fixed by screenelement_i386.o (this class as built for i386) and app_i386.o,
// which copies this layout: both are pinned by tests/i386/interface.sh.

#include <string>

#include <SDL_video.h>

class ScreenElement {
public:
    explicit ScreenElement(std::string name);

    std::string getName() const;
    void setName(std::string name);
    SDL_Surface* getSurface() const;
    void setSurface(SDL_Surface* surface);
    SDL_Rect getRectangle() const;
    void setRectangle(SDL_Rect rectangle);

private:
    std::string name;
    SDL_Surface* surface = NULL;
    SDL_Rect rectangle = {0, 0, 0, 0};
};

#endif
