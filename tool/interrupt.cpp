/* Signal handlers that remove the temporary output file; they use only
 * async-signal-safe calls (unlinkat, write, setitimer, sigaction, raise, _exit). */
#include "interrupt.h"

#include <signal.h>
#include <sys/time.h>
#include <unistd.h>

#include <climits>
#include <cstring>

namespace {

char armed_name[PATH_MAX + 1];
volatile sig_atomic_t armed_dir = -1;
volatile sig_atomic_t armed = 0;
volatile sig_atomic_t deferring = 0;
volatile sig_atomic_t pending = 0;
volatile sig_atomic_t message_fd = STDERR_FILENO; /* stderr, wherever the audio system moved it */

/* What each signal did before the tool's handler, restored before the signal
 * is raised again. */
struct sigaction previous_action[NSIG];
bool handled[NSIG];

/* Signals that stop the tool with an exit code rather than by the signal. */
bool exits_with_code(int signal_number)
{
    return signal_number == SIGINT || signal_number == SIGTERM || signal_number == SIGHUP ||
           signal_number == SIGQUIT;
}

/* Whether the default action of a signal ends the process. SIGXFSZ is
 * ignored on purpose, so it is not among them. */
bool ends_process(int signal_number)
{
    switch (signal_number) {
    case SIGKILL:
    case SIGSTOP:
    case SIGTSTP:
    case SIGTTIN:
    case SIGTTOU:
    case SIGCONT:
    case SIGCHLD:
    case SIGURG:
    case SIGWINCH:
    case SIGXFSZ: return false;
    default: return true;
    }
}

/* Faults raised by the tool's own instructions; blocking them makes no sense. */
bool synchronous(int signal_number)
{
    return signal_number == SIGSEGV || signal_number == SIGBUS || signal_number == SIGILL ||
           signal_number == SIGFPE || signal_number == SIGTRAP || signal_number == SIGSYS ||
           signal_number == SIGABRT;
}

void write_text(const char *text)
{
    ssize_t ignored = write(message_fd, text, std::strlen(text));
    (void)ignored;
}

/* How long work that stops by itself after a deferred signal may take
 * before the tool ends without it: a device that stalled inside a write. */
constexpr long DEFERRED_GRACE_MICROSECONDS = 150000;

void on_signal(int signal_number)
{
    if (deferring && !pending && exits_with_code(signal_number)) {
        pending = signal_number;
        itimerval grace{};
        grace.it_value.tv_usec = DEFERRED_GRACE_MICROSECONDS;
        setitimer(ITIMER_REAL, &grace, nullptr);
        return;
    }
    if (deferring && pending && signal_number == SIGALRM) {
        write_text("\nringmod: Interrupted: playback stopped; the audio device did not take the rest.\n");
        _exit(128 + pending);
    }
    const bool had_output = armed != 0;
    if (had_output && armed_name[0] != '\0')
        unlinkat(armed_dir, armed_name, 0);
    armed = 0;
    if (exits_with_code(signal_number)) {
        write_text(had_output ? "\nringmod: interrupted; the unfinished output file was removed.\n"
                              : "\nringmod: interrupted.\n");
        _exit(128 + signal_number);
    }
    if (had_output)
        write_text("\nringmod: stopped by a signal; the unfinished output file was removed.\n");
    /* The signal stays blocked until this handler returns; then it ends the
     * process as it would have (a fault repeats and reaches the previous
     * handler, a sanitizer's for instance). */
    sigaction(signal_number, &previous_action[signal_number], nullptr);
    raise(signal_number);
}

sigset_t blockable_set()
{
    sigset_t set;
    sigemptyset(&set);
    for (int s = 1; s < NSIG; ++s)
        if (handled[s] && !synchronous(s))
            sigaddset(&set, s);
    return set;
}

}  // namespace

void install_interrupt_handlers()
{
    signal(SIGXFSZ, SIG_IGN);
    struct sigaction action {};
    action.sa_handler = on_signal;
    /* Only a deferred signal lets the program go on; the call it
     * interrupted then goes on too. */
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (int s = 1; s < NSIG; ++s)
        if (ends_process(s) && !synchronous(s))
            sigaddset(&action.sa_mask, s);
    for (int s = 1; s < NSIG; ++s) {
        struct sigaction current {};
        if (!ends_process(s) || sigaction(s, nullptr, &current) != 0)
            continue; /* libc keeps a few real-time signals for itself */
        /* A signal ignored by whoever started us (nohup) stays ignored. A
         * second call (in a worker process) keeps the first one's record of
         * what came before, so a raised signal never comes back here. */
        if (current.sa_handler == SIG_IGN || current.sa_handler == on_signal)
            continue;
        previous_action[s] = current;
        handled[s] = sigaction(s, &action, nullptr) == 0;
    }
}

void arm_interrupt_cleanup(int dir_fd, const char *name)
{
    if (name == nullptr)
        name = "";
    std::strncpy(armed_name, name, PATH_MAX);
    armed_name[PATH_MAX] = '\0';
    armed_dir = dir_fd;
    armed = 1;
}

void disarm_interrupt_cleanup()
{
    armed = 0;
}

void block_interrupts()
{
    const sigset_t set = blockable_set();
    sigprocmask(SIG_BLOCK, &set, nullptr);
}

void unblock_interrupts()
{
    const sigset_t set = blockable_set();
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
}

bool interrupt_waiting()
{
    sigset_t waiting;
    if (sigpending(&waiting) != 0)
        return false;
    for (int s = 1; s < NSIG; ++s)
        if (handled[s] && !synchronous(s) && sigismember(&waiting, s) == 1)
            return true;
    return false;
}

void defer_interrupts(bool on, int stderr_fd)
{
    if (!on) {
        const itimerval off{};
        setitimer(ITIMER_REAL, &off, nullptr);
    }
    message_fd = on ? stderr_fd : STDERR_FILENO;
    deferring = on ? 1 : 0;
}

int pending_interrupt()
{
    return pending;
}
