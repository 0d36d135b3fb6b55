// The console output of a cabinet program when its log reader goes away and
// comes back, and the end of a run: its status and farewell. Every case runs
// in a process of its own: guardStandardFiles and the stop signals change the
// process for good.

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "process/standard_files.h"
#include "process/stop_signals.h"

namespace {

int exitFlag = 0;

class ConsoleOnFifo : public ::testing::Test {
protected:
    void SetUp() override {
        char dir[] = "/tmp/cabinet-process-test.XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        folder = dir;
        fifo = folder + "/log";
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
        ASSERT_GE(reader, 0);
        int writer = open(fifo.c_str(), O_WRONLY);
        ASSERT_GE(writer, 0);
        fflush(stdout);
        savedStdout = dup(STDOUT_FILENO);
        dup2(writer, STDOUT_FILENO);
        close(writer);
        cabinet::guardStandardFiles();
        cabinet::installStopSignals(exitFlag, NULL);
    }
    void TearDown() override {
        fflush(stdout);
        dup2(savedStdout, STDOUT_FILENO);
        close(reader);
        unlink(fifo.c_str());
        rmdir(folder.c_str());
    }
    std::string drain() {
        fflush(stdout);
        char buffer[256];
        ssize_t got = read(reader, buffer, sizeof buffer);
        return got > 0 ? std::string(buffer, static_cast<size_t>(got)) : std::string();
    }
    std::string folder, fifo;
    int reader = -1;
    int savedStdout = -1;
};

TEST_F(ConsoleOnFifo, aLineWrittenWithNoReaderIsTheOnlyOneLost) {
    std::cout << "before" << std::endl;
    EXPECT_EQ(drain(), "before\n");
    close(reader);  // the log process stops: the write below fails with EPIPE
    std::cout << "lost" << std::endl;
    printf("lost too\n");
    fflush(stdout);
    reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);  // and is back on the FIFO
    ASSERT_GE(reader, 0);
    std::cout << "HE PITJAT LA TECLA 0" << std::endl;
    printf("%s\n", "after printf");
    std::cout << "BYE" << std::endl;
    EXPECT_EQ(drain(), "HE PITJAT LA TECLA 0\nafter printf\nBYE\n");
    EXPECT_TRUE(std::cout.good());
    EXPECT_EQ(exitFlag, 0) << "a broken pipe is no stop request";
}

// endRun in a child that has written "before" through stdio: its status, and
// what it wrote, farewell included, on a pipe.
struct RunEnd {
    int status;
    std::string output;
};
RunEnd endInChild(bool stoppedFirst, int status) {
    int fds[2];
    if (pipe(fds) != 0) {
        return {-1, "no pipe"};
    }
    fflush(stdout);
    const pid_t child = fork();
    if (child == 0) {
        dup2(fds[1], STDOUT_FILENO);
        close(fds[0]);
        cabinet::guardStandardFiles();
        cabinet::installStopSignals(exitFlag, "BYE");
        std::cout << "before" << std::endl;
        if (stoppedFirst) {
            cabinet::beginStop(SIGTERM);
        }
        cabinet::endRun(status);
    }
    close(fds[1]);
    std::string output;
    char buffer[256];
    ssize_t got;
    while ((got = read(fds[0], buffer, sizeof buffer)) > 0) {
        output.append(buffer, static_cast<size_t>(got));
    }
    close(fds[0]);
    int waited = 0;
    waitpid(child, &waited, 0);
    return {WIFEXITED(waited) ? WEXITSTATUS(waited) : -1, output};
}

// The farewell follows from the status asked for, the status from a stop
// signal where one came first.
TEST(RunEnd, statusAndFarewellAsAskedOrAsTheStopSignalSays) {
    struct Case {
        const char* what;
        bool stoppedFirst;
        int status;
        int wantStatus;
        const char* wantOutput;
    } cases[] = {
        {"an exit key's end", false, cabinet::kExitDone, 0, "before\nBYE\n"},
        {"an unusable font's end", false, cabinet::kExitFontUnusable, 2, "before\nBYE\n"},
        {"a failed start's end", false, cabinet::kExitStartFailed, 1, "before\n"},
        {"a lost display's end", false, cabinet::kExitDisplayLost, 3, "before\n"},
        {"an end after SIGTERM", true, cabinet::kExitDone, 143, "before\nBYE\n"},
        {"a failed start after SIGTERM", true, cabinet::kExitStartFailed, 143, "before\n"},
    };
    for (const Case& c : cases) {
        const RunEnd end = endInChild(c.stoppedFirst, c.status);
        EXPECT_EQ(end.status, c.wantStatus) << c.what;
        EXPECT_EQ(end.output, c.wantOutput) << c.what;
    }
}

}  // namespace
