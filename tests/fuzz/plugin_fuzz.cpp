/* A libFuzzer target for the plug-ins: each input picks one of the four
 * plug-ins (LV2 or LADSPA, mono or stereo) and a sample rate, then drives it
 * through its format's descriptor as a host would: instantiate, connect,
 * activate, run with any block size, controls changed and disconnected
 * between runs, in-place runs, deactivate, activate again, clean up.
 *
 * Input: the plug-in and the rate, then operations of one byte (modulo
 * OP_COUNT) with their arguments; a read past the end gives zeros.
 *
 * Checks, failing with a message and an abort:
 * - instantiate refuses exactly the rates that are no positive finite float;
 * - every output sample equals the formula in long double (the input to
 *   build scale, the carrier of the frame counted from activation, blend,
 *   rounding, 32-bit wrap-around, back to float), except where the blend lies
 *   within rounding distance of a half;
 * - a run writes no output past its frames and, when not in place, leaves its
 *   input alone; a run with an audio port unconnected writes nothing. */
#include <ladspa.h>
#include <lv2/core/lv2.h>

#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz_input.h"
#include "ring_reference.h"
#include <vector>

namespace {

using namespace fuzz;

constexpr uint32_t PORT_FREQ = 0, PORT_FIRST_AUDIO = 3;
constexpr float FALLBACK[3] = {2.0f, 1.0f, 0.5f};
constexpr size_t FRAMES_PER_INPUT = 200000;
constexpr uint32_t CANARY_BITS = 0x7FC0DEADu; /* a NaN no run writes */
constexpr size_t CANARY_FRAMES = 16;

enum op { OP_SET_CONTROL, OP_DISCONNECT_CONTROL, OP_RUN, OP_RUN_IN_PLACE, OP_RUN_UNCONNECTED, OP_ACTIVATE,
          OP_DEACTIVATE, OP_COUNT };

/* The instance as the host holds it, and what the plug-in should hold. */
struct session {
    const LV2_Descriptor *lv2;
    const LADSPA_Descriptor *ladspa;
    void *handle;
    uint32_t channels;
    float rate;
    float controls[3];
    bool connected[3];
    uint64_t frame; /* frames run since activation */
    size_t frames_run;
};

/* Input samples: audio within full scale, some beyond it, some at the
 * 24-bit grid's halves, and now and then a NaN or an infinity. */
float random_sample(uint64_t &state)
{
    const uint64_t r = next_random(state);
    const int32_t low = static_cast<int32_t>(r >> 32);
    switch (r % 10) {
    case 0: return static_cast<float>(low) / 2147483648.0f * 300.0f;
    case 1: return (static_cast<float>(low % 8388608) + 0.5f) / 8388608.0f;
    case 2: return float_of(static_cast<uint32_t>(low));
    case 3: return (r >> 8) % 2 ? 1.0f : -1.0f;
    default: return static_cast<float>(low) / 2147483648.0f;
    }
}

/* Patterns at the controls' edges, as in the module's target. */
const uint32_t PATTERNS[] = {
    0x00000000u, 0x80000000u, 0x00000001u, 0x007FFFFFu, 0x7F800000u, 0xFF800000u, 0x7FC00000u, 0xFFFFFFFFu,
    0x3F800000u, 0x3F000000u, 0x40000000u, 0x3F7FFFFFu, 0xBF800000u, 0x46BB8000u, 0x46AC4400u, 0x43DC0000u,
};

uint32_t port_total(const session &s)
{
    return PORT_FIRST_AUDIO + 2 * s.channels;
}

void connect(session &s, uint32_t port, float *data)
{
    if (s.lv2 != nullptr)
        s.lv2->connect_port(s.handle, port, data);
    else
        s.ladspa->connect_port(s.handle, port, data);
}

void activate(session &s)
{
    if (s.lv2 != nullptr)
        s.lv2->activate(s.handle);
    else
        s.ladspa->activate(s.handle);
    s.frame = 0;
}

/* Both formats may leave deactivate out; a host calls it only when given. */
void deactivate(session &s)
{
    if (s.lv2 != nullptr && s.lv2->deactivate != nullptr)
        s.lv2->deactivate(s.handle);
    if (s.ladspa != nullptr && s.ladspa->deactivate != nullptr)
        s.ladspa->deactivate(s.handle);
}

void run(session &s, uint32_t frames)
{
    if (s.lv2 != nullptr)
        s.lv2->run(s.handle, frames);
    else
        s.ladspa->run(s.handle, frames);
}

/* Held to [lower, upper] by ordered float comparisons, upper first; a NaN
 * stays. */
float held(float value, float lower, float upper)
{
    return value > upper ? upper : value < lower ? lower : value;
}

/* The build-scale value of a sample: x * 2^23 to the nearest integer, ties to
 * even, held to the int32 range; NaN gives 0. */
long double build_value(float x)
{
    const long double scaled = static_cast<long double>(x) * 8388608.0L;
    if (std::isnan(scaled))
        return 0.0L;
    if (scaled >= 2147483647.0L)
        return 2147483647.0L;
    if (scaled <= -2147483648.0L)
        return -2147483648.0L;
    return std::nearbyint(scaled);
}

float output_of(int64_t k)
{
    const int32_t wrapped = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(k)));
    return static_cast<float>(static_cast<long double>(wrapped) / 8388608.0L);
}

/* One run of `frames` frames, with separate buffers, in place, or with one
 * audio port unconnected; the outputs checked against the formula. */
void run_and_check(session &s, uint32_t frames, int how, uint64_t seed)
{
    current_op = "run " + std::to_string(frames) + " frames" +
                 (how == OP_RUN_IN_PLACE ? " in place" : how == OP_RUN_UNCONNECTED ? " unconnected" : "");
    const size_t count = frames + CANARY_FRAMES;
    std::vector<float> in[2], out[2], before[2];
    uint64_t state = seed;
    for (uint32_t c = 0; c < s.channels; ++c) {
        in[c].resize(count);
        for (float &x : in[c])
            x = random_sample(state);
        before[c] = in[c];
        out[c].assign(count, float_of(CANARY_BITS));
    }
    const bool in_place = how == OP_RUN_IN_PLACE;
    for (uint32_t c = 0; c < s.channels; ++c) {
        connect(s, PORT_FIRST_AUDIO + c, in[c].data());
        connect(s, PORT_FIRST_AUDIO + s.channels + c, in_place ? in[c].data() : out[c].data());
    }
    const uint32_t unconnected = PORT_FIRST_AUDIO + static_cast<uint32_t>(seed % (2 * s.channels));
    if (how == OP_RUN_UNCONNECTED)
        connect(s, unconnected, nullptr);
    run(s, frames);

    if (how == OP_RUN_UNCONNECTED) {
        for (uint32_t c = 0; c < s.channels; ++c) {
            for (size_t i = 0; i < count; ++i) {
                if (bits_of(out[c][i]) != CANARY_BITS)
                    fail("a run with port %u unconnected wrote output", unconnected);
                if (bits_of(in[c][i]) != bits_of(before[c][i]))
                    fail("a run with port %u unconnected wrote its input", unconnected);
            }
        }
        return;
    }

    /* The block settings as the formula gives them, in float and double;
     * carrier and blend in long double. */
    const float freq = held(s.connected[0] ? s.controls[0] : FALLBACK[0], 1.0f, s.rate * 0.5f);
    const float mode = s.connected[1] ? s.controls[1] : FALLBACK[1];
    const float mix = held(s.connected[2] ? s.controls[2] : FALLBACK[2], 0.0f, 1.0f);
    const long double step = reference_step(s.rate, freq);
    const long double wet = mix;
    const long double dry = static_cast<float>(1.0 - static_cast<double>(mix));
    for (uint32_t c = 0; c < s.channels; ++c) {
        const std::vector<float> &result = in_place ? in[c] : out[c];
        for (uint32_t i = 0; i < frames; ++i) {
            const long double angle = step * static_cast<long double>(s.frame + i);
            const long double carrier = c == 1 && mode != 0.0f ? std::cos(angle) : std::sin(angle);
            const long double v = build_value(before[c][i]);
            const long double y = wet * (v * carrier) + dry * v;
            const int64_t k = std::isnan(y) ? 0 : static_cast<int64_t>(std::nearbyint(y));
            const float want = output_of(k);
            const float got = result[i];
            if (bits_of(got) == bits_of(want))
                continue;
            /* Next to a half the plug-in's double may round to the integer
             * next to k (wrapped around like k). */
            const long double to_half = std::fabs(std::fabs(y - std::trunc(y)) - 0.5L);
            const bool neighbour = bits_of(got) == bits_of(output_of(k + 1)) || bits_of(got) == bits_of(output_of(k - 1));
            if (!std::isnan(y) && to_half <= (std::fabs(v) + 1.0L) * 0x1p-44L && neighbour)
                continue;
            fail("channel %u frame %llu: %a, the formula gives %a (input %a, y %.6Lf, freq %a, mode %a, mix %a)", c,
                 static_cast<unsigned long long>(s.frame + i), static_cast<double>(got), static_cast<double>(want),
                 static_cast<double>(before[c][i]), y, static_cast<double>(freq), static_cast<double>(mode),
                 static_cast<double>(mix));
        }
        for (size_t i = frames; i < count; ++i) {
            if (!in_place && bits_of(out[c][i]) != CANARY_BITS)
                fail("channel %u: output written past the run's %u frames", c, frames);
            if (bits_of(in[c][i]) != bits_of(before[c][i]))
                fail("channel %u: input written past the run's %u frames", c, frames);
        }
        if (!in_place)
            for (uint32_t i = 0; i < frames; ++i)
                if (bits_of(in[c][i]) != bits_of(before[c][i]))
                    fail("channel %u: the run wrote its input", c);
    }
    s.frame += frames;
    s.frames_run += frames;
    /* The host's buffers go away: the ports must not keep them. */
    for (uint32_t p = PORT_FIRST_AUDIO; p < port_total(s); ++p)
        connect(s, p, nullptr);
}

uint32_t choose_frames(byte_reader &in)
{
    switch (u8(in) % 6) {
    case 0: return u8(in) % 4;
    case 1: return u8(in);
    case 2: return 1024 - 2 + u8(in) % 5; /* around the plug-in's piece */
    case 3: return 2048 - 2 + u8(in) % 5;
    case 4: return u16(in) % 9000;
    default: return u16(in);
    }
}

}  // namespace

extern "C" const LV2_Descriptor *lv2_descriptor(uint32_t index);
extern "C" const LADSPA_Descriptor *ladspa_descriptor(unsigned long index);

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    byte_reader in{data, size, 0};
    session s{};
    const uint8_t pick = u8(in);
    const bool is_lv2 = pick % 2 == 0;
    s.channels = (pick / 2) % 2 + 1;
    static const double RATES[] = {44100.0, 48000.0, 8000.0, 96000.0, 22050.0, 192000.0, 1.0, 2.0, 3.0, 11025.0};
    const uint8_t rate_pick = u8(in);
    double rate = RATES[rate_pick % (sizeof RATES / sizeof RATES[0])];
    unsigned long ladspa_rate = static_cast<unsigned long>(rate);
    if (rate_pick >= 0xE0) {
        /* LV2 hands over a double, LADSPA an unsigned long. */
        const uint64_t raw = static_cast<uint64_t>(u32(in)) | static_cast<uint64_t>(u32(in)) << 32;
        if (is_lv2)
            std::memcpy(&rate, &raw, sizeof rate);
        ladspa_rate = static_cast<unsigned long>(raw);
    }
    if (!is_lv2)
        rate = static_cast<double>(ladspa_rate);
    const float rate_f = static_cast<float>(rate);
    const bool acceptable = rate_f > 0.0f && std::isfinite(rate_f);
    current_op = std::string("instantiate ") + (is_lv2 ? "LV2" : "LADSPA") + (s.channels == 2 ? " stereo" : " mono") +
                 " at " + std::to_string(rate);
    if (is_lv2) {
        s.lv2 = lv2_descriptor(s.channels - 1);
        s.handle = s.lv2->instantiate(s.lv2, rate, "/nonexistent/bundle/", nullptr);
    } else {
        s.ladspa = ladspa_descriptor(s.channels - 1);
        s.handle = s.ladspa->instantiate(s.ladspa, ladspa_rate);
    }
    if ((s.handle != nullptr) != acceptable)
        fail(acceptable ? "refused" : "accepted");
    if (s.handle == nullptr)
        return 0;
    s.rate = rate_f;
    for (uint32_t c = 0; c < 3; ++c) {
        s.controls[c] = FALLBACK[c];
        s.connected[c] = true;
        connect(s, c, &s.controls[c]);
    }
    activate(s);

    while (in.at < in.size) {
        const uint8_t op = u8(in) % OP_COUNT;
        switch (op) {
        case OP_SET_CONTROL: {
            const uint32_t port = u8(in) % 3;
            const uint8_t value_pick = u8(in);
            s.controls[port] = float_of(value_pick < 0x80 ? PATTERNS[value_pick % (sizeof PATTERNS / sizeof PATTERNS[0])]
                                                          : u32(in));
            if (value_pick % 3 == 0)
                s.controls[port] = static_cast<float>(u16(in)) / (port == PORT_FREQ ? 2.0f : 65535.0f);
            s.connected[port] = true;
            connect(s, port, &s.controls[port]);
            break;
        }
        case OP_DISCONNECT_CONTROL: {
            const uint32_t port = u8(in) % 3;
            s.connected[port] = false;
            connect(s, port, nullptr);
            break;
        }
        case OP_RUN:
        case OP_RUN_IN_PLACE:
        case OP_RUN_UNCONNECTED: {
            const uint32_t frames = choose_frames(in);
            const uint64_t seed = u32(in);
            if (s.frames_run + frames <= FRAMES_PER_INPUT)
                run_and_check(s, frames, op, seed);
            break;
        }
        case OP_ACTIVATE: activate(s); break;
        default: deactivate(s); break;
        }
    }
    deactivate(s);
    current_op = "cleanup";
    if (s.lv2 != nullptr)
        s.lv2->cleanup(s.handle);
    else
        s.ladspa->cleanup(s.handle);
    return 0;
}
