// Runs two programs alternately, RUNS times each, and prints their medians side
// by side with the ratio first / second: the time from exec to the first full
// display update, from exec to exit, the CPU time and the peak resident memory.
// Each program is preloaded with the first-update probe, which queues Esc as
// soon as the screen is shown.
// Usage: bench_harness RUNS DIR PRELOAD NAME_A 'CMD_A' NAME_B 'CMD_B'
// (a command's words separated by '|'; DIR is the working folder). Leading
// words NAME=VALUE are set in that command's environment only, so that the two
// programs can run on different SDL libraries or settings in the same run.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <fcntl.h>
#include <vector>

namespace {

struct Sample {
    double firstUpdateMs;
    double totalMs;
    double cpuMs;
    double peakRssMb;
};

long long nowNs() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec;
}

std::vector<std::string> split(const std::string& command) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        size_t bar = command.find('|', start);
        parts.push_back(command.substr(start, bar - start));
        if (bar == std::string::npos) return parts;
        start = bar + 1;
    }
}

bool readAll(int fd, void* buffer, size_t size) {
    char* at = static_cast<char*>(buffer);
    while (size > 0) {
        ssize_t got = read(fd, at, size);
        if (got <= 0) return false;
        at += got;
        size -= static_cast<size_t>(got);
    }
    return true;
}

Sample measure(const std::string& dir, const std::string& preload, const std::string& command) {
    int pipeFds[2];
    if (pipe(pipeFds) != 0) {
        perror("pipe");
        exit(1);
    }
    pid_t child = fork();
    if (child == 0) {
        close(pipeFds[0]);
        if (chdir(dir.c_str()) != 0) _exit(126);
        setenv("BENCH_FD", std::to_string(pipeFds[1]).c_str(), 1);
        setenv("LD_PRELOAD", preload.c_str(), 1);
        int devnull = open("/dev/null", O_WRONLY);
        dup2(devnull, STDOUT_FILENO);
        dup2(devnull, STDERR_FILENO);
        std::vector<std::string> args = split(command);
        size_t first = 0;
        for (; first < args.size(); ++first) {
            size_t equals = args[first].find('=');
            if (equals == std::string::npos || equals == 0) break;
            setenv(args[first].substr(0, equals).c_str(), args[first].c_str() + equals + 1, 1);
        }
        std::vector<char*> argv;
        for (size_t i = first; i < args.size(); ++i) argv.push_back(&args[i][0]);
        argv.push_back(nullptr);
        long long start = nowNs();
        if (write(pipeFds[1], &start, sizeof start) != sizeof start) _exit(126);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(pipeFds[1]);
    long long start = 0, shown = 0;
    bool gotStart = readAll(pipeFds[0], &start, sizeof start);
    bool gotShown = readAll(pipeFds[0], &shown, sizeof shown);
    int status = 0;
    rusage usage;
    wait4(child, &status, 0, &usage);
    long long ended = nowNs();
    close(pipeFds[0]);
    if (!gotStart || !gotShown || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        fprintf(stderr, "%s: did not show its screen and exit 0 (status %d)\n", command.c_str(), status);
        exit(1);
    }
    double cpu = (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
                 (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
    return {(shown - start) / 1e6, (ended - start) / 1e6, cpu, usage.ru_maxrss / 1024.0};
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 8) {
        fprintf(stderr, "usage: %s RUNS DIR PRELOAD NAME_A CMD_A NAME_B CMD_B\n", argv[0]);
        return 2;
    }
    int runs = atoi(argv[1]);
    std::string dir = argv[2], preload = argv[3];
    std::string names[2] = {argv[4], argv[6]};
    std::string commands[2] = {argv[5], argv[7]};
    std::vector<Sample> samples[2];
    for (int i = 0; i < runs; ++i) {
        // Alternate which goes first, so that neither always runs on a warmer cache.
        for (int k = 0; k < 2; ++k) {
            int which = (i + k) % 2;
            samples[which].push_back(measure(dir, preload, commands[which]));
        }
    }
    struct Metric {
        const char* name;
        double Sample::*field;
    };
    const Metric metrics[] = {
        {"exec to first display update (ms)", &Sample::firstUpdateMs},
        {"exec to exit (ms)", &Sample::totalMs},
        {"CPU time, user + system (ms)", &Sample::cpuMs},
        {"peak resident memory (MiB)", &Sample::peakRssMb},
    };
    printf("| %-36s | %16s | %16s | %7s |\n", ("median of " + std::to_string(runs) + " runs").c_str(),
           names[0].c_str(), names[1].c_str(), "ratio");
    printf("|%s|%s|%s|%s|\n", std::string(38, '-').c_str(), std::string(18, '-').c_str(),
           std::string(18, '-').c_str(), std::string(9, '-').c_str());
    for (const Metric& m : metrics) {
        std::vector<double> a, b;
        for (const Sample& s : samples[0]) a.push_back(s.*m.field);
        for (const Sample& s : samples[1]) b.push_back(s.*m.field);
        double ma = median(a), mb = median(b);
        printf("| %-36s | %16.2f | %16.2f | %7.2f |\n", m.name, ma, mb, mb > 0 ? ma / mb : 0.0);
    }
    return 0;
}
