/* The output file: written under a temporary name beside OUTPUT and renamed
 * into place only when the whole render succeeded. */
#ifndef RINGMOD_TOOL_OUTPUT_FILE_H
#define RINGMOD_TOOL_OUTPUT_FILE_H

#include <sndfile.h>

#include <cstdint>
#include <string>

#include "failure.h"
#include "output_format.h"

struct output_file {
    std::string name;       /* OUTPUT as given, for messages */
    std::string final_path; /* where it lands: OUTPUT, or the file a symlink OUTPUT points to */
    std::string temp_path;  /* empty once renamed or removed */
    int fd = -1;
    SNDFILE *file = nullptr;
    output_plan plan;
    int32_t channels = 0;
};

/* Checks that OUTPUT can be written (not a directory, not write-protected)
 * and fills `final_path`. Called before the input is read. */
bool check_output_path(const std::string &name, output_file &out, failure &why);

/* Creates the temporary file and opens it for libsndfile. Called once, after
 * check_output_path; on failure nothing is left behind. */
bool create_output(output_file &out, const output_plan &plan, int32_t rate, int32_t channels, failure &why);

/* Writes `frames` rendered frames, in the plan's render format. The data may
 * be changed in place (8-bit rounding). Allocates nothing. */
bool write_output(output_file &out, void *data, int64_t frames, failure &why);

/* Closes the file and renames it to its final name. On failure the temporary
 * file is removed. */
bool finish_output(output_file &out, failure &why);

/* Closes and removes the temporary file; safe to call at any point. */
void discard_output(output_file &out);

#endif
