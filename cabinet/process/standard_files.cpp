#include "standard_files.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <streambuf>

#include <fcntl.h>
#include <unistd.h>

#include "stop_signals.h"

namespace cabinet {

namespace {

// std::cout through C's stdout, as with the standard buffer (so that printf
// lines and stream lines keep their order), but a failed write leaves no error
// behind: the standard one would set badbit and silence every later line, also
// once a restarted reader is back on the same FIFO.
class SurvivingStdout : public std::streambuf {
protected:
    int_type overflow(int_type c) override {
        if (!traits_type::eq_int_type(c, traits_type::eof())) {
            std::fputc(traits_type::to_char_type(c), stdout);
        }
        return traits_type::not_eof(c);
    }
    std::streamsize xsputn(const char* text, std::streamsize count) override {
        std::fwrite(text, 1, static_cast<size_t>(count), stdout);
        return count;
    }
    int sync() override {
        std::fflush(stdout);
        std::clearerr(stdout);
        return 0;
    }
};

void openClosedStandardFiles() {
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
            // The lowest free descriptor, which is this one.
            if (open("/dev/null", O_RDWR) != fd) {
                endRun(kExitStartFailed);  // else the X connection could become this one
            }
        }
    }
}

}  // namespace

void guardStandardFiles() {
    openClosedStandardFiles();
    signal(SIGPIPE, SIG_IGN);
    static SurvivingStdout* console = new SurvivingStdout;  // std::cout may flush it at exit
    std::cout.rdbuf(console);
}

void writeToStdout(const char* text) {
    size_t left = std::strlen(text);
    while (left > 0) {
        ssize_t written = write(STDOUT_FILENO, text, left);
        if (written <= 0) {
            return;  // a closed or broken output: the exit matters more than the line
        }
        text += written;
        left -= static_cast<size_t>(written);
    }
}

}  // namespace cabinet
