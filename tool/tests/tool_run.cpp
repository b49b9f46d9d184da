/* Child processes for the tests: fork, set up stderr and limits, exec. */
#include "tool_run.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

/* What every child gets before the tool starts: no core files in the test's
 * directory, the default action for every signal a test sends, none
 * blocked, and the library that refuses unnamed files when asked. */
void prepare_child(const run_setup &setup)
{
    // Limits outlast exec, so this holds for the tool and for an emulator around it.
    rlimit no_core{0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
    // A handler is reset by exec, but an ignored signal stays ignored. A test run started with
    // SIGHUP ignored would otherwise pass that on to the tool.
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGXCPU, SIGALRM})
        signal(s, SIG_DFL);
    // The blocked set is inherited through fork and exec as well, so it is emptied explicitly.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    std::string preload;
    if (setup.no_unnamed_files)
        preload = NO_UNNAMED_FILES_PATH;
    if (!setup.pause_dir.empty()) {
        // LD_PRELOAD takes a list separated by colons: with both options set it is "first:second",
        // with the pause alone just the one path and no leading colon.
        preload += (preload.empty() ? "" : ":") + std::string(PAUSE_RENDER_PATH);
        setenv("RINGMOD_TEST_PAUSE_DIR", setup.pause_dir.c_str(), 1);
    }
    if (!preload.empty()) {
        setenv("LD_PRELOAD", preload.c_str(), 1);
        /* A sanitized tool insists on its runtime coming first otherwise. */
        const char *options = std::getenv("ASAN_OPTIONS");
        // Options already in the environment are kept in front: "a=1" becomes
        // "a=1:verify_asan_link_order=0", while an unset or empty variable gets no leading colon.
        const std::string joined = std::string(options != nullptr ? options : "") +
                                   (options != nullptr && *options != '\0' ? ":" : "") +
                                   "verify_asan_link_order=0";
        setenv("ASAN_OPTIONS", joined.c_str(), 1);
    }
}

/* The ELF machine a program file is built for; 0 when it is no ELF file. */
unsigned elf_machine(const std::string &path)
{
    // Twenty bytes reach just past the machine field, which takes up bytes 18 and 19. A shorter
    // file fails the read below and counts as no ELF file.
    unsigned char header[20] = {};
    std::ifstream in(path, std::ios::binary);
    if (!in.read(reinterpret_cast<char *>(header), sizeof header) || header[0] != 0x7F || header[1] != 'E' ||
        header[2] != 'L' || header[3] != 'F')
        return 0;
    /* e_machine, 16 bits at offset 18, in the file's byte order. */
    return header[5] == 2 ? (header[18] << 8) | header[19] : header[18] | (header[19] << 8);
}

/* The words of the command that runs `program`: on a cross build a program
 * built for the build's machine (as this test program is) runs through the
 * emulator, anything else (a shell, the machine's own tools) directly. The
 * emulator is a program of the machine, so a library to preload into the
 * tool goes to the tool through it (qemu-user's -E), not to the emulator. */
std::vector<std::string> launcher_words(const std::string &program)
{
    std::vector<std::string> words;
    // A script has machine 0 and so never matches this test program; it runs directly. On a native
    // build the tool does match, but an empty launcher still leaves the list empty.
    if (elf_machine(program) != elf_machine("/proc/self/exe"))
        return words;
    // The launcher is split at white space, so none of its words may contain a space.
    std::istringstream in(RINGMOD_TOOL_LAUNCHER);
    for (std::string word; in >> word;)
        words.push_back(word);
    // This reads what prepare_child put into the environment, so that function has to run before
    // exec_in.
    const char *preload = std::getenv("LD_PRELOAD");
    if (!words.empty() && preload != nullptr) {
        words.push_back("-E");
        words.push_back(std::string("LD_PRELOAD=") + preload);
        unsetenv("LD_PRELOAD");
    }
    return words;
}

// For a forked child only: it replaces the process or ends it. It leaves through _exit, so the
// exit handlers and unwritten stdio buffers copied from the test program are not run or flushed a
// second time.
[[noreturn]] void exec_in(const std::string &dir, const std::string &program,
                          const std::vector<std::string> &args)
{
    if (chdir(dir.c_str()) != 0)
        _exit(CHILD_CANNOT_CHDIR);
    // argv holds pointers into these strings, so the list has to stay alive and unchanged until
    // exec.
    const std::vector<std::string> launcher = launcher_words(program);
    std::vector<char *> argv;
    for (const std::string &word : launcher)
        argv.push_back(const_cast<char *>(word.c_str()));
    argv.push_back(const_cast<char *>(program.c_str()));
    for (const std::string &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    // The tool is started by the path given, while the launcher's first word is looked up in PATH.
    if (launcher.empty())
        execv(program.c_str(), argv.data());
    else
        execvp(argv[0], argv.data());
    _exit(CHILD_CANNOT_EXEC);
}

// Reads until the other side has closed, so it returns only when no process holds the writing end
// open any more.
std::string drain(int fd)
{
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got > 0)
            text.append(buffer, static_cast<size_t>(got));
        else if (got < 0 && errno == EINTR)
            continue;
        else
            break; /* end of file, or EIO once a terminal's other side has closed */
    }
    return text;
}

}  // namespace

// The child's stderr goes to a pipe or a pseudo-terminal, which the parent reads to the end before
// it collects the exit code. If neither can be made, the result is the default one, with exit code
// -1 and no text.
run_result run_tool(const std::string &dir, const std::vector<std::string> &args, const run_setup &setup)
{
    int read_end = -1, write_end = -1;
    if (setup.stderr_on_terminal) {
        if (openpty(&read_end, &write_end, nullptr, nullptr, nullptr) != 0)
            return {};
    } else {
        int fds[2];
        if (pipe(fds) != 0)
            return {};
        read_end = fds[0];
        write_end = fds[1];
    }
    const pid_t child = fork();
    if (child == 0) {
        close(read_end);
        dup2(write_end, STDERR_FILENO);
        close(write_end);
        // Both streams start on /dev/null, and the options below replace them where set. The paths
        // are opened before exec_in changes directory, so relative ones are resolved from the
        // test's directory, not from dir.
        const int null_fd = open("/dev/null", O_RDWR);
        dup2(null_fd, STDIN_FILENO);
        dup2(null_fd, STDOUT_FILENO);
        if (!setup.stdin_path.empty()) {
            const int in_fd = open(setup.stdin_path.c_str(), O_RDONLY);
            if (in_fd < 0 || dup2(in_fd, STDIN_FILENO) < 0)
                _exit(CHILD_CANNOT_EXEC);
        }
        if (!setup.stdout_path.empty()) {
            // Reading and writing takes precedence over appending, and it is the one mode without
            // O_CREAT, so the file must exist.
            const int mode = setup.stdout_read_write ? O_RDWR
                             : setup.stdout_append   ? O_WRONLY | O_CREAT | O_APPEND
                                                     : O_WRONLY | O_CREAT | O_TRUNC;
            const int out_fd = open(setup.stdout_path.c_str(), mode, 0644);
            if (out_fd < 0 || dup2(out_fd, STDOUT_FILENO) < 0)
                _exit(CHILD_CANNOT_EXEC);
        }
        // Coming last, this overrides stdout_path. The controlling side is left open in the child
        // and survives exec, because writes to a terminal whose other side has closed fail.
        if (setup.stdout_on_terminal) {
            int controller = -1, terminal = -1;
            if (openpty(&controller, &terminal, nullptr, nullptr, nullptr) != 0 ||
                dup2(terminal, STDOUT_FILENO) < 0)
                _exit(CHILD_CANNOT_EXEC);
        }
        // Zero is a real limit; only negative values mean none.
        if (setup.file_size_limit >= 0) {
            rlimit limit{static_cast<rlim_t>(setup.file_size_limit),
                         static_cast<rlim_t>(setup.file_size_limit)};
            setrlimit(RLIMIT_FSIZE, &limit);
        }
        prepare_child(setup);
        // Groups are dropped before the user, since after setuid the process no longer has the
        // right to change them. The files above are already open by then, with the test's own
        // rights. When the test is not root, nothing changes.
        if (setup.unprivileged && geteuid() == 0) {
            if (setgroups(0, nullptr) != 0 || setgid(NOBODY_ID) != 0 || setuid(NOBODY_ID) != 0)
                _exit(CHILD_CANNOT_EXEC);
        }
        exec_in(dir, setup.program, args);
    }
    // The parent's copy must be closed, or drain would never see the end of the child's output.
    close(write_end);
    run_result result;
    // Reading comes before waiting: a child that had filled the pipe would block on its next write
    // and never exit.
    result.err = drain(read_end);
    close(read_end);
    result.exit_code = wait_tool(child);
    return result;
}

// Of the setup, only program, pause_dir and no_unnamed_files take effect here; standard input and
// output are inherited from the test. The caller collects the child with wait_tool or
// wait_tool_signal.
pid_t start_tool(const std::string &dir, const std::vector<std::string> &args, const std::string &err_path,
                 bool own_group, const run_setup &setup)
{
    const pid_t child = fork();
    if (child == 0) {
        if (own_group)
            setpgid(0, 0);
        const int err_fd = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(err_fd, STDERR_FILENO);
        prepare_child(setup);
        exec_in(dir, setup.program, args);
    }
    /* Both sides set the group, so it exists whichever runs first. */
    if (own_group && child > 0)
        setpgid(child, child);
    return child;
}

// Separates the two ways to end: an exit with code 2 sets exit_code to 2 and returns 0, while
// death by SIGTERM sets it to -1 and returns 15.
int wait_tool_signal(pid_t child, int &exit_code)
{
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return WIFSIGNALED(status) ? WTERMSIG(status) : 0;
}

int wait_tool(pid_t child)
{
    int code = -1;
    wait_tool_signal(child, code);
    return code;
}

bool open_render_pause(render_pause &pause, const std::string &dir)
{
    pause.dir = dir;
    // mkfifo fails on an existing name, so the directory must not hold FIFOs from an earlier
    // pause.
    if (mkfifo((dir + "/ready").c_str(), 0666) != 0 || mkfifo((dir + "/go").c_str(), 0666) != 0)
        return false;
    /* Opened for reading and writing, a FIFO's open never waits. */
    pause.ready = open((dir + "/ready").c_str(), O_RDWR | O_CLOEXEC);
    // Since this side also counts as a reader, release_paused can write before a held process has
    // opened the FIFO, and the byte waits there. O_CLOEXEC keeps both descriptors out of the tool.
    pause.go = open((dir + "/go").c_str(), O_RDWR | O_CLOEXEC);
    return pause.ready >= 0 && pause.go >= 0;
}

std::vector<pid_t> wait_for_paused(render_pause &pause, size_t count, int seconds)
{
    std::vector<pid_t> pids;
    std::string text;
    while (pids.size() < count) {
        pollfd fd{pause.ready, POLLIN, 0};
        // The time starts afresh with each wait, so `seconds` limits the gap between arrivals, not
        // the total.
        if (poll(&fd, 1, seconds * 1000) <= 0)
            break;
        char buffer[256];
        const ssize_t got = read(pause.ready, buffer, sizeof buffer);
        if (got <= 0)
            break;
        // A read may bring several lines or part of one, so the unfinished rest is kept: "12\n34"
        // followed by "5\n" gives 12 and 345. Ids that arrive together are all returned, even
        // beyond count.
        text.append(buffer, static_cast<size_t>(got));
        size_t end;
        while ((end = text.find('\n')) != std::string::npos) {
            pids.push_back(static_cast<pid_t>(std::atoi(text.substr(0, end).c_str())));
            text.erase(0, end + 1);
        }
    }
    return pids;
}

void release_paused(render_pause &pause, size_t count)
{
    // One byte goes out per process, as each held process waits for a single byte.
    const std::string bytes(count, 'g');
    if (pause.go >= 0) {
        ssize_t ignored = write(pause.go, bytes.data(), bytes.size());
        (void)ignored;
    }
}

void close_render_pause(render_pause &pause)
{
    for (int *fd : {&pause.ready, &pause.go})
        if (*fd >= 0) {
            // Marking the descriptor as closed makes a second call harmless.
            close(*fd);
            *fd = -1;
        }
}

bool wait_for_exit(pid_t pid, int seconds)
{
    // waitpid works only for children, so a process descriptor is polled instead; it becomes
    // readable when the process ends.
    const int fd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    if (fd < 0 && errno == ENOSYS) {
        /* An emulator without process descriptors: ask every few milliseconds. */
        for (int waited = 0; waited < seconds * 100; ++waited) {
            // Signal 0 delivers nothing and only asks whether the id exists. An ended process that
            // its parent has not collected still exists, so this way may report the end later than
            // the descriptor does. At 10 ms a try, 2 seconds allow 200 tries.
            if (kill(pid, 0) != 0 && errno == ESRCH)
                return true;
            usleep(10000);
        }
        return false;
    }
    if (fd < 0)
        return errno == ESRCH; /* gone already */
    pollfd ended{fd, POLLIN, 0};
    const bool done = poll(&ended, 1, seconds * 1000) == 1;
    close(fd);
    return done;
}

// The command's exit status is dropped, so callers have to judge by the text.
std::string command_output(const std::string &command)
{
    std::FILE *pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return "";
    std::string text;
    char buffer[4096];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        text.append(buffer, got);
    pclose(pipe);
    return text;
}

std::string make_scratch_dir()
{
    const char *base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr ? base : "/tmp") + "/ringmod-tool-test-XXXXXX";
    // mkdtemp writes the final name over the X's, so it needs a writable copy with its own
    // terminating null.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    return mkdtemp(name.data()) != nullptr ? std::string(name.data()) : std::string();
}

// Also removes a single file, and a symbolic link without following it. A missing path is no
// error, and failures are ignored.
void remove_tree(const std::string &dir)
{
    std::error_code ignored;
    if (!dir.empty())
        std::filesystem::remove_all(dir, ignored);
}

std::set<std::string> list_dir(const std::string &dir)
{
    std::set<std::string> names;
    std::error_code ignored;
    // A directory that cannot be opened gives an iterator already at its end, hence an empty set.
    // Subdirectories are listed but not entered.
    for (const auto &entry : std::filesystem::directory_iterator(dir, ignored))
        names.insert(entry.path().filename().string());
    return names;
}

std::string read_bytes(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}
