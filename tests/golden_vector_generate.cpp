/* Writes the golden vector: runs a fixed set of voices through the built
 * module and records inputs and results. Before writing, it checks every
 * result against the filter's formula evaluated here in long double, so the
 * file records right values, not just the module's. Run it on the 64-bit
 * Linux build:  golden_vector_generate OUTPUT_FILE */
#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "float_bits.h"
#include "golden_vector.h"
#include "ring_reference.h"
#include "zot_application_api.h"

namespace {

// Plans a fixed list of voices in memory, has the module fill in their results, and writes the
// list out once the results pass an independent check. Each voice is a list of steps run in order,
// and preferences and the frame counter carry over from one step to the next. golden_replay fills
// stored_bits and out in place, then check_voice walks the same steps with its own carrier_state.
// Block inputs come from one shared random sequence, so adding, resizing or reordering a block
// changes the inputs of the blocks planned after it.
constexpr int32_t TOKEN_FREQ = 0;
constexpr int32_t TOKEN_MODE = 1;
constexpr int32_t TOKEN_MIX = 2;
// Above this a float cannot hold every whole number: 16777217 rounds to 16777216. The voices that
// skip this far show whether the frame count stays exact.
constexpr uint64_t FLOAT_EXACT_LIMIT = 16777216; /* 2^24 */

/* A small fixed pseudo-random sequence (splitmix64), so that the inputs are
 * the same every time the file is written. */
uint64_t random_state = 0x5EED0F1E1DC0FFEEull;
uint64_t next_random()
{
    uint64_t z = (random_state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

int32_t random_in(int64_t low, int64_t high)
{
    // The span is taken in 64 bits because the full int32 range has 2^32 values, one more than a
    // uint32_t can hold. Needs low <= high, both within int32.
    const uint64_t span = static_cast<uint64_t>(high - low) + 1;
    return static_cast<int32_t>(low + static_cast<int64_t>(next_random() % span));
}

/* A rendered value: mostly audio-sized, some full 32-bit, a few extremes. */
int32_t random_rendered()
{
    // The default takes three of the eight outcomes, so values up to 2^30 in size are the most
    // frequent kind.
    switch (next_random() % 8) {
    case 0: return random_in(-1000, 1000);
    case 1: return random_in(-8388608, 8388607);
    case 2: return random_in(-32768 * 256, 32767 * 256);
    case 3: return random_in(INT32_MIN, INT32_MAX);
    case 4: return next_random() % 2 ? INT32_MAX : INT32_MIN;
    default: return random_in(-(1 << 30), 1 << 30);
    }
}

/* A build-buffer value: what other voices left, sometimes close to the
 * wrap-around. */
int32_t random_dest()
{
    switch (next_random() % 6) {
    case 0: return random_in(INT32_MAX - 2000000, INT32_MAX);
    case 1: return random_in(INT32_MIN, INT32_MIN + 2000000);
    default: return random_in(-8388608, 8388607);
    }
}

golden_voice voice(const char *name, int32_t rate, bool stereo)
{
    golden_voice v;
    v.name = name;
    v.rate = rate;
    v.stereo = stereo;
    return v;
}

void set_bits(golden_voice &v, int32_t token, uint32_t bits)
{
    golden_step step;
    step.kind = GOLDEN_SET;
    step.token = token;
    step.value_bits = bits;
    v.steps.push_back(step);
}

void set(golden_voice &v, int32_t token, float value)
{
    set_bits(v, token, bits_of(value));
}

void advance(golden_voice &v, uint64_t frames)
{
    golden_step step;
    step.kind = GOLDEN_ADVANCE;
    step.frames = frames;
    v.steps.push_back(step);
}

// Appends a block with its inputs drawn now; out stays empty until the replay. Stereo values are
// interleaved, so 16 frames give 32 entries, and a block of 0 frames gives empty vectors.
void block(golden_voice &v, size_t frames)
{
    golden_step step;
    step.kind = GOLDEN_BLOCK;
    const size_t count = v.stereo ? 2 * frames : frames;
    for (size_t i = 0; i < count; ++i) {
        step.in.push_back(random_rendered());
        step.dest.push_back(random_dest());
    }
    v.steps.push_back(step);
}

/* Long stretches of the frame counter are crossed with a NaN frequency,
 * which adds nothing and costs no carrier evaluation. */
void skip_to(golden_voice &v, uint64_t frames, float then_freq)
{
    // The NaN has to be in place before the advance, and the real frequency follows it, so the
    // next block starts at the skipped-to frame.
    set_bits(v, TOKEN_FREQ, 0x7FC00000u);
    advance(v, frames);
    set(v, TOKEN_FREQ, then_freq);
}

// Reusing v is sound because voice() returns a fresh object, so no steps leak from one voice into
// the next.
std::vector<golden_voice> plan()
{
    const float inf = INFINITY;
    std::vector<golden_voice> voices;

    golden_voice v = voice("mono-defaults", 44100, false);
    block(v, 48);
    block(v, 48);
    block(v, 1);
    // The empty block must not move the frame counter: the blocks before it cover 48 + 48 + 1
    // frames, so the one after it starts at frame 97.
    block(v, 0);
    block(v, 48);
    voices.push_back(v);

    v = voice("stereo-defaults", 44100, true);
    for (int i = 0; i < 3; ++i)
        block(v, 24);
    voices.push_back(v);

    v = voice("stereo-modes", 44100, true);
    // Negative zero is not below the lower limit 0, so it is stored with its sign bit, yet it
    // compares equal to 0 and selects sine for both channels. 0.5 and 1.0 both select cosine for
    // the second.
    for (float mode : {0.0f, -0.0f, 0.5f, 1.0f}) {
        set(v, TOKEN_MODE, mode);
        block(v, 16);
    }
    voices.push_back(v);

    v = voice("mix-sweep", 48000, true);
    set(v, TOKEN_FREQ, 440.0f);
    for (float mix : {0.0f, 0.1f, 0.25f, 0.75f, 0.9f, 1.0f}) {
        set(v, TOKEN_MIX, mix);
        block(v, 16);
    }
    voices.push_back(v);

    v = voice("frequency-sweep", 44100, false);
    // The last two lie outside the limits at this rate: 30000 is stored as 22050 and 0.5 as 1.
    for (float freq : {1.0f, 3.7f, 440.0f, 1000.0f, 5000.0f, 11025.0f, 22050.0f, 30000.0f, 0.5f}) {
        set(v, TOKEN_FREQ, freq);
        block(v, 32);
    }
    voices.push_back(v);

    v = voice("rate-8000", 8000, false);
    set(v, TOKEN_FREQ, 1000.0f);
    block(v, 32);
    voices.push_back(v);

    v = voice("rate-96000", 96000, true);
    set(v, TOKEN_FREQ, 7.5f);
    set(v, TOKEN_MIX, 0.3f);
    block(v, 16);
    voices.push_back(v);

    v = voice("rate-22050-half-rate", 22050, true);
    set(v, TOKEN_FREQ, 11025.0f);
    block(v, 16);
    voices.push_back(v);

    v = voice("across-2^24-stereo", 44100, true);
    // Starts the block at frame 16777196, so its 40 frames cross 2^24 halfway through.
    skip_to(v, FLOAT_EXACT_LIMIT - 20, 440.0f);
    block(v, 40);
    set(v, TOKEN_FREQ, 22050.0f);
    block(v, 16);
    voices.push_back(v);

    v = voice("past-2^24-mono", 44100, false);
    skip_to(v, FLOAT_EXACT_LIMIT + 1000, 2.0f);
    block(v, 32);
    set(v, TOKEN_FREQ, 22050.0f);
    block(v, 32);
    set(v, TOKEN_MIX, 1.0f);
    block(v, 32);
    voices.push_back(v);

    v = voice("far-past-2^24", 48000, true);
    skip_to(v, 3 * FLOAT_EXACT_LIMIT + 5, 1234.5f);
    block(v, 32);
    voices.push_back(v);

    v = voice("nan-and-infinity", 44100, true);
    set(v, TOKEN_FREQ, inf);
    block(v, 8);
    set(v, TOKEN_FREQ, -inf);
    block(v, 8);
    set(v, TOKEN_MIX, inf);
    block(v, 8);
    set(v, TOKEN_MIX, -inf);
    block(v, 8);
    set(v, TOKEN_MODE, inf);
    set(v, TOKEN_MODE, -inf);
    block(v, 8);
    set_bits(v, TOKEN_MODE, 0x7FC00000u);
    block(v, 8);
    // The quiet bit is already set here, so sign and payload must come back unchanged.
    set_bits(v, TOKEN_MODE, 0xFFC00001u);
    set_bits(v, TOKEN_MIX, 0x7FC00000u);
    block(v, 8);
    set(v, TOKEN_MIX, 0.5f);
    // This NaN has its quiet bit clear: 0x7FA00000 must be stored as 0x7FE00000. Mix is back at
    // 0.5 first, so the frequency is the only NaN in this block.
    set_bits(v, TOKEN_FREQ, 0x7FA00000u);
    block(v, 8);
    set(v, TOKEN_FREQ, 2.0f);
    block(v, 8);
    voices.push_back(v);
    return voices;
}

/* The filter's preferences as this check follows them. */
struct carrier_state {
    // These starting values must equal the module's own defaults, since the "defaults" voices
    // render without setting anything.
    float freq = 2.0f;
    float mode = 1.0f;
    float mix = 0.5f;
    uint64_t frame = 0;
};

bool is_nan(float x)
{
    return x != x;
}

/* What the set should have stored: clamped, a NaN kept (made quiet). */
uint32_t expected_stored(int32_t token, uint32_t given, int32_t rate)
{
    const float value = float_of(given);
    // Handled on the bits before the clamp, because a NaN compares false with both limits and its
    // payload has to be matched exactly.
    if (is_nan(value))
        return given | 0x00400000u;
    const float lower = token == TOKEN_FREQ ? 1.0f : 0.0f;
    const float upper = token == TOKEN_FREQ ? static_cast<float>(rate) * 0.5f : 1.0f;
    return bits_of(value > upper ? upper : value < lower ? lower : value);
}

/* Checks one block against the formula in long double: a result may differ
 * only where the blend lies so close to a half that the rounding of the
 * module's double arithmetic decides it. Returns the number of such values
 * and sets *bad to the number of plain disagreements. */
int check_block(const golden_voice &v, const golden_step &step, carrier_state &c, int *bad)
{
    const float step_w = reference_step(static_cast<float>(v.rate), c.freq);
    const long double wet = c.mix;
    // The dry share is rounded to float before use, as part of the formula being checked; keeping
    // the wider value would shift the expected results for large inputs.
    const long double dry = static_cast<float>(1.0 - static_cast<double>(c.mix));
    int near_half = 0;
    const size_t channels = v.stereo ? 2 : 1;
    for (size_t i = 0; i < step.in.size(); ++i) {
        // Both channels of a stereo frame share one frame number: entries 6 and 7 belong to frame
        // 3 of the block.
        const uint64_t frame = c.frame + i / channels;
        const long double angle = static_cast<long double>(step_w) * static_cast<long double>(frame);
        const bool second = v.stereo && i % 2 == 1;
        const long double carrier = second && c.mode != 0.0f ? std::cos(angle) : std::sin(angle);
        const long double x = step.in[i];
        const long double y = wet * (x * carrier) + dry * x;
        // Unsigned subtraction recovers what was added even when the buffer wrapped: adding 20 to
        // INT32_MAX - 10 leaves INT32_MIN + 9, and the difference is still 20.
        const uint32_t got = static_cast<uint32_t>(step.out[i]) - static_cast<uint32_t>(step.dest[i]);
        // A NaN in mix or in the carrier makes the blend NaN, and then the block must leave the
        // buffer value as it was.
        if (y != y) {
            *bad += got != 0;
            continue;
        }
        const long double rounded = std::nearbyint(y);
        // Goes through int64_t because the blend can reach 2147483648, for INT32_MIN times a
        // carrier of -1, which int32_t cannot hold.
        const uint32_t want = static_cast<uint32_t>(static_cast<int64_t>(rounded));
        if (got == want)
            continue;
        const long double to_half = std::fabs(std::fabs(y - std::trunc(y)) - 0.5L);
        // The margin grows with the blend, as double rounding error does: for a blend of 2^30 it
        // is about 2^-18, and near zero the 2^-40 term takes over.
        if (to_half <= std::fabs(y) * 0x1p-48L + 0x1p-40L)
            ++near_half;
        else
            ++*bad;
    }
    // The counter moves on after NaN blocks too, so later blocks are checked at the right frame.
    c.frame += step.in.size() / channels;
    return near_half;
}

// Stops at the first wrong stored preference, since later blocks depend on it, but sums block
// disagreements over the whole voice. near_half is added to, not reset, so main gets one total for
// all voices.
bool check_voice(const golden_voice &v, int *near_half, std::string *error)
{
    carrier_state c;
    int bad = 0;
    for (const golden_step &step : v.steps) {
        if (step.kind == GOLDEN_SET) {
            const uint32_t want = expected_stored(step.token, step.value_bits, v.rate);
            if (step.stored_bits != want) {
                *error = v.name + ": setting " + std::to_string(step.token) + " stored the wrong value";
                return false;
            }
            // The checker continues from the stored value, not the one given, so the blocks that
            // follow are checked with the clamped preference.
            float *field = step.token == TOKEN_FREQ ? &c.freq : step.token == TOKEN_MODE ? &c.mode : &c.mix;
            *field = float_of(step.stored_bits);
        } else if (step.kind == GOLDEN_ADVANCE) {
            c.frame += step.frames;
        } else {
            *near_half += check_block(v, step, c, &bad);
        }
    }
    if (bad != 0) {
        *error = v.name + ": " + std::to_string(bad) + " values disagree with the filter's formula";
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: golden_vector_generate OUTPUT_FILE\n");
        return 2;
    }
    zot_module *module = ZOT_load_module(RINGMOD_MODULE_PATH);
    filter_entries fn{};
    if (module == nullptr || !find_filter_entries(ZOT_module_provider(module), &fn)) {
        std::fprintf(stderr, "golden_vector_generate: cannot use the module %s: %s\n", RINGMOD_MODULE_PATH, ZOT_error());
        return 1;
    }
    std::vector<golden_voice> voices = plan();
    int near_half = 0;
    for (golden_voice &v : voices) {
        std::string error;
        // The order matters: the replay fills in the results that check_voice then reads. One
        // failing voice ends the run before anything is written.
        if (!golden_replay(fn, &v, &error) || !check_voice(v, &near_half, &error)) {
            std::fprintf(stderr, "golden_vector_generate: voice %s: %s\n", v.name.c_str(), error.c_str());
            ZOT_unload_module(module);
            return 1;
        }
    }
    // The module can go before the write, because the voices hold plain values and the entries in
    // fn are not used again.
    ZOT_unload_module(module);
    std::string error;
    if (!golden_write(argv[1], voices, &error)) {
        std::fprintf(stderr, "golden_vector_generate: %s\n", error.c_str());
        return 1;
    }
    std::printf("wrote %s: %zu voices; %d values within rounding distance of a half\n", argv[1], voices.size(),
                near_half);
    return 0;
}
