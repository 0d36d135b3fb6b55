// The label that createScreenElements renders with the shared font. (The model's
// copies are the compiler's own, which the i386 interface test pins.)

#include <gtest/gtest.h>

#include <string>
#include <unistd.h>

#include "Screen.h"
#include "ScreenElement.h"
#include "globalVars.h"
#include "screen_layout.h"

namespace {

bool sameRect(const SDL_Rect& a, const SDL_Rect& b) {
    return a.x == b.x && a.y == b.y && a.w == b.w && a.h == b.h;
}

// A stand-in whose address serves as a surface the model must only pass along.
SDL_Surface fakeA;

// createScreenElements needs SDL_ttf and the font the launcher ships.
class Label : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(chdir(FONT_DIR), 0);
        ASSERT_EQ(TTF_Init(), 0) << TTF_GetError();
        font1 = TTF_OpenFont(cabinet::kFontPath, cabinet::kFontSize);
        ASSERT_NE(font1, nullptr) << TTF_GetError();
        ASSERT_EQ(TTF_SizeUTF8(font1, cabinet::kLauncherLabel, &labelW, &labelH), 0);
    }

    // The label element, whatever screen and text it was made from.
    void expectLabel(const Screen& made) {
        ScreenElement label = made.getScreenElement();
        EXPECT_EQ(label.getName(), cabinet::kLauncherLabel);
        EXPECT_TRUE(sameRect(label.getRectangle(), cabinet::kPanel));
        ASSERT_NE(label.getSurface(), nullptr);
        EXPECT_EQ(label.getSurface()->w, labelW);
        EXPECT_EQ(label.getSurface()->h, labelH);
    }

    int labelW = 0;
    int labelH = 0;
};

TEST_F(Label, ArgumentIsIgnoredAndEveryCallRendersAnew) {
    const std::string texts[] = {"new_game", "", "Choose Game", "anything at all"};
    SDL_Surface* previous = nullptr;
    Screen made("new_game");
    for (const std::string& text : texts) {
        SCOPED_TRACE("createScreenElements(\"" + text + "\")");
        made.createScreenElements(text);
        expectLabel(made);
        EXPECT_EQ(made.getName(), "new_game");
        SDL_Surface* current = made.getScreenElement().getSurface();
        EXPECT_NE(current, previous);
        if (previous != nullptr) {
            // The replaced surface was not freed (the sanitized build would
            // catch a use after free here).
            EXPECT_EQ(previous->w, labelW);
        }
        previous = current;
    }
}

TEST_F(Label, RendersWhiteText) {
    Screen made("");
    made.createScreenElements("");
    SDL_Surface* surface = made.getScreenElement().getSurface();
    ASSERT_NE(surface, nullptr);
    // A blended render is 32-bit with alpha: the text is where alpha is set,
    // and every pixel is white in colour.
    ASSERT_EQ(surface->format->BytesPerPixel, 4);
    int opaque = 0;
    for (int y = 0; y < surface->h; ++y) {
        const Uint32* row = reinterpret_cast<const Uint32*>(static_cast<const Uint8*>(surface->pixels) + y * surface->pitch);
        for (int x = 0; x < surface->w; ++x) {
            Uint8 r, g, b, a;
            SDL_GetRGBA(row[x], surface->format, &r, &g, &b, &a);
            if (a > 200) {
                ++opaque;
                ASSERT_EQ(r, 255);
                ASSERT_EQ(g, 255);
                ASSERT_EQ(b, 255);
            }
        }
    }
    EXPECT_GT(opaque, 500);
}

TEST_F(Label, NoFontLeavesTheLabelWithoutSurface) {
    TTF_CloseFont(font1);
    font1 = NULL;
    Screen made("new_game");
    ScreenElement before("old");
    before.setSurface(&fakeA);
    made.setScreenElement(before);
    made.createScreenElements("new_game");
    ScreenElement label = made.getScreenElement();
    EXPECT_EQ(label.getName(), cabinet::kLauncherLabel);
    EXPECT_EQ(label.getSurface(), nullptr);
    EXPECT_TRUE(sameRect(label.getRectangle(), cabinet::kPanel));
}

}  // namespace
