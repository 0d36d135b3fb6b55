// Drives the i386 App the way the launcher's main drives its own: construct,
// loop, shut down, then the farewell. Before it, it writes the two exit flags, which
// tell which of them the App set.
// Modes (first argument): sortir-first sets `sortir` before the loop, which
// must not end this App's loop by itself; empty-label names the element "",
// which renders to no surface.

#include <cstdlib>
#include <iostream>
#include <string>

#include "App.h"
#include "TestScreen.h"
#include "console_lines.h"
#include "globalVars.h"

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode != "" && mode != "sortir-first" && mode != "empty-label") {
        std::cerr << "usage: " << argv[0] << " [sortir-first|empty-label]" << std::endl;
        return 2;
    }
    if (mode == "empty-label") {
        elementName = "";
    }
    system("clear");
    App app("new_app");
    if (mode == "sortir-first") {
        sortir = 1;
    }
    app.loopGame();
    app.finalitzarSDL();
    std::cout << "sortir " << sortir << ", control_bucle_global " << control_bucle_global << std::endl;
    std::cout << cabinet::kFarewellLine << std::endl;
    return 0;
}
