/* sdl_version [LIBRARY]: loads an SDL 1.2 library (by default the
 * libSDL-1.2.so.0 that the dynamic loader finds) and prints the version it
 * reports and the file it was loaded from: "1.2.15 /usr/lib/.../libSDL-1.2.so.0".
 * Run at configure time, so that the tests follow the SDL 1.2 that is really
 * installed rather than what a package name suggests. */
#include <dlfcn.h>

#include <cstdio>

// SDL 1.2's SDL_version, which every implementation keeps.
struct version {
    unsigned char major, minor, patch;
};

int main(int argc, char** argv) {
    const char* name = argc > 1 ? argv[1] : "libSDL-1.2.so.0";
    void* lib = dlopen(name, RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
        std::fprintf(stderr, "cannot load %s: %s\n", name, dlerror());
        return 1;
    }
    auto linked = reinterpret_cast<const version* (*)()>(dlsym(lib, "SDL_Linked_Version"));
    Dl_info where;
    if (!linked || !dladdr(reinterpret_cast<void*>(linked), &where)) {
        std::fprintf(stderr, "%s has no SDL_Linked_Version\n", name);
        return 1;
    }
    const version* v = linked();
    std::printf("%u.%u.%u %s\n", v->major, v->minor, v->patch, where.dli_fname);
    return 0;
}
