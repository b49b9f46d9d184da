/* The many-files form: every FILE rendered into the output directory, each
 * by a worker process of its own (the filter module's scratch area is one
 * per process), up to -j at once. */
#ifndef RINGMOD_TOOL_BATCH_H
#define RINGMOD_TOOL_BATCH_H

#include "options.h"

/* Renders options.input to options.output and returns the exit code; runs
 * in a worker, with that worker's stderr. */
typedef int (*render_one_fn)(const tool_options &options);

/* Called by main instead of the one-file path when --output-dir is given.
 * Starts a forked worker per FILE, passes each worker's stderr on line by
 * line, prints a one-line summary and returns the highest exit code of the
 * files. A signal (Ctrl-C) is passed to every running worker, which removes
 * its unfinished output; no further file starts, and the code is 128 + N. */
int run_batch(const tool_options &options, render_one_fn render_one);

#endif
