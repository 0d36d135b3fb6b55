// What the preloaded reporter tells the harness: records of two long longs,
// {what, value}, written whole to the pipe (atomic, being under PIPE_BUF).
#pragma once

enum BenchReport : long long {
    BENCH_EXEC = 1,               // the CLOCK_MONOTONIC time of exec, in ns (from the harness's child)
    BENCH_PANEL_SHOWN = 2,        // the CLOCK_MONOTONIC time of the update that shows the panel
    BENCH_IN_SET_VIDEO_MODE = 3,  // ns spent in SDL_SetVideoMode
    BENCH_IN_SDL_QUIT = 4,        // ns spent in SDL_Quit
};
