/* Preloaded into a measured program: at its first SDL_UpdateRect, once the
 * picture is on the display, it writes the CLOCK_MONOTONIC time to the file
 * descriptor in BENCH_FD and queues an Esc key-down, so that the program ends
 * as soon as its screen is shown. */
#include <SDL.h>
#include <dlfcn.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

extern "C" void SDL_UpdateRect(SDL_Surface* surface, Sint32 x, Sint32 y, Uint32 w, Uint32 h);

void SDL_UpdateRect(SDL_Surface* surface, Sint32 x, Sint32 y, Uint32 w, Uint32 h) {
    static int done;
    using UpdateRect = void (*)(SDL_Surface*, Sint32, Sint32, Uint32, Uint32);
    UpdateRect real = reinterpret_cast<UpdateRect>(dlsym(RTLD_NEXT, "SDL_UpdateRect"));
    real(surface, x, y, w, h);
    if (done++) return;
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    const char* fd = getenv("BENCH_FD");
    if (fd != NULL) {
        long long ns = static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
        if (write(atoi(fd), &ns, sizeof ns) != sizeof ns) abort();
    }
    SDL_Event esc;
    SDL_memset(&esc, 0, sizeof esc);
    esc.type = SDL_KEYDOWN;
    esc.key.type = SDL_KEYDOWN;
    esc.key.state = SDL_PRESSED;
    esc.key.keysym.sym = SDLK_ESCAPE;
    // Looked up rather than linked, so that the processes the program starts
    // (the launcher's "clear") do not load SDL along with this probe.
    using PushEvent = int (*)(SDL_Event*);
    reinterpret_cast<PushEvent>(dlsym(RTLD_DEFAULT, "SDL_PushEvent"))(&esc);
}
