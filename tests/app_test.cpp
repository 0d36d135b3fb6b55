// App against the real SDL on a private X server. SDL_Init, SDL_SetVideoMode,
// TTF_Init and SDL_PollEvent are wrapped at link time (-Wl,--wrap=...) so that
// a test can make start-up fail where it cannot fail for real, and watch the
// event loop poll. Every test runs in a process of its own.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "App.h"
#include "console_lines.h"
#include "exit_statuses.h"
#include "globalVars.h"
#include "screen_layout.h"

namespace {

struct Injection {
    bool failInit = false;
    bool failVideoMode = false;
    bool failTtf = false;
    // Push an Esc key-down once the queue has been found empty this often (0: never).
    int escAfterEmptyPolls = 0;
};
Injection inject;

struct Seen {
    int initCalls = 0;
    Uint32 initFlags = 0;
    std::vector<std::vector<int>> videoModes;  // width, height, bpp, flags
    int polls = 0;
    int emptyPolls = 0;
};
Seen seen;

SDL_Event keyEvent(Uint8 type, SDLKey sym, SDLMod mod = KMOD_NONE) {
    SDL_Event e = {};
    e.type = type;
    e.key.type = type;
    e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.sym = sym;
    e.key.keysym.mod = mod;
    return e;
}

void push(SDL_Event e) { ASSERT_EQ(SDL_PushEvent(&e), 0) << SDL_GetError(); }

}  // namespace

extern "C" {
int __real_SDL_Init(Uint32 flags);
SDL_Surface* __real_SDL_SetVideoMode(int width, int height, int bpp, Uint32 flags);
int __real_TTF_Init(void);
int __real_SDL_PollEvent(SDL_Event* e);

int __wrap_SDL_Init(Uint32 flags) {
    ++seen.initCalls;
    seen.initFlags = flags;
    if (inject.failInit) {
        SDL_SetError("injected SDL_Init failure");
        return -1;
    }
    return __real_SDL_Init(flags);
}

SDL_Surface* __wrap_SDL_SetVideoMode(int width, int height, int bpp, Uint32 flags) {
    seen.videoModes.push_back({width, height, bpp, static_cast<int>(flags)});
    return inject.failVideoMode ? NULL : __real_SDL_SetVideoMode(width, height, bpp, flags);
}

int __wrap_TTF_Init(void) {
    if (inject.failTtf) {
        SDL_SetError("injected TTF_Init failure");
        return -1;
    }
    return __real_TTF_Init();
}

int __wrap_SDL_PollEvent(SDL_Event* e) {
    ++seen.polls;
    int got = __real_SDL_PollEvent(e);
    if (!got && ++seen.emptyPolls == inject.escAfterEmptyPolls) {
        SDL_Event esc = keyEvent(SDL_KEYDOWN, SDLK_ESCAPE);
        SDL_PushEvent(&esc);
    }
    return got;
}
}

namespace {

const std::string kExitLine = std::string(cabinet::kExitKeyLine) + "\n";
// What loopGame writes as it draws: the screen's name, the panel's x.
const std::string kDrawnLines = std::string(cabinet::kScreenName) + "\n" + std::to_string(cabinet::kPanel.x) + "\n";
// The panel's last column and row.
const int kPanelRight = cabinet::kPanel.x + cabinet::kPanel.w - 1;
const int kPanelBottom = cabinet::kPanel.y + cabinet::kPanel.h - 1;

std::string times(int n, const std::string& text) {
    std::string out;
    for (int i = 0; i < n; ++i) out += text;
    return out;
}

Uint16 pixelAt(int x, int y) {
    SDL_LockSurface(screen);
    Uint16 value = static_cast<const Uint16*>(screen->pixels)[y * screen->pitch / 2 + x];
    SDL_UnlockSurface(screen);
    return value;
}

// Key events still in the queue (anything else SDL queued on its own is dropped).
int queuedKeyEvents() {
    int keys = 0;
    SDL_Event e;
    while (__real_SDL_PollEvent(&e)) {
        if (e.type == SDL_KEYDOWN || e.type == SDL_KEYUP) ++keys;
    }
    return keys;
}

class AppTest : public ::testing::Test {
protected:
    // Each case starts from the state of a new process, also when the cases
    // run one after another in one process (the binary started by hand):
    // finalitzarSDL leaves `screen` and `font1` holding what it released.
    void SetUp() override {
        inject = Injection();
        seen = Seen();
        sortir = 0;
        screen = NULL;
        font1 = NULL;
        color_fons_blau = 0;
        currentResWidth = 0;
        currentResHeight = 0;
        ASSERT_EQ(chdir(FONT_DIR), 0);
        ASSERT_NE(getenv("DISPLAY"), nullptr) << "run on an X server (tests/with_xvfb.sh)";
    }
};

TEST_F(AppTest, ConstructionSetsUpTheDesktopMode) {
    testing::internal::CaptureStdout();
    App app("new_app");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");

    EXPECT_EQ(seen.initFlags, static_cast<Uint32>(SDL_INIT_VIDEO | SDL_INIT_AUDIO));
    // The desktop's size (the test server is 1280x720), never the 1024x768 preset.
    ASSERT_EQ(seen.videoModes.size(), 1u);
    EXPECT_EQ(seen.videoModes[0], (std::vector<int>{1280, 720, 16, static_cast<int>(SDL_FULLSCREEN)}));
    EXPECT_EQ(currentResWidth, 1280);
    EXPECT_EQ(currentResHeight, 720);
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(screen->format->BitsPerPixel, 16);
    EXPECT_TRUE(screen->flags & SDL_FULLSCREEN);
    EXPECT_NE(font1, nullptr);
    EXPECT_EQ(color_fons_blau, SDL_MapRGB(screen->format, cabinet::kPanelColour.r, cabinet::kPanelColour.g, cabinet::kPanelColour.b));
    EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_DISABLE);
    // What the launcher never touches stays as it started.
    EXPECT_EQ(control_bucle_global, 0);
    EXPECT_EQ(srf_surface, nullptr);
    EXPECT_EQ(rect_rectangle.x | rect_rectangle.y | rect_rectangle.w | rect_rectangle.h, 0);

    EXPECT_EQ(app.getName(), "new_app");
    EXPECT_EQ(app.startUpStatus(), cabinet::kExitDone);

    app.finalitzarSDL();
    EXPECT_EQ(SDL_WasInit(SDL_INIT_EVERYTHING), 0u);
}

struct KeyCase {
    const char* what;
    Uint8 state;
    SDLKey sym;
    SDLMod mod;
    bool exits;
};

TEST_F(AppTest, HandleKeyActsOnPressedEscAndZeroOnly) {
    const KeyCase cases[] = {
        {"Esc", SDL_PRESSED, SDLK_ESCAPE, KMOD_NONE, true},
        {"0", SDL_PRESSED, SDLK_0, KMOD_NONE, true},
        {"Shift+Esc", SDL_PRESSED, SDLK_ESCAPE, KMOD_LSHIFT, true},
        {"Ctrl+0", SDL_PRESSED, SDLK_0, KMOD_RCTRL, true},
        {"Alt+Ctrl+Esc", SDL_PRESSED, SDLK_ESCAPE, SDLMod(KMOD_LALT | KMOD_LCTRL), true},
        {"0 with NumLock and CapsLock", SDL_PRESSED, SDLK_0, SDLMod(KMOD_NUM | KMOD_CAPS), true},
        {"Esc released", SDL_RELEASED, SDLK_ESCAPE, KMOD_NONE, false},
        {"0 released", SDL_RELEASED, SDLK_0, KMOD_NONE, false},
        {"keypad 0", SDL_PRESSED, SDLK_KP0, KMOD_NONE, false},
        {"keypad 0 with NumLock", SDL_PRESSED, SDLK_KP0, KMOD_NUM, false},
        {"1", SDL_PRESSED, SDLK_1, KMOD_NONE, false},
        {"9", SDL_PRESSED, SDLK_9, KMOD_NONE, false},
        {"q", SDL_PRESSED, SDLK_q, KMOD_NONE, false},
        {"Return", SDL_PRESSED, SDLK_RETURN, KMOD_NONE, false},
        {"Backspace", SDL_PRESSED, SDLK_BACKSPACE, KMOD_NONE, false},
    };
    App app("new_app");
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(c.what);
        sortir = 0;
        SDL_KeyboardEvent key = keyEvent(c.state == SDL_PRESSED ? SDL_KEYDOWN : SDL_KEYUP, c.sym, c.mod).key;
        key.keysym.unicode = 'x';
        key.keysym.scancode = 99;
        testing::internal::CaptureStdout();
        app.handleKey(key);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.exits ? kExitLine : std::string());
        EXPECT_EQ(sortir, c.exits ? 1 : 0);
        EXPECT_EQ(control_bucle_global, 0);
    }
    app.finalitzarSDL();
}

TEST_F(AppTest, LoopDrawsOnceThenDrainsTheQueueWritingEveryExitKey) {
    App app("new_app");
    push(keyEvent(SDL_KEYDOWN, SDLK_ESCAPE));
    push(keyEvent(SDL_KEYDOWN, SDLK_a));
    push(keyEvent(SDL_KEYUP, SDLK_ESCAPE));
    SDL_Event quit = {};
    quit.type = SDL_QUIT;
    push(quit);
    push(keyEvent(SDL_KEYDOWN, SDLK_0));
    push(keyEvent(SDL_KEYDOWN, SDLK_KP0));
    push(keyEvent(SDL_KEYDOWN, SDLK_0, KMOD_LCTRL));
    push(keyEvent(SDL_KEYDOWN, SDLK_b));

    testing::internal::CaptureStdout();
    app.loopGame();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), kDrawnLines + times(3, kExitLine));
    EXPECT_EQ(sortir, 1);
    EXPECT_EQ(queuedKeyEvents(), 0) << "loopGame returned with key events still queued";

    // Only the panel is blue; the label is white at its top left.
    const Uint16 blue = static_cast<Uint16>(color_fons_blau);
    const int x = cabinet::kPanel.x, y = cabinet::kPanel.y;
    for (const auto& at : std::vector<std::pair<int, int>>{
             {x, y}, {kPanelRight, kPanelBottom}, {x + 200, y + 140}, {x, kPanelBottom}}) {
        EXPECT_EQ(pixelAt(at.first, at.second), blue) << at.first << "," << at.second;
    }
    for (const auto& at : std::vector<std::pair<int, int>>{
             {x - 1, y}, {x, y - 1}, {kPanelRight + 1, 100}, {100, kPanelBottom + 1}, {1279, 719}}) {
        EXPECT_EQ(pixelAt(at.first, at.second), 0) << at.first << "," << at.second;
    }
    int white = 0;
    for (int row = y; row < y + 60; ++row) {
        for (int column = x; column <= kPanelRight; ++column) white += pixelAt(column, row) == 0xFFFF;
    }
    EXPECT_GT(white, 300);

    app.finalitzarSDL();
    EXPECT_EQ(SDL_WasInit(SDL_INIT_EVERYTHING), 0u);
}

TEST_F(AppTest, LoopKeepsPollingAnEmptyQueueUntilAnExitKey) {
    App app("new_app");
    SDL_Event quit = {};
    quit.type = SDL_QUIT;
    push(quit);
    push(keyEvent(SDL_KEYUP, SDLK_ESCAPE));
    push(keyEvent(SDL_KEYDOWN, SDLK_KP0));
    inject.escAfterEmptyPolls = 500;

    testing::internal::CaptureStdout();
    app.loopGame();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), kDrawnLines + kExitLine);
    EXPECT_EQ(seen.emptyPolls, 501) << "the loop ended other than at the first empty poll after Esc";
    app.finalitzarSDL();
}

TEST_F(AppTest, LoopWithTheFlagAlreadySetStillTakesEveryQueuedEvent) {
    App app("new_app");
    sortir = 1;
    push(keyEvent(SDL_KEYDOWN, SDLK_a));
    push(keyEvent(SDL_KEYDOWN, SDLK_b));
    push(keyEvent(SDL_KEYDOWN, SDLK_0));
    testing::internal::CaptureStdout();
    app.loopGame();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), kDrawnLines + kExitLine);
    EXPECT_EQ(queuedKeyEvents(), 0);
    app.finalitzarSDL();
}

struct StartFailure {
    const char* name;
    Injection inject;
    const char* output;
    size_t videoModes;
};

void PrintTo(const StartFailure& c, std::ostream* os) { *os << c.name; }

class AppStartFailure : public AppTest, public ::testing::WithParamInterface<StartFailure> {};

// After each failure SDL is down, nothing is left to release, and the rest of
// the calling order returns without drawing, polling or releasing anything.
TEST_P(AppStartFailure, WritesItsLinesAndLeavesNothingToTouch) {
    const StartFailure& c = GetParam();
    inject = c.inject;
    testing::internal::CaptureStdout();
    App app("new_app");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.output);
    EXPECT_EQ(seen.videoModes.size(), c.videoModes);
    EXPECT_EQ(SDL_WasInit(SDL_INIT_EVERYTHING), 0u);
    EXPECT_EQ(screen, nullptr);
    EXPECT_EQ(font1, nullptr);
    EXPECT_EQ(color_fons_blau, 0u);
    EXPECT_EQ(app.startUpStatus(), cabinet::kExitStartFailed);

    testing::internal::CaptureStdout();
    app.loopGame();
    app.finalitzarSDL();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(seen.polls, 0);
    EXPECT_EQ(seen.initCalls, 1);
    EXPECT_EQ(SDL_WasInit(SDL_INIT_EVERYTHING), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Injected, AppStartFailure,
    ::testing::Values(
        StartFailure{"SdlInit", {true, false, false, 0},
                     "No s'ha pogut inicialitzar SDL: injected SDL_Init failure\nProblema en inicialitzar SDL\n", 0},
        StartFailure{"VideoMode", {false, true, false, 0}, "Problema en inicialitzar SDL\n", 1},
        StartFailure{"TtfInit", {false, false, true, 0},
                     "No s'ha pogut inicialitzar SDL_ttf: injected TTF_Init failure\nProblema en inicialitzar SDL\n", 1}),
    [](const ::testing::TestParamInfo<StartFailure>& info) { return std::string(info.param.name); });

// A missing font is no failure of SDL's start-up: SDL runs and the label has
// no surface. The constructor says why, with the reason SDL_ttf gave as the
// font failed to open, and the start-up ends as the font's; the panel can
// still be drawn bare, and the shutdown does not close a font that never
// opened.
TEST_F(AppTest, MissingFontStartsWithoutAFontAndShutsDownCleanly) {
    char dir[] = "/tmp/pinvolta-nofont.XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    ASSERT_EQ(chdir(dir), 0);
    testing::internal::CaptureStdout();
    App app("new_app");
    const std::string said = testing::internal::GetCapturedStdout();
    rmdir(dir);
    char line[256];
    snprintf(line, sizeof line, cabinet::kFontFailedFormat, cabinet::kFontPath, "Couldn't open");
    const std::string begun(line, strlen(line) - 1);  // the reason goes on after SDL_ttf's words
    EXPECT_EQ(said.rfind(begun, 0), 0u) << said;
    EXPECT_NE(screen, nullptr);
    EXPECT_EQ(font1, nullptr);
    EXPECT_NE(SDL_WasInit(SDL_INIT_VIDEO), 0u);
    EXPECT_EQ(app.startUpStatus(), cabinet::kExitFontUnusable);

    // Drawn without a label: the panel alone.
    push(keyEvent(SDL_KEYDOWN, SDLK_ESCAPE));
    testing::internal::CaptureStdout();
    app.loopGame();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), kDrawnLines + kExitLine);
    EXPECT_EQ(pixelAt(20, 20), static_cast<Uint16>(color_fons_blau));
    app.finalitzarSDL();
    EXPECT_EQ(SDL_WasInit(SDL_INIT_EVERYTHING), 0u);
}

}  // namespace
