#include "video_driver.h"

#include <cstdlib>
#include <cstring>

#include <dirent.h>
#include <strings.h>
#include <unistd.h>

#include "sdl_implementation.h"

namespace cabinet {

namespace {

bool readWritable(const std::string& path) { return access(path.c_str(), R_OK | W_OK) == 0; }

// A DRM device node that SDL 2's kmsdrm driver can open.
bool kmsDevicePresent(const std::string& devRoot) {
    const std::string folder = devRoot + "/dri";
    DIR* dri = opendir(folder.c_str());
    if (dri == NULL) {
        return false;
    }
    bool found = false;
    while (struct dirent* entry = readdir(dri)) {
        if (std::strncmp(entry->d_name, "card", 4) == 0 && readWritable(folder + "/" + entry->d_name)) {
            found = true;
            break;
        }
    }
    closedir(dri);
    return found;
}

const struct {
    const char* name;
    const char* value;
} kSdlDefaults[] = {
    // SDL 2 under sdl12-compat would otherwise load Mesa (and LLVM) for an
    // OpenGL renderer to present a screen that is drawn once: a third of a
    // second and about 100 MiB. Only the two together keep it on the
    // software path.
    {"SDL_RENDER_DRIVER", "software"},
    {"SDL_FRAMEBUFFER_ACCELERATION", "0"},
    // Classic SDL would size its full-screen window from XFree86-VidMode's
    // mode, which a rotated X output does not turn (1280x800 for an 800x1280
    // screen), and centre the screen in it: the panel 240 pixels off its
    // place. The programs always take the desktop's own size, which is all
    // that SDL then knows of, so they lose nothing by it.
    {"SDL_VIDEO_X11_VIDMODE", "0"},
};

}  // namespace

bool userSet(const char* name) {
    const char* value = std::getenv(name);
    return value != NULL && value[0] != '\0';
}

void applySdlDefaults() {
    for (const auto& setting : kSdlDefaults) {
        setenv(setting.name, setting.value, 0);
    }
}

std::string videoDriverFor(bool (*sdl12Compat)(), const std::string& devRoot) {
    if (userSet("SDL_VIDEODRIVER")) {
        return std::getenv("SDL_VIDEODRIVER");  // the user's choice, whatever SDL makes of it
    }
    if (userSet("DISPLAY")) {
        return "x11";
    }
    if (sdl12Compat()) {
        return kmsDevicePresent(devRoot) ? "kmsdrm" : "";
    }
    return readWritable(devRoot + "/fb0") ? "fbcon" : "";
}

bool chooseVideoDriver(std::string& reason) {
    const std::string driver = videoDriverFor(onSdl12Compat, "/dev");
    if (driver.empty()) {
        reason = "no display: DISPLAY is not set and there is no console display device";
        return false;
    }
    setenv("SDL_VIDEODRIVER", driver.c_str(), 1);
    return true;
}

bool sdlUsesX11() {
    const char* driver = std::getenv("SDL_VIDEODRIVER");
    return driver != NULL && strcasecmp(driver, "x11") == 0;
}

}  // namespace cabinet
