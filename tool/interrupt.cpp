/* Signal handlers that remove the temporary output file; they use only
 * async-signal-safe calls (unlink, write, _exit). */
#include "interrupt.h"

#include <signal.h>
#include <unistd.h>

#include <climits>
#include <cstring>

namespace {

char armed_path[PATH_MAX + 1];
volatile sig_atomic_t armed = 0;
volatile sig_atomic_t deferring = 0;
volatile sig_atomic_t pending = 0;

const int HANDLED[] = {SIGINT, SIGTERM, SIGHUP};

void write_text(const char *text)
{
    ssize_t ignored = write(STDERR_FILENO, text, std::strlen(text));
    (void)ignored;
}

void on_signal(int signal_number)
{
    if (deferring && !pending) {
        pending = signal_number;
        return;
    }
    if (armed) {
        unlink(armed_path);
        write_text("\nringmod: interrupted; the unfinished output file was removed.\n");
    } else {
        write_text("\nringmod: interrupted.\n");
    }
    _exit(128 + signal_number);
}

sigset_t handled_set()
{
    sigset_t set;
    sigemptyset(&set);
    for (int s : HANDLED)
        sigaddset(&set, s);
    return set;
}

}  // namespace

void install_interrupt_handlers()
{
    struct sigaction action {};
    action.sa_handler = on_signal;
    action.sa_mask = handled_set();
    /* Only a deferred signal returns; the call it interrupted goes on. */
    action.sa_flags = SA_RESTART;
    for (int s : HANDLED) {
        struct sigaction previous {};
        sigaction(s, nullptr, &previous);
        /* A signal ignored by whoever started us (nohup) stays ignored. */
        if (previous.sa_handler != SIG_IGN)
            sigaction(s, &action, nullptr);
    }
    signal(SIGXFSZ, SIG_IGN);
}

void arm_interrupt_cleanup(const char *path)
{
    std::strncpy(armed_path, path, PATH_MAX);
    armed_path[PATH_MAX] = '\0';
    armed = 1;
}

void disarm_interrupt_cleanup()
{
    armed = 0;
}

void block_interrupts()
{
    const sigset_t set = handled_set();
    sigprocmask(SIG_BLOCK, &set, nullptr);
}

void unblock_interrupts()
{
    const sigset_t set = handled_set();
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
}

void defer_interrupts(bool on)
{
    deferring = on ? 1 : 0;
}

int pending_interrupt()
{
    return pending;
}
