/* The output file: written as an unnamed file in OUTPUT's directory and linked
 * into place only when the whole render succeeded, so nothing is left behind
 * whatever ends the process. Where the file system has no unnamed files, a
 * hidden temporary file beside OUTPUT is renamed into place instead. OUTPUT
 * "-" is standard output, written as it goes. */
#ifndef RINGMOD_TOOL_OUTPUT_FILE_H
#define RINGMOD_TOOL_OUTPUT_FILE_H

#include <sndfile.h>

#include <cstdint>
#include <string>

#include "failure.h"
#include "output_format.h"
#include "output_stream.h"

struct output_file {
    std::string name;       /* OUTPUT as given, for messages */
    std::string final_path; /* where it lands: OUTPUT, or the file a symlink OUTPUT points to */
    std::string temp_path;  /* the named temporary file; empty for an unnamed one and once placed */
    bool unnamed = false;   /* the file has no name until finish_output links it */
    bool to_stdout = false; /* OUTPUT is "-" */
    bool streaming = false; /* standard output is a pipe (or other unseekable file) */
    output_stream stream;
    int fd = -1;
    SNDFILE *file = nullptr;
    output_plan plan;
    int32_t channels = 0;
};

/* Follows OUTPUT through symbolic links (dangling ones too) to the file to
 * write, and checks that it can be written (not a directory, not
 * write-protected, a name the file system takes). Fills `final_path`.
 * For "-", checks that standard output is open and no terminal.
 * Called before the input is read. */
bool check_output_path(const std::string &name, output_file &out, failure &why);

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

/* Closes and discards the unfinished file; safe to call at any point. */
void discard_output(output_file &out);

#endif
