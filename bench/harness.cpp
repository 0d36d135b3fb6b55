// Runs two commands alternately and prints their medians side by side with the
// ratio first / second. Each command runs RUNS times ended by an Esc key press
// and RUNS times by SIGTERM, each as soon as it shows the panel: the key is
// pressed on the X server through XTest, as a keyboard would, on the display
// that the command's environment names. The figures: exec to the panel shown,
// Esc or SIGTERM to exit, the time in SDL_SetVideoMode and in SDL_Quit (from
// the preloaded reporter, bench/preload.cpp), the CPU time and the peak
// resident memory (of the command and the children it waited for).
// Usage: bench_harness RUNS DIR PRELOAD RESULTS TAG NAME_A 'CMD_A' NAME_B 'CMD_B'
// A command's words are separated by '|', and leading words NAME=VALUE are set
// in its environment only, so that the two can run on different SDL libraries
// or settings in the same run; DIR is the working folder. Each median is also
// appended to RESULTS as "TAG METRIC A B", tab-separated.

#include "report.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// Above the descriptors that the session's script uses itself (4 to 6).
const int kReportFd = 99;
const int kShowLimitMs = 30000;
const int kExitLimitMs = 30000;

enum class Stop { key, term };

struct Sample {
    double panelMs = NAN;
    double keyExitMs = NAN;
    double termExitMs = NAN;
    double setVideoModeMs = NAN;
    double sdlQuitMs = NAN;
    double cpuMs = NAN;
    double peakRssMib = NAN;
};

struct Command {
    std::vector<std::string> environment;  // NAME=VALUE
    std::vector<std::string> argv;
    std::string display;                   // where its keys are pressed
};

long long nowNs() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec;
}

[[noreturn]] void failed(const std::string& what) {
    fprintf(stderr, "bench_harness: %s\n", what.c_str());
    exit(1);
}

Command parse(const std::string& line) {
    Command command;
    const char* display = getenv("DISPLAY");
    command.display = display ? display : "";
    size_t start = 0;
    for (;;) {
        size_t bar = line.find('|', start);
        std::string word = line.substr(start, bar - start);
        size_t equals = word.find('=');
        if (command.argv.empty() && equals != std::string::npos && equals > 0) {
            command.environment.push_back(word);
            if (word.compare(0, equals, "DISPLAY") == 0) command.display = word.substr(equals + 1);
        } else {
            command.argv.push_back(word);
        }
        if (bar == std::string::npos) break;
        start = bar + 1;
    }
    if (command.argv.empty()) failed("no program in '" + line + "'");
    return command;
}

// Reads one record, waiting at most limitMs (-1: not at all, if none is there).
bool readRecord(int fd, int limitMs, long long record[2]) {
    pollfd ready = {fd, POLLIN, 0};
    if (poll(&ready, 1, limitMs < 0 ? 0 : limitMs) <= 0) return false;
    return read(fd, record, sizeof(long long) * 2) == sizeof(long long) * 2;
}

void note(Sample& sample, long long execNs, const long long record[2]) {
    switch (record[0]) {
        case BENCH_PANEL_SHOWN: sample.panelMs = (record[1] - execNs) / 1e6; break;
        case BENCH_IN_SET_VIDEO_MODE: sample.setVideoModeMs = record[1] / 1e6; break;
        case BENCH_IN_SDL_QUIT: sample.sdlQuitMs = record[1] / 1e6; break;
    }
}

void pressEscape(const std::string& display) {
    Display* x = XOpenDisplay(display.c_str());
    if (x == nullptr) failed("cannot open the display " + display + " to press Esc");
    KeyCode escape = XKeysymToKeycode(x, XK_Escape);
    XTestFakeKeyEvent(x, escape, True, CurrentTime);
    XTestFakeKeyEvent(x, escape, False, CurrentTime);
    XSync(x, False);
    XCloseDisplay(x);
}

// Waits at most limitMs for the child to end (SIGCHLD is blocked, to be taken here).
bool waitChild(pid_t child, int limitMs, int* status, rusage* usage) {
    sigset_t chld;
    sigemptyset(&chld);
    sigaddset(&chld, SIGCHLD);
    long long deadline = nowNs() + limitMs * 1000000LL;
    for (;;) {
        pid_t ended = wait4(child, status, WNOHANG, usage);
        if (ended == child) return true;
        long long left = deadline - nowNs();
        if (ended < 0 || left <= 0) return false;
        timespec wait = {static_cast<time_t>(left / 1000000000LL), static_cast<long>(left % 1000000000LL)};
        sigtimedwait(&chld, nullptr, &wait);
    }
}

// A run that went wrong is stopped as a service stop would, then killed with
// what it started in its process group.
[[noreturn]] void abandon(pid_t child, const std::string& what) {
    int status;
    rusage usage;
    kill(child, SIGTERM);
    if (!waitChild(child, 10000, &status, &usage)) {
        kill(-child, SIGKILL);
        waitpid(child, nullptr, 0);
    }
    failed(what);
}

Sample measure(const std::string& dir, const std::string& preload, const Command& command, Stop stop) {
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0) failed("pipe failed");
    pid_t child = fork();
    if (child < 0) failed("fork failed");
    if (child == 0) {
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        setpgid(0, 0);
        if (chdir(dir.c_str()) != 0 || dup2(pipeFds[1], kReportFd) != kReportFd) _exit(126);
        setenv("BENCH_FD", std::to_string(kReportFd).c_str(), 1);
        setenv("LD_PRELOAD", preload.c_str(), 1);
        for (const std::string& word : command.environment) putenv(const_cast<char*>(word.c_str()));
        int devnull = open("/dev/null", O_WRONLY);
        dup2(devnull, STDOUT_FILENO);
        dup2(devnull, STDERR_FILENO);
        std::vector<char*> argv;
        for (const std::string& word : command.argv) argv.push_back(const_cast<char*>(word.c_str()));
        argv.push_back(nullptr);
        long long record[2] = {BENCH_EXEC, nowNs()};
        if (write(kReportFd, record, sizeof record) != sizeof record) _exit(126);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(pipeFds[1]);
    int fd = pipeFds[0];
    Sample sample;
    long long record[2], execNs = 0;
    if (readRecord(fd, kShowLimitMs, record) && record[0] == BENCH_EXEC) execNs = record[1];
    while (execNs != 0 && std::isnan(sample.panelMs) && readRecord(fd, kShowLimitMs, record)) note(sample, execNs, record);
    std::string name = command.argv[0];
    if (std::isnan(sample.panelMs))
        abandon(child, name + ": no panel shown within " + std::to_string(kShowLimitMs / 1000) + " s");
    long long stopNs = nowNs();
    if (stop == Stop::key) {
        pressEscape(command.display);
    } else {
        kill(child, SIGTERM);
    }
    int status = 0;
    rusage usage;
    if (!waitChild(child, kExitLimitMs, &status, &usage))
        abandon(child, name + ": still running " + std::to_string(kExitLimitMs / 1000) + " s after " +
                           (stop == Stop::key ? "Esc" : "SIGTERM"));
    double exitMs = (nowNs() - stopNs) / 1e6;
    while (readRecord(fd, -1, record)) note(sample, execNs, record);
    close(fd);
    // Esc ends a run with 0; SIGTERM with whatever status the command gives it.
    bool ended = stop == Stop::key ? WIFEXITED(status) && WEXITSTATUS(status) == 0
                                   : WIFEXITED(status) || (WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
    if (!ended)
        failed(name + ": ended with status " + std::to_string(status) + " after " + (stop == Stop::key ? "Esc" : "SIGTERM"));
    (stop == Stop::key ? sample.keyExitMs : sample.termExitMs) = exitMs;
    sample.cpuMs = (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
                   (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
    sample.peakRssMib = usage.ru_maxrss / 1024.0;
    return sample;
}

double median(const std::vector<Sample>& samples, double Sample::*field) {
    std::vector<double> values;
    for (const Sample& s : samples)
        if (!std::isnan(s.*field)) values.push_back(s.*field);
    if (values.empty()) return NAN;
    std::sort(values.begin(), values.end());
    size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

std::string figure(double value) {
    if (std::isnan(value)) return "-";
    char text[32];
    snprintf(text, sizeof text, "%.2f", value);
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 10) {
        fprintf(stderr, "usage: %s RUNS DIR PRELOAD RESULTS TAG NAME_A CMD_A NAME_B CMD_B\n", argv[0]);
        return 2;
    }
    int runs = atoi(argv[1]);
    std::string dir = argv[2], preload = argv[3], tag = argv[5];
    FILE* results = fopen(argv[4], "a");
    if (results == nullptr) failed(std::string("cannot append to ") + argv[4]);
    std::string names[2] = {argv[6], argv[8]};
    Command commands[2] = {parse(argv[7]), parse(argv[9])};
    // SIGCHLD taken only by the wait for a run's end.
    sigset_t chld;
    sigemptyset(&chld);
    sigaddset(&chld, SIGCHLD);
    sigprocmask(SIG_BLOCK, &chld, nullptr);
    std::vector<Sample> samples[2];
    for (int i = 0; i < 2 * runs; ++i) {
        // Esc and SIGTERM in turn, and which command goes first alternating
        // with each, so that neither always runs on a warmer cache.
        Stop stop = i % 2 == 0 ? Stop::key : Stop::term;
        for (int k = 0; k < 2; ++k) {
            int which = (i / 2 + k) % 2;
            samples[which].push_back(measure(dir, preload, commands[which], stop));
        }
    }
    struct Metric {
        const char* id;
        const char* name;
        double Sample::*field;
    };
    const Metric metrics[] = {
        {"panel", "exec to the panel shown (ms)", &Sample::panelMs},
        {"key_exit", "Esc pressed to exit (ms)", &Sample::keyExitMs},
        {"term_exit", "SIGTERM to exit (ms)", &Sample::termExitMs},
        {"set_video_mode", "in SDL_SetVideoMode (ms)", &Sample::setVideoModeMs},
        {"sdl_quit", "in SDL_Quit (ms)", &Sample::sdlQuitMs},
        {"cpu", "CPU time, user + system (ms)", &Sample::cpuMs},
        {"rss", "peak resident memory (MiB)", &Sample::peakRssMib},
    };
    printf("| %-36s | %16s | %16s | %7s |\n", ("median of " + std::to_string(runs) + " runs each way").c_str(),
           names[0].c_str(), names[1].c_str(), "ratio");
    printf("|%s|%s|%s|%s|\n", std::string(38, '-').c_str(), std::string(18, '-').c_str(),
           std::string(18, '-').c_str(), std::string(9, '-').c_str());
    for (const Metric& m : metrics) {
        double a = median(samples[0], m.field), b = median(samples[1], m.field);
        double ratio = b > 0 ? a / b : NAN;
        printf("| %-36s | %16s | %16s | %7s |\n", m.name, figure(a).c_str(), figure(b).c_str(), figure(ratio).c_str());
        fprintf(results, "%s\t%s\t%s\t%s\n", tag.c_str(), m.id, figure(a).c_str(), figure(b).c_str());
    }
    fclose(results);
    return 0;
}
