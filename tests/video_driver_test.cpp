// The video driver a cabinet program hands SDL, as a table: the environment,
// the SDL 1.2 loaded and the display devices under a fake /dev are the inputs,
// so that the console branches (kmsdrm, fbcon) run where the tests have no
// such device. Every case runs in a process of its own.

#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "display/video_driver.h"

namespace {

bool classic() { return false; }
bool compat() { return true; }
// Where an X display is named, the kind of SDL 1.2 must not matter (nor be
// asked: asking is what a driver choice of its own would need).
bool notToBeAsked() {
    ADD_FAILURE() << "the SDL 1.2 kind was asked for";
    return false;
}

struct DriverCase {
    const char* what;
    const char* videoDriver;  // SDL_VIDEODRIVER, null for unset
    const char* display;      // DISPLAY, null for unset
    bool (*sdl12Compat)();
    // Device nodes under the fake /dev: "dri/card0" a file, "!dri/card0" a
    // name that cannot be opened (a link to nothing).
    std::vector<const char*> devices;
    const char* driver;
};

// gtest names a case by its row.
void PrintTo(const DriverCase& c, std::ostream* os) { *os << c.what; }

const DriverCase kCases[] = {
    {"the user's driver wins over a display", "fbcon", ":0", notToBeAsked, {"dri/card0"}, "fbcon"},
    {"the user's driver wins over no display", "dummy", nullptr, notToBeAsked, {}, "dummy"},
    {"an X display", nullptr, ":0", notToBeAsked, {"dri/card0", "fb0"}, "x11"},
    {"an empty SDL_VIDEODRIVER is unset", "", ":1", notToBeAsked, {}, "x11"},
    {"an empty DISPLAY is unset", nullptr, "", classic, {"fb0"}, "fbcon"},
    {"sdl12-compat on a DRM card", nullptr, nullptr, compat, {"dri/card0"}, "kmsdrm"},
    {"sdl12-compat on a later card", nullptr, nullptr, compat, {"dri/renderD128", "dri/card1"}, "kmsdrm"},
    {"sdl12-compat: a render node is no card", nullptr, nullptr, compat, {"dri/renderD128"}, ""},
    {"sdl12-compat: a card it cannot open", nullptr, nullptr, compat, {"!dri/card0"}, ""},
    {"sdl12-compat does not take the framebuffer", nullptr, nullptr, compat, {"fb0"}, ""},
    {"classic SDL on the framebuffer", nullptr, nullptr, classic, {"fb0"}, "fbcon"},
    {"classic SDL: a framebuffer it cannot open", nullptr, nullptr, classic, {"!fb0"}, ""},
    {"classic SDL does not take a DRM card", nullptr, nullptr, classic, {"dri/card0"}, ""},
    {"nothing at all", nullptr, nullptr, classic, {}, ""},
};

void setOrUnset(const char* name, const char* value) {
    if (value == nullptr) {
        unsetenv(name);
    } else {
        setenv(name, value, 1);
    }
}

class VideoDriver : public ::testing::TestWithParam<DriverCase> {
protected:
    void SetUp() override {
        char dir[] = "/tmp/video-driver-test.XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        devRoot = dir;
        ASSERT_EQ(mkdir((devRoot + "/dri").c_str(), 0755), 0);
    }
    void TearDown() override { ASSERT_EQ(system(("rm -rf " + devRoot).c_str()), 0); }

    void makeDevices(const std::vector<const char*>& devices) {
        for (std::string device : devices) {
            if (device[0] == '!') {
                ASSERT_EQ(symlink("/nonexistent", (devRoot + "/" + device.substr(1)).c_str()), 0);
            } else {
                FILE* node = fopen((devRoot + "/" + device).c_str(), "w");
                ASSERT_NE(node, nullptr);
                fclose(node);
            }
        }
    }
    std::string devRoot;
};

TEST_P(VideoDriver, ChosenFromTheEnvironmentAndTheDevices) {
    const DriverCase& c = GetParam();
    makeDevices(c.devices);
    setOrUnset("SDL_VIDEODRIVER", c.videoDriver);
    setOrUnset("DISPLAY", c.display);
    EXPECT_EQ(cabinet::videoDriverFor(c.sdl12Compat, devRoot), c.driver);
}

INSTANTIATE_TEST_SUITE_P(Table, VideoDriver, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<DriverCase>& info) {
                             std::string name;
                             for (const char* c = info.param.what; *c != '\0'; ++c) {
                                 name += isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                             }
                             return name;
                         });

// The driver found is handed to SDL; with none, the reason names the display.
TEST(ChooseVideoDriver, SetsTheDriverOrSaysWhyThereIsNone) {
    unsetenv("SDL_VIDEODRIVER");
    setenv("DISPLAY", ":0", 1);
    std::string reason;
    ASSERT_TRUE(cabinet::chooseVideoDriver(reason));
    EXPECT_STREQ(getenv("SDL_VIDEODRIVER"), "x11");
    EXPECT_TRUE(cabinet::sdlUsesX11());

    setenv("SDL_VIDEODRIVER", "X11", 1);
    EXPECT_TRUE(cabinet::sdlUsesX11()) << "SDL reads driver names in any case";
    setenv("SDL_VIDEODRIVER", "fbcon", 1);
    EXPECT_FALSE(cabinet::sdlUsesX11());

    // No display on this machine's /dev is the test machine's case only where
    // it has no console device the program could take; the table above covers
    // the devices, this the reason.
    unsetenv("SDL_VIDEODRIVER");
    unsetenv("DISPLAY");
    if (access("/dev/fb0", F_OK) == 0 || access("/dev/dri", F_OK) == 0) {
        GTEST_SKIP() << "this machine has a console display device";
    }
    EXPECT_FALSE(cabinet::chooseVideoDriver(reason));
    EXPECT_NE(reason.find("DISPLAY"), std::string::npos) << reason;
    EXPECT_EQ(getenv("SDL_VIDEODRIVER"), nullptr);
}

// The defaults go only where the user has set nothing.
TEST(SdlDefaults, SetWhereUnsetAndTheUsersKept) {
    unsetenv("SDL_RENDER_DRIVER");
    unsetenv("SDL_VIDEO_X11_VIDMODE");
    setenv("SDL_FRAMEBUFFER_ACCELERATION", "1", 1);
    cabinet::applySdlDefaults();
    EXPECT_STREQ(getenv("SDL_RENDER_DRIVER"), "software");
    EXPECT_STREQ(getenv("SDL_VIDEO_X11_VIDMODE"), "0");
    EXPECT_STREQ(getenv("SDL_FRAMEBUFFER_ACCELERATION"), "1");
}

}  // namespace
