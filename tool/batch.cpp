/* Running the workers of a many-files run: fork, relay their stderr whole
 * lines at a time, collect their exit codes, pass a stop signal on. */
#include "batch.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "batch_plan.h"
#include "failure.h"
#include "interrupt.h"
#include "module_path.h"

namespace {

/* A running worker: its process, the read end of its stderr and the part of
 * a line it has not finished yet. */
struct worker {
    pid_t pid = -1;
    int err_fd = -1;
    size_t item = 0;
    std::string pending;
};

/* What the finished files came to. */
struct batch_tally {
    size_t done = 0;
    int worst = EXIT_OK;
    std::vector<size_t> failed; /* the items' indexes */
};

const int STOP_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
constexpr size_t NAMES_IN_SUMMARY = 5;

/* The first stop signal, and a pipe whose read end wakes the poll loop. */
volatile sig_atomic_t stop_signal = 0;
int wake_pipe[2] = {-1, -1};

void on_stop(int signal_number)
{
    const int saved = errno;
    if (stop_signal == 0)
        stop_signal = signal_number;
    ssize_t ignored = write(wake_pipe[1], "", 1);
    (void)ignored;
    errno = saved;
}

void write_err(const std::string &text)
{
    size_t at = 0;
    while (at < text.size()) {
        const ssize_t put = write(STDERR_FILENO, text.data() + at, text.size() - at);
        if (put > 0)
            at += static_cast<size_t>(put);
        else if (put < 0 && errno != EINTR)
            return;
    }
}

/* Replaces the one-file handlers, which would exit at once, with on_stop.
 * A signal ignored by whoever started the tool stays ignored. A closed
 * stderr must not end the parent while workers still run, so SIGPIPE is
 * ignored here (and given back to each worker). */
bool install_stop_handlers(failure &why)
{
    if (pipe2(wake_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return fail(why, EXIT_OUTPUT, std::string("Cannot start the workers: ") + std::strerror(errno) + ".");
    struct sigaction action {};
    action.sa_handler = on_stop;
    sigemptyset(&action.sa_mask);
    for (int s : STOP_SIGNALS)
        sigaddset(&action.sa_mask, s);
    for (int s : STOP_SIGNALS) {
        struct sigaction previous {};
        sigaction(s, nullptr, &previous);
        if (previous.sa_handler != SIG_IGN)
            sigaction(s, &action, nullptr);
    }
    signal(SIGPIPE, SIG_IGN);
    return true;
}

/* In a new worker, before it renders: it ends (by SIGTERM, which removes
 * its unfinished output) when the parent does, however the parent ended;
 * nothing of the parent's loop stays open, and the one-file handlers are
 * back (signals are still blocked). */
void become_worker(int err_write, const std::vector<worker> &running, pid_t parent)
{
    /* A parent that died before the request took effect sends nothing. */
    if (prctl(PR_SET_PDEATHSIG, SIGTERM) != 0 || getppid() != parent)
        _exit(128 + SIGTERM);
    for (const worker &other : running)
        close(other.err_fd);
    close(wake_pipe[0]);
    close(wake_pipe[1]);
    dup2(err_write, STDERR_FILENO);
    close(err_write);
    signal(SIGPIPE, SIG_DFL);
    install_interrupt_handlers();
    unblock_interrupts();
}

/* Forks a worker for `item`. False (and a message on stderr) when the
 * process cannot be made. */
bool start_worker(const tool_options &options, const batch_item &item, size_t index, render_one_fn render_one,
                  std::vector<worker> &running)
{
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        write_err("ringmod: Cannot start a worker for " + named(item.input) + ": " + std::strerror(errno)
                  + ".\n");
        return false;
    }
    block_interrupts();
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        become_worker(fds[1], running, parent);
        tool_options one = options;
        one.input = item.input;
        one.output = item.output;
        one.output_dir.clear();
        one.inputs.clear();
        const int code = render_one(one);
        std::fflush(stderr);
        _exit(code);
    }
    const int fork_error = errno;
    unblock_interrupts();
    close(fds[1]);
    if (pid < 0) {
        close(fds[0]);
        write_err("ringmod: Cannot start a worker for " + named(item.input) + ": " + std::strerror(fork_error)
                  + ".\n");
        return false;
    }
    worker w;
    w.pid = pid;
    w.err_fd = fds[0];
    w.item = index;
    running.push_back(w);
    return true;
}

/* Passes on the whole lines a worker wrote; after a stop signal its lines
 * (each worker's own "interrupted") are dropped for the parent's one. */
void relay_lines(worker &w, bool quiet_now)
{
    size_t end;
    while ((end = w.pending.find('\n')) != std::string::npos) {
        if (!quiet_now && end > 0)
            write_err(w.pending.substr(0, end + 1));
        w.pending.erase(0, end + 1);
    }
}

/* Reads what a worker wrote. True when its stderr reached end of file,
 * that is, the worker has exited. */
bool read_worker(worker &w)
{
    char buffer[4096];
    for (;;) {
        const ssize_t got = read(w.err_fd, buffer, sizeof buffer);
        if (got > 0) {
            w.pending.append(buffer, static_cast<size_t>(got));
            return false;
        }
        if (got < 0 && errno == EINTR)
            continue;
        return true; /* end of file, or an error that ends the relay alike */
    }
}

/* Reaps a worker whose stderr has closed and counts its file. */
void finish_worker(worker &w, const std::vector<batch_item> &items, batch_tally &tally)
{
    relay_lines(w, stop_signal != 0);
    if (!w.pending.empty() && stop_signal == 0)
        write_err(w.pending + "\n");
    close(w.err_fd);
    int status = 0;
    while (waitpid(w.pid, &status, 0) < 0 && errno == EINTR) {
    }
    int code = EXIT_OK;
    if (WIFEXITED(status)) {
        code = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        code = 128 + WTERMSIG(status);
        if (stop_signal == 0)
            write_err("ringmod: The worker rendering " + named(items[w.item].input) + " was killed by signal "
                      + std::to_string(WTERMSIG(status)) + " (" + strsignal(WTERMSIG(status)) + ").\n");
    }
    if (code == EXIT_OK)
        ++tally.done;
    else
        tally.failed.push_back(w.item);
    if (code > tally.worst)
        tally.worst = code;
}

std::string summary(const tool_options &options, const std::vector<batch_item> &items, batch_tally &tally)
{
    const size_t files = items.size();
    const std::string dir = named(options.output_dir);
    const std::string of = std::to_string(files) + (files == 1 ? " file" : " files");
    if (stop_signal != 0)
        return "ringmod: interrupted; " + std::to_string(tally.done) + " of " + of + " rendered into " + dir
               + ", the unfinished outputs removed.\n";
    if (tally.failed.empty())
        return "ringmod: rendered " + of + " into " + dir + ".\n";
    /* In the order given, whichever worker finished first. */
    std::sort(tally.failed.begin(), tally.failed.end());
    std::string names;
    for (size_t i = 0; i < tally.failed.size() && i < NAMES_IN_SUMMARY; ++i)
        names += (i == 0 ? "" : ", ") + named(items[tally.failed[i]].input);
    if (tally.failed.size() > NAMES_IN_SUMMARY)
        names += " and " + std::to_string(tally.failed.size() - NAMES_IN_SUMMARY) + " more";
    return "ringmod: rendered " + std::to_string(tally.done) + " of " + of + " into " + dir + "; "
           + std::to_string(tally.failed.size()) + " failed: " + names + ".\n";
}

}  // namespace

int run_batch(const tool_options &options, render_one_fn render_one)
{
    failure why;
    std::vector<batch_item> items;
    /* A module that is not there would fail every file alike: say it once. */
    std::string module_path;
    tool_options shared = options;
    if (!find_module(options.module_path, module_path, why) || !plan_batch(options, items, shared.output_dir_fd, why)
        || !install_stop_handlers(why)) {
        write_err("ringmod: " + why.message + "\n");
        return why.code;
    }
    const size_t jobs = static_cast<size_t>(batch_jobs(options, items.size()));

    batch_tally tally;
    std::vector<worker> running;
    size_t next = 0;
    bool passed_on = false;
    for (;;) {
        while (stop_signal == 0 && next < items.size() && running.size() < jobs) {
            if (!start_worker(shared, items[next], next, render_one, running)) {
                tally.failed.push_back(next);
                tally.worst = std::max(tally.worst, static_cast<int>(EXIT_OUTPUT));
            }
            ++next;
        }
        if (stop_signal != 0 && !passed_on) {
            /* Workers in the terminal's process group got Ctrl-C already;
             * a signal sent to this process alone reaches them here. */
            for (const worker &w : running)
                kill(w.pid, stop_signal);
            passed_on = true;
        }
        if (running.empty())
            break;

        std::vector<pollfd> fds(running.size() + 1);
        fds[0] = {wake_pipe[0], POLLIN, 0};
        for (size_t i = 0; i < running.size(); ++i)
            fds[i + 1] = {running[i].err_fd, POLLIN, 0};
        if (poll(fds.data(), fds.size(), -1) < 0)
            continue; /* EINTR: a signal; the loop looks at stop_signal */
        if (fds[0].revents != 0) {
            char drained[64];
            while (read(wake_pipe[0], drained, sizeof drained) > 0) {
            }
        }
        std::vector<worker> still;
        for (size_t i = 0; i < running.size(); ++i) {
            worker &w = running[i];
            if (fds[i + 1].revents != 0 && read_worker(w)) {
                finish_worker(w, items, tally);
                continue;
            }
            relay_lines(w, stop_signal != 0);
            still.push_back(std::move(w));
        }
        running.swap(still);
    }

    if (stop_signal != 0 || !tally.failed.empty() || !options.quiet)
        write_err(summary(options, items, tally));
    return stop_signal != 0 ? 128 + stop_signal : tally.worst;
}
