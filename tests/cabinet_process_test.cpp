// The console output of a cabinet program when its log reader goes away and
// comes back. Every case runs in a process of its own: guardStandardFiles changes
// the process for good.

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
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
        cabinet::takeStopSignals(exitFlag, NULL);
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

}  // namespace
