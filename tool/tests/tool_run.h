/* Runs the built tool as a child process in a scratch directory and reports
 * its exit code and what it printed on stderr. */
#ifndef RINGMOD_TOOL_TEST_TOOL_RUN_H
#define RINGMOD_TOOL_TEST_TOOL_RUN_H

#include <sys/types.h>

#include <set>
#include <string>
#include <vector>

struct run_result {
    int exit_code = -1; /* -1 when the child was killed by a signal it did not handle */
    std::string err;    /* everything written to stderr */
};

struct run_setup {
    std::string program = RINGMOD_TOOL_PATH;
    long file_size_limit = -1; /* RLIMIT_FSIZE in bytes, or -1 for none */
    bool stderr_on_terminal = false;
    bool unprivileged = false; /* when run as root, run the tool as the user nobody */
    bool no_unnamed_files = false; /* make O_TMPFILE fail, as on a file system without it */
    std::string pause_dir; /* hold each process at its first write (see render_pause); empty: never */
    std::string stdin_path;  /* a file for standard input; empty: /dev/null */
    std::string stdout_path; /* a file (made or emptied) for standard output; empty: /dev/null */
    bool stdout_append = false;      /* open it to append, as '>>' does */
    bool stdout_read_write = false;  /* open it to read and write, untruncated, as '1<>' does */
    bool stdout_on_terminal = false; /* standard output is a terminal */
};

/* Exit codes of a child that never reached the tool. */
constexpr int CHILD_CANNOT_CHDIR = 120;
constexpr int CHILD_CANNOT_EXEC = 121;

/* The user and group `unprivileged` runs as. */
constexpr unsigned NOBODY_ID = 65534;

/* Runs the program with `args` in directory `dir` and waits for it. */
run_result run_tool(const std::string &dir, const std::vector<std::string> &args,
                    const run_setup &setup = run_setup{});

/* Starts the program without waiting; returns its process id. Its stderr goes
 * to the file `err_path`. With `own_group` it leads a process group of its
 * own, as a shell's foreground job does, so the group can be signalled. */
pid_t start_tool(const std::string &dir, const std::vector<std::string> &args, const std::string &err_path,
                 bool own_group = false, const run_setup &setup = run_setup{});

/* Waits for a started child; returns its exit code, or -1 if a signal killed it. */
int wait_tool(pid_t child);

/* Waits for a started child; returns the signal that killed it, or 0 if it exited. */
int wait_tool_signal(pid_t child, int &exit_code);

/* Holds renders at their first write: the tool started with `pause_dir`
 * set to `dir` writes its process id to the FIFO dir/ready there and waits
 * for a byte on dir/go (see pause_render.cpp). */
struct render_pause {
    std::string dir;
    int ready = -1, go = -1;
};

/* Makes the two FIFOs in `dir` and opens them, so neither side blocks on
 * the other's absence. False when they cannot be made. */
bool open_render_pause(render_pause &pause, const std::string &dir);

/* Waits until `count` processes are held and returns their ids; fewer when
 * none arrives within `seconds`. */
std::vector<pid_t> wait_for_paused(render_pause &pause, size_t count, int seconds = 30);

/* Lets `count` held processes go on. */
void release_paused(render_pause &pause, size_t count);

/* Closes the FIFOs, once every held process has gone on or ended. */
void close_render_pause(render_pause &pause);

/* Waits up to `seconds` for a process that is not a child to end; true when it did. */
bool wait_for_exit(pid_t pid, int seconds);

/* What a shell command writes to standard output ("2>&1" in it adds stderr);
 * empty when it cannot be started. */
std::string command_output(const std::string &command);

/* A fresh scratch directory, removed again by remove_tree. */
std::string make_scratch_dir();
void remove_tree(const std::string &dir);

/* The names in a directory, dot files included. */
std::set<std::string> list_dir(const std::string &dir);

/* The whole content of a file; empty when it cannot be read. */
std::string read_bytes(const std::string &path);

#endif
