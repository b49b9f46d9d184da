/* The progress line on stderr: percent, position and speed, redrawn in place,
 * shown only on a terminal and for inputs longer than a few seconds. */
#ifndef RINGMOD_TOOL_PROGRESS_H
#define RINGMOD_TOOL_PROGRESS_H

#include <chrono>
#include <cstdint>

struct progress_line {
    bool shown = false;
    int64_t total_frames = 0;
    int32_t rate = 0;
    std::chrono::steady_clock::time_point start, last_drawn;
};

/* Decides whether to show the line at all (not with --quiet, not when stderr
 * is no terminal, not for unknown lengths or ones of at most `min_seconds`)
 * and starts its clock. */
void start_progress(progress_line &line, bool quiet, int64_t total_frames, int32_t rate,
                    double min_seconds = 5.0);

/* Redraws the line for `done` frames, at most a few times a second. Called
 * once per block. */
void update_progress(progress_line &line, int64_t done);

/* Erases the line, so what follows on stderr starts on a clean line. */
void end_progress(progress_line &line);

#endif
