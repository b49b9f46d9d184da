/* The fast carrier path against the scalar passes over many values (10^9 by
 * default): random blocks over mixed cases through both modules' processing
 * entries, every destination value compared. Worker processes share the
 * work; each has its own copy of both modules.
 * Usage: carrier_sweep [values] [workers] */
#include <cfenv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "module_entries.h"

namespace {

// What one call of process() feeds the module: count is in int32_t values, not frames, and a null
// values pointer means the block advances without any data written.
struct script {
    const int32_t *values;
    uint32_t count;
};

// The mixer handed to the module. a1 carries the address of a script; the copy is cut to the room
// left before dest_end, and *dest moves on by the same count even when nothing is copied, as the
// warm-up relies on.
int32_t ZOT_CALL scripted_mix(intptr_t a1, intptr_t, intptr_t, int32_t **dest, int32_t *dest_end,
                              intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, uint32_t, int32_t)
{
    const auto *s = reinterpret_cast<const script *>(a1);
    const uint32_t room = static_cast<uint32_t>(dest_end - *dest);
    const uint32_t count = s->count < room ? s->count : room;
    if (s->values != nullptr)
        std::memcpy(*dest, s->values, count * sizeof(int32_t));
    *dest += count;
    return 0;
}

const mixer_ops scripted_ops = {nullptr, scripted_mix};

// Runs one block through a module's processing entry. The script and the cursor live on this stack
// frame, so they are good for this call only; count is in values, so 100 stereo frames are passed
// as 200.
void process(const module_entries &m, sample_state *voice, const int32_t *values, uint32_t count,
             int32_t *dest, bool stereo)
{
    script s{values, count};
    int32_t *cursor = dest;
    m.process(voice, reinterpret_cast<intptr_t>(&s), 0, 0, &cursor, dest + count, 0, 0, 0, 0, 0, 0,
              &scripted_ops, stereo ? 1u : 0u);
}

// Hands over the address of the parameter, which ends with this call. The tokens used here are 0
// for the frequency, 1 for the mode and 2 for the mix.
void set(const module_entries &m, sample_state *voice, int32_t token, float value)
{
    m.set_preference(voice, token, &value);
}

/* A voice whose counter stands at frames, reached with a NaN frequency. */
sample_state *warmed_voice(const module_entries &m, driver_state *driver, uint64_t frames)
{
    sample_state *voice = m.open_sample(driver, 1);
    set(m, voice, 0, NAN);
    std::vector<int32_t> dest(128000);
    // Blocks are capped at the size of dest and run in mono, one value per frame: 10^7 frames take
    // 78 blocks of 128,000 and one of 16,000. With frames 0 the loop does not run.
    for (; frames > 0;) {
        const uint32_t block = frames < 128000 ? static_cast<uint32_t>(frames) : 128000;
        process(m, voice, nullptr, block, dest.data(), false);
        frames -= block;
    }
    return voice;
}

const float FREQS[] = {2.0f, 440.0f, 1000.0f, 5352.6f, 22050.0f, NAN};
const float MIXES[] = {0.5f, 0.1f, 0.3f, 0.0f, 1.0f, 0.25f, 0.7071f, NAN};
// -0.0f equals 0.0f but differs in its sign bit, and NaN equals nothing, so both paths must take
// the same branch on each.
const float MODES[] = {1.0f, 0.0f, -0.0f, NAN};
const int ROUNDINGS[] = {FE_TONEAREST, FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO};
/* Frame counters the voices start from: 0, 10^7, both sides of 2^24, 3 * 10^7,
 * just below 2^29 (where the vector angles stop advancing by additions) and
 * 10^9. */
const uint64_t STARTS[] = {0,        10000000, (uint64_t{1} << 24) - 3, (uint64_t{1} << 24) + 5,
                           30000000, (uint64_t{1} << 29) - 20000, 1000000000};
constexpr int REGIONS = static_cast<int>(std::size(STARTS));

// Sent from worker to parent as raw bytes, so it must stay free of pointers and of members that
// own memory.
struct tally {
    uint64_t values;
    uint64_t mismatches;
};

/* One worker's share: `values` values compared, the first few mismatches
 * printed. */
tally sweep(const module_entries &scalar, const module_entries &fast, uint64_t values, uint64_t seed)
{
    zot_driver *host = ZOT_open_driver(44100, 2, 1024);
    // Index 0 is the scalar module and 1 the fast one, here and in drivers, voices and dest.
    const module_entries *modules[2] = {&scalar, &fast};
    driver_state *drivers[2];
    sample_state *voices[2][REGIONS];
    uint64_t frames_from_zero = 0;
    for (int k = 0; k < 2; ++k) {
        drivers[k] = modules[k]->open_driver(ZOT_driver_handle(host), 0, 0);
        // Each voice is warmed once and then kept between blocks, so its counter moves on from its
        // start. The voice 20,000 frames below 2^29 needs at least two blocks of at most 16,000
        // frames to cross it.
        for (int r = 0; r < REGIONS; ++r)
            voices[k][r] = warmed_voice(*modules[k], drivers[k], STARTS[r]);
    }

    // The seed fixes the whole sequence of draws, so a run with the same arguments repeats its
    // blocks. Adding or moving a draw changes the blocks that follow.
    std::mt19937_64 rng(seed);
    std::uniform_int_distribution<int32_t> any(INT32_MIN, INT32_MAX);
    // 32,000 values hold the largest block, 16,000 stereo frames.
    std::vector<int32_t> input(32000), start(32000), dest[2] = {std::vector<int32_t>(32000), std::vector<int32_t>(32000)};
    tally t{0, 0};
    // Tested between blocks only, so the last block can carry the total past the share by up to
    // 31,999 values.
    while (t.values < values) {
        const bool stereo = rng() % 2 == 0;
        const int region = static_cast<int>(rng() % REGIONS);
        const float freq = FREQS[rng() % std::size(FREQS)];
        const float mix = MIXES[rng() % std::size(MIXES)];
        const float mode = MODES[rng() % std::size(MODES)];
        const uint64_t pick = rng() % 20;
        // Picks 0 to 16 round to nearest, 85% of the blocks; 17, 18 and 19 select entries 1, 2 and
        // 3, the other directions at 5% each.
        const int rounding = pick < 17 ? FE_TONEAREST : ROUNDINGS[pick - 16];
        const bool audio = rng() % 2 == 0;
        const uint32_t frames = 1 + static_cast<uint32_t>(rng() % 16000);
        const uint32_t count = frames * (stereo ? 2 : 1);

        // Keeps region 0 near the start of the counter: past 2^20 frames its voices are reopened
        // in both modules. The new voices need no settings here, as all three preferences are set
        // before each block.
        if (region == 0 && frames_from_zero > (1u << 20)) {
            for (int k = 0; k < 2; ++k) {
                modules[k]->close_sample(voices[k][0]);
                voices[k][0] = modules[k]->open_sample(drivers[k], 1);
            }
            frames_from_zero = 0;
        }
        if (region == 0)
            frames_from_zero += frames;

        const double phase = static_cast<double>(rng() % 1000);
        for (uint32_t i = 0; i < count; ++i) {
            if (audio) {
                // The tone and its noise reach at most 20,300 in size, and times 256 that is
                // 5,196,800, well inside int32_t.
                const double tone = 20000.0 * std::sin(phase + 0.031 * static_cast<double>(i));
                input[i] = (static_cast<int32_t>(tone) + static_cast<int32_t>(rng() % 601) - 300) * 256;
            } else {
                input[i] = any(rng);
            }
            // The destination starts from random 32-bit content, the same for both modules, so the
            // comparison also covers how a block combines with what was there.
            start[i] = static_cast<int32_t>(rng());
        }
        for (int k = 0; k < 2; ++k) {
            sample_state *voice = voices[k][region];
            set(*modules[k], voice, 0, freq);
            set(*modules[k], voice, 1, mode);
            set(*modules[k], voice, 2, mix);
            std::memcpy(dest[k].data(), start.data(), count * sizeof(int32_t));
            // The rounding mode holds for the whole thread, so it is changed around the module's
            // call alone; the preferences, the input and the printing stay at round to nearest.
            std::fesetround(rounding);
            process(*modules[k], voice, input.data(), count, dest[k].data(), stereo);
            std::fesetround(FE_TONEAREST);
        }
        for (uint32_t i = 0; i < count; ++i)
            if (dest[0][i] != dest[1][i]) {
                // The limit is per worker, so eight workers can print up to 40 lines; the count
                // below goes on regardless.
                if (t.mismatches < 5)
                    std::fprintf(stderr,
                                 "mismatch: %s, freq %g, mix %g, mode %g, rounding %#x, region %d, value %u "
                                 "(scratch %d): scalar %d, fast %d\n",
                                 stereo ? "stereo" : "mono", freq, mix, mode, rounding, region, i, input[i],
                                 dest[0][i], dest[1][i]);
                t.mismatches += 1;
            }
        t.values += count;
    }
    return t;
}

}  // namespace

int main(int argc, char **argv)
{
    // Text that is not a number parses as 0, which the check below turns into the usage message.
    const uint64_t values = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1000000000ull;
    const int workers = argc > 2 ? std::atoi(argv[2]) : 8;
    if (values == 0 || workers <= 0) {
        std::fprintf(stderr, "usage: carrier_sweep [values] [workers]\n");
        return 2;
    }
    module_entries scalar{}, fast{};
    // Both modules are loaded before the fork, so the workers inherit them at once and need no
    // loading of their own.
    if (!load_module_entries(RINGMOD_SCALAR_MODULE_PATH, &scalar) || !load_module_entries(RINGMOD_NARROWED_MODULE_PATH, &fast))
        return 1;

    const auto began = std::chrono::steady_clock::now();
    std::vector<int> pipes(static_cast<size_t>(workers));
    for (int w = 0; w < workers; ++w) {
        int fds[2];
        if (pipe(fds) != 0) {
            std::perror("carrier_sweep: pipe");
            return 1;
        }
        const pid_t child = fork();
        if (child == 0) {
            close(fds[0]);
            // The + 1 makes up for the division's remainder: 10^9 over 8 workers gives 125,000,001
            // each. The seed differs per worker, so that they do not all compare the same blocks.
            const tally t = sweep(scalar, fast, values / static_cast<uint64_t>(workers) + 1, 0x5eedull + static_cast<uint64_t>(w));
            const ssize_t written = write(fds[1], &t, sizeof t);
            // _exit skips the exit handlers and stdio buffers inherited from the parent, which
            // must run or be flushed there only.
            _exit(written == static_cast<ssize_t>(sizeof t) ? 0 : 3);
        }
        // Closed before the next fork, so that no later worker holds this write end. A worker that
        // dies then gives the parent an end of file instead of a read that blocks for good.
        close(fds[1]);
        pipes[static_cast<size_t>(w)] = fds[0];
    }
    tally total{0, 0};
    bool complete = true;
    for (int fd : pipes) {
        tally t{};
        // Blocks until this worker is done; the others' tallies wait in their pipes. A short read
        // is how a failed worker is noticed.
        if (read(fd, &t, sizeof t) != static_cast<ssize_t>(sizeof t))
            complete = false;
        total.values += t.values;
        total.mismatches += t.mismatches;
        close(fd);
    }
    while (wait(nullptr) > 0) {
    }
    // Includes the warm-up of the voices in each worker, not the comparison alone.
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    /* Unloaded here, while the host library's own state still exists. */
    ZOT_unload_module(fast.module);
    ZOT_unload_module(scalar.module);
    std::printf("carrier sweep: %llu values compared (%d workers, %.1f s), %llu mismatches%s\n",
                static_cast<unsigned long long>(total.values), workers, seconds,
                static_cast<unsigned long long>(total.mismatches), complete ? "" : ", a worker failed");
    return total.mismatches == 0 && complete ? 0 : 1;
}
