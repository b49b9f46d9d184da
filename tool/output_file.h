/* The output file: written as an unnamed file in OUTPUT's directory and linked
 * into place only when the whole render succeeded, so nothing is left behind
 * whatever ends the process. Where the file system has no unnamed files, a
 * hidden temporary file beside OUTPUT is renamed into place instead. OUTPUT
 * "-" is standard output, written as it goes. */
#ifndef RINGMOD_TOOL_OUTPUT_FILE_H
#define RINGMOD_TOOL_OUTPUT_FILE_H

#include <sndfile.h>
#include <sys/types.h>

#include <cstdint>
#include <string>

#include "failure.h"
#include "output_format.h"
#include "output_stream.h"

struct output_file {
    std::string name;       /* OUTPUT as given, for messages */
    std::string final_path; /* where it lands: OUTPUT, or the file a symlink OUTPUT points to */
    int dir_fd = -1;        /* the directory it lands in, held open from check_output_path on */
    std::string base;       /* its name in that directory */
    std::string temp_name;  /* the named temporary file in dir_fd; empty for an unnamed one and once placed */
    bool unnamed = false;   /* the file has no name until finish_output links it */
    bool to_stdout = false; /* OUTPUT is "-" */
    bool streaming = false; /* standard output is a pipe (or other unseekable file) */
    bool guard_input = false; /* input_dev and input_ino name a file it must never replace */
    dev_t input_dev = 0;
    ino_t input_ino = 0;
    output_stream stream;
    int fd = -1;
    SNDFILE *file = nullptr;
    output_plan plan;
    int32_t channels = 0;
};

/* Follows OUTPUT through symbolic links (dangling ones too) to the file to
 * write, as the kernel would: a link another user planted in a sticky,
 * world-writable directory is refused, and so (where fs.protected_regular
 * is set) is such a user's file there. Checks that the file can be written
 * (not a directory, not write-protected, a name the file system takes) and
 * holds its directory open, so the file lands there whatever happens to the
 * path meanwhile. `held_dir`, when not -1, is the directory OUTPUT's last
 * name is in, already held open (a batch's output directory). For "-", checks that
 * standard output is open and no terminal. Called before the input is read. */
bool check_output_path(const std::string &name, int held_dir, output_file &out, failure &why);

/* Whether the output is the open input file `input_fd` (same device and
 * inode, through any name or descriptor): a usage failure naming both. When
 * not, remembers the input so that the output is checked again just before
 * it is put in place. Called once the input is open, before anything is
 * written. */
bool check_not_input(output_file &out, int input_fd, const std::string &input_name, failure &why);

/* Creates the unnamed (or temporary) file, gives it the mode and, as root,
 * the owner of the file it replaces, and opens it for libsndfile. Called once,
 * after check_output_path; on failure nothing is left behind. */
bool create_output(output_file &out, const output_plan &plan, int32_t rate, int32_t channels, failure &why);

/* Writes `frames` rendered frames, in the plan's render format. The data may
 * be changed in place (8-bit rounding). Allocates nothing. */
bool write_output(output_file &out, void *data, int64_t frames, failure &why);

/* Closes the file and puts it in place under its final name. On failure the
 * file is discarded. */
bool finish_output(output_file &out, failure &why);

/* Closes and discards the unfinished file and lets go of its directory;
 * safe to call at any point. */
void discard_output(output_file &out);

#endif
