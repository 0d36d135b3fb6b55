// keymap-cache: xkbcomp for the X boot's X server, with the keymaps it
// compiles kept between its starts. The X unit binds this program over
// xkbcomp for its own X alone, and xkbcomp itself at kRealXkbcomp; Xorg runs
// it as it runs xkbcomp, the keymap's source on standard input and the
// compiled keymap's path last, and reads that file once it has ended.
//
// A compile that the unit's cache folder (CACHE_DIRECTORY) holds is copied
// from there; any other is xkbcomp's, and kept there for the next start.
// Whatever keeps the cache from answering (no cache folder, one that cannot
// be written, an entry cut short, a command line other than the X server's)
// leaves the compile to xkbcomp, as without the cache. Each start says on
// standard error, the X server's, which of them it was.

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "keymap_cache.h"

extern char** environ;

namespace {

// Where the X unit binds the real xkbcomp (packaging/CMakeLists.txt names it
// for the unit as well).
const char kRealXkbcomp[] = PINVOLTA_REAL_XKBCOMP;
// xkbcomp's keymap data where its command line names none (-R).
const char kDefaultData[] = "/usr/share/X11/xkb";

// One line on standard error, which the X server hands on to its own.
__attribute__((format(printf, 1, 2))) void say(const char* format, ...) {
    char line[2 * PATH_MAX];
    va_list values;
    va_start(values, format);
    std::vsnprintf(line, sizeof line, format, values);
    va_end(values);
    std::fprintf(stderr, "pinvolta: %s\n", line);
}

// Whether ARGUMENTS (argv less its first) are a compile as the X server asks
// for one: its own options, the source on standard input ("-") and the
// output's path last. Anything else (a source file, include folders) may
// read what the key does not hold.
bool isServerCompile(const std::vector<std::string>& arguments) {
    if (arguments.size() < 2 || arguments.back().empty() || arguments.back()[0] == '-') return false;
    bool fromInput = false;
    for (size_t at = 0; at + 1 < arguments.size(); ++at) {
        const std::string& argument = arguments[at];
        if (argument == "-") {
            if (fromInput) return false;
            fromInput = true;
        } else if (argument == "-w" || argument == "-em1" || argument == "-emp" || argument == "-eml") {
            if (at + 2 >= arguments.size()) return false;
            ++at;  // its value
        } else if (argument != "-xkm" && argument.compare(0, 2, "-R") != 0) {
            return false;
        }
    }
    return fromInput;
}

std::string dataFolder(const std::vector<std::string>& arguments) {
    for (size_t at = 0; at + 1 < arguments.size(); ++at) {
        if (arguments[at].size() > 2 && arguments[at].compare(0, 2, "-R") == 0) return arguments[at].substr(2);
    }
    return kDefaultData;
}

// The xkbcomp that this program runs: only a program of root's that nobody
// else may change, so that the path in the unit's own /tmp is never one that
// somebody else put there.
bool trusted(const char* path) {
    struct stat status;
    if (stat(path, &status) != 0) {
        say("no xkbcomp at %s: %s", path, std::strerror(errno));
        return false;
    }
    if (!S_ISREG(status.st_mode) || status.st_uid != 0 || (status.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        say("%s is not root's xkbcomp; not run", path);
        return false;
    }
    return true;
}

bool writeOutput(const std::string& path, const std::string& keymap) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    int failed = keymap::writeAll(fd, keymap);
    return close(fd) == 0 && failed == 0;
}

// xkbcomp run with ARGV, INPUT on its standard input: its exit status, as a
// shell gives it.
int compile(char** argv, const std::string& input) {
    int pipeEnds[2];
    if (pipe2(pipeEnds, O_CLOEXEC) != 0) {
        say("cannot run xkbcomp: %s", std::strerror(errno));
        return 1;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[0], 0);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    pid_t child;
    int failed = posix_spawn(&child, kRealXkbcomp, &actions, &attributes, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    close(pipeEnds[0]);
    if (failed != 0) {
        close(pipeEnds[1]);
        say("cannot run %s: %s", kRealXkbcomp, std::strerror(failed));
        return 1;
    }
    // An xkbcomp that ends before it has read it all says why itself.
    keymap::writeAll(pipeEnds[1], input);
    close(pipeEnds[1]);
    int status;
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) return 1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace

int main(int argc, char** argv) {
    // A reader of the X server's messages that goes away costs the lines.
    signal(SIGPIPE, SIG_IGN);
    if (!trusted(kRealXkbcomp)) return 1;
    std::vector<std::string> arguments(argv + 1, argv + argc);
    const char* folderVariable = std::getenv("CACHE_DIRECTORY");
    // systemd names every cache folder of the unit there, ':' between them.
    std::string folder = folderVariable ? std::string(folderVariable).substr(0, std::strcspn(folderVariable, ":")) : "";
    if (folder.empty() || !isServerCompile(arguments)) {
        execv(kRealXkbcomp, argv);
        say("cannot run %s: %s", kRealXkbcomp, std::strerror(errno));
        return 1;
    }

    std::string input;
    if (int failed = keymap::readAll(0, input)) {
        say("cannot read the keymap to compile: %s", std::strerror(failed));
        return 1;
    }
    const std::string output = arguments.back();
    arguments.pop_back();
    const std::string key =
        keymap::compileKey(arguments, input, keymap::identity(kRealXkbcomp, dataFolder(arguments)));
    const std::string entry = keymap::entryPath(folder, key);
    std::string compiled;
    if (keymap::findEntry(entry, key, compiled)) {
        if (writeOutput(output, compiled)) {
            say("keymap from the cache, %s", entry.c_str());
            return 0;
        }
        // xkbcomp meets the same output and says what is wrong with it.
    } else if (access(entry.c_str(), F_OK) == 0) {
        say("the cached keymap %s is cut short or not this compile's; compiling it again", entry.c_str());
    }

    int status = compile(argv, input);
    if (status != 0) return status;
    int failed = keymap::readFile(output, compiled);
    if (failed == 0) failed = keymap::keepEntry(entry, key, compiled);
    if (failed == 0) {
        say("keymap compiled by xkbcomp, kept for the next start in %s", entry.c_str());
    } else {
        say("keymap compiled by xkbcomp, not kept in %s: %s", entry.c_str(), std::strerror(failed));
    }
    return 0;
}
