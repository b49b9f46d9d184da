/* Drawing the progress line. */
#include "progress.h"

#include <unistd.h>

#include <cstdio>

namespace {

// Keeps one line on stderr up to date by overwriting it, at most once per REDRAW until the last
// frame is reached. start_progress decides once whether the line is shown, and the other two
// functions do nothing when it is not.
constexpr auto REDRAW = std::chrono::milliseconds(200);

void clock_text(char *out, size_t size, double seconds)
{
    // Whole minutes are cut off first: 75.5 seconds gives 1 and 15.5, printed as "1:15.5".
    const long minutes = static_cast<long>(seconds / 60.0);
    std::snprintf(out, size, "%ld:%04.1f", minutes, seconds - 60.0 * static_cast<double>(minutes));
}

}  // namespace

void start_progress(progress_line &line, bool quiet, int64_t total_frames, int32_t rate, double min_seconds)
{
    line = progress_line{};
    line.total_frames = total_frames;
    line.rate = rate;
    // The checks for positive values come before the division, and also protect the divisions in
    // update_progress.
    line.shown = !quiet && isatty(STDERR_FILENO) && total_frames > 0 && rate > 0 &&
                 static_cast<double>(total_frames) / rate > min_seconds;
    line.start = std::chrono::steady_clock::now();
    line.last_drawn = line.start;
}

void update_progress(progress_line &line, int64_t done)
{
    if (!line.shown)
        return;
    const auto now = std::chrono::steady_clock::now();
    // The last update gets through however soon it comes, so the line can reach 100%.
    if (now - line.last_drawn < REDRAW && done < line.total_frames)
        return;
    line.last_drawn = now;
    const double elapsed = std::chrono::duration<double>(now - line.start).count();
    const double position = static_cast<double>(done) / line.rate;
    char at[32], of[32];
    clock_text(at, sizeof at, position);
    clock_text(of, sizeof of, static_cast<double>(line.total_frames) / line.rate);
    const double percent = 100.0 * static_cast<double>(done) / static_cast<double>(line.total_frames);
    if (elapsed > 0.0)
        std::fprintf(stderr, "\rringmod: %5.1f%%  %s of %s  %.0fx real time ", percent, at, of,
                     position / elapsed);
    else
        std::fprintf(stderr, "\rringmod: %5.1f%%  %s of %s ", percent, at, of);
    std::fflush(stderr);
}

void end_progress(progress_line &line)
{
    if (!line.shown)
        return;
    std::fprintf(stderr, "\r\033[K");
    std::fflush(stderr);
    // Makes a second call harmless, as when play ends the line itself and its owner does so again.
    line.shown = false;
}
