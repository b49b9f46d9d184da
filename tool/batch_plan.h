/* What a many-files run will do before any worker starts: the output
 * directory, each FILE's output name in it, and how many workers run at once. */
#ifndef RINGMOD_TOOL_BATCH_PLAN_H
#define RINGMOD_TOOL_BATCH_PLAN_H

#include <cstdint>
#include <string>
#include <vector>

#include "failure.h"
#include "options.h"

/* One FILE and where its output goes. */
struct batch_item {
    std::string input;
    std::string output; /* DIR/name */
};

/* The output name of `input` in `dir`: the input's last path component with
 * `suffix` inserted before its extension ("takes/a.wav", "-rm" -> "dir/a-rm.wav"). */
std::string batch_output_name(const std::string &dir, const std::string &input, const std::string &suffix);

/* Makes DIR when it is missing (one level), checks it is a directory, opens
 * it into `dir_fd` (held for the whole run, so every worker writes into the
 * directory checked here) and lists every FILE with its output. A usage
 * failure when a FILE is standard input or no regular file, when two FILEs
 * would write the same output, or when an output is one of the FILEs (by
 * device and inode, through any name); an output failure when DIR cannot be
 * made. Called once, before any worker starts. */
bool plan_batch(const tool_options &options, std::vector<batch_item> &items, int &dir_fd, failure &why);

/* How many workers to run: -j as given, else the cores this process may run
 * on; never more than there are files. */
int32_t batch_jobs(const tool_options &options, size_t files);

#endif
