#include "terminal_clear.h"

#include <cerrno>
#include <csignal>

#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "stop_signals.h"

namespace cabinet {

namespace {

// system("clear") as glibc runs it (the shell, SIGINT and SIGQUIT ignored here
// while it runs, SIGCHLD held), with two differences: the shell execs clear
// rather than waiting for it, and that one process is killed when this one
// ends. A clear blocked on an output that takes nothing more would otherwise
// outlive the watchdog's exit, holding every descriptor the program inherited
// (a lock, or a pipe's end, that whoever started the program waits on).
int runClear() {
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    struct sigaction savedInt, savedQuit;
    sigaction(SIGINT, &ignore, &savedInt);
    sigaction(SIGQUIT, &ignore, &savedQuit);
    sigset_t childSignal, savedMask;
    sigemptyset(&childSignal);
    sigaddset(&childSignal, SIGCHLD);
    sigprocmask(SIG_BLOCK, &childSignal, &savedMask);
    const pid_t parent = getpid();
    const pid_t child = fork();
    if (child == 0) {
        // A signal the program takes reaches clear with its default action,
        // one its parent ignored stays ignored, as under system().
        struct sigaction byDefault = {};
        byDefault.sa_handler = SIG_DFL;
        sigemptyset(&byDefault.sa_mask);
        sigaction(SIGINT, savedInt.sa_handler == SIG_IGN ? &savedInt : &byDefault, NULL);
        sigaction(SIGQUIT, savedQuit.sa_handler == SIG_IGN ? &savedQuit : &byDefault, NULL);
        sigprocmask(SIG_SETMASK, &savedMask, NULL);
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent) {
            _exit(127);  // the program ended before the request took hold
        }
        execl("/bin/sh", "sh", "-c", "exec clear", static_cast<char*>(NULL));
        _exit(127);
    }
    int status = -1;
    if (child > 0) {
        // A stop signal interrupts the wait; the watchdog bounds it.
        while (waitpid(child, &status, 0) == -1) {
            if (errno != EINTR) {
                status = -1;
                break;
            }
        }
    }
    sigaction(SIGINT, &savedInt, NULL);
    sigaction(SIGQUIT, &savedQuit, NULL);
    sigprocmask(SIG_SETMASK, &savedMask, NULL);
    return status;
}

// The shell ignores SIGINT and SIGQUIT in the caller while its child runs, so
// a Ctrl+C that killed the child is the only trace of the user's stop, and is
// recorded here as that signal.
void noteChildStatus(int status) {
    if (status == -1 || !WIFSIGNALED(status)) {
        return;
    }
    const int signo = WTERMSIG(status);
    if (signo != SIGINT && signo != SIGQUIT) {
        return;
    }
    // Only a signal the program takes: an ignored one reached the child as
    // ignored too, so it cannot have killed it.
    if (handlesStopSignal(signo)) {
        beginStop(signo);
    }
}

}  // namespace

void clearTerminal() { noteChildStatus(runClear()); }

}  // namespace cabinet
