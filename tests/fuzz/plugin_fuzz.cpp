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
 *   within rounding distance of a half; the carrier's angle is step * t plus
 *   the phase a frequency change carries on (formed in double as the
 *   plug-ins document it), and a mix change ramps over sub-blocks of 16
 *   frames, each with its share;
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

constexpr uint32_t CONTROL_FREQ = 0, CONTROL_MODE = 1, CONTROL_MIX = 2;
constexpr float FALLBACK[3] = {2.0f, 1.0f, 0.5f};
constexpr uint32_t RAMP_STEP_FRAMES = 16;
constexpr double TWO_PI = 0x1.921fb54442d18p+2;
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
    /* The carrier's step in force and the phase it carries; false: the
     * next run starts afresh. */
    bool anchored;
    float step;
    double phase;
    /* The mix ramp: sub-block `done` of `steps`, `in_step` frames into it. */
    bool mix_started;
    float mix_from;
    float mix_to;
    uint32_t steps;
    uint32_t done;
    uint32_t in_step;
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

/* Ports: mono freq, mix, in, out; stereo freq, mode, mix, in_l, in_r,
 * out_l, out_r; LV2's transport input last, left unconnected here. */
uint32_t first_audio(const session &s)
{
    return s.channels == 2 ? 3 : 2;
}

uint32_t port_total(const session &s)
{
    return first_audio(s) + 2 * s.channels;
}

/* The port of a control; the mono plug-ins have no mode (-1). */
int control_port(const session &s, uint32_t control)
{
    if (s.channels == 2)
        return static_cast<int>(control);
    if (control == CONTROL_MODE)
        return -1;
    return control == CONTROL_FREQ ? 0 : 1;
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
    s.anchored = false;
    s.mix_started = false;
    s.done = s.steps;
    s.in_step = 0;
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

/* The angle as the plug-ins form it in double: the product, then the phase. */
double angle_at(float step, double phase, uint64_t frame)
{
    const double product = static_cast<double>(step) * static_cast<double>(frame);
    return product + phase;
}

/* A new step goes on from the angle reached: the phase is the difference,
 * reduced by fmod with the double nearest 2*pi; not finite, 0. */
void follow_step(session &s, float step)
{
    if (!s.anchored) {
        s.phase = 0.0;
        s.anchored = true;
    } else if (bits_of(step) != bits_of(s.step)) {
        const double product = static_cast<double>(step) * static_cast<double>(s.frame);
        const double phase = std::fmod(angle_at(s.step, s.phase, s.frame) - product, TWO_PI);
        s.phase = std::isfinite(phase) ? phase : 0.0;
    }
    s.step = step;
}

/* Sub-block k of K from a to b has a + (b - a) * (k + 1) / K, the last b. */
float share_now(const session &s)
{
    if (s.done + 1 >= s.steps)
        return s.mix_to;
    return static_cast<float>(s.mix_from + (static_cast<double>(s.mix_to) - s.mix_from) * (s.done + 1) / s.steps);
}

/* A new mix ramps from the share in force; the first one, or a NaN at
 * either end, is taken at once. */
void follow_mix(session &s, float mix)
{
    if (s.mix_started && bits_of(mix) == bits_of(s.mix_to))
        return;
    const bool at_once = !s.mix_started || std::isnan(mix) || std::isnan(s.mix_to);
    s.mix_from = share_now(s);
    s.mix_to = mix;
    s.mix_started = true;
    s.done = at_once ? s.steps : 0;
    s.in_step = 0;
}

/* The share of the next frame. */
float next_share(session &s)
{
    if (s.done >= s.steps)
        return s.mix_to;
    const float share = share_now(s);
    if (++s.in_step == RAMP_STEP_FRAMES) {
        s.in_step = 0;
        s.done += 1;
    }
    return share;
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
        connect(s, first_audio(s) + c, in[c].data());
        connect(s, first_audio(s) + s.channels + c, in_place ? in[c].data() : out[c].data());
    }
    const uint32_t unconnected = first_audio(s) + static_cast<uint32_t>(seed % (2 * s.channels));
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
    const float mode = s.channels == 2 && s.connected[1] ? s.controls[1] : FALLBACK[1];
    const float mix = held(s.connected[CONTROL_MIX] ? s.controls[CONTROL_MIX] : FALLBACK[CONTROL_MIX], 0.0f, 1.0f);
    const float step = reference_step(s.rate, freq);
    follow_step(s, step);
    follow_mix(s, mix);
    std::vector<float> shares(frames);
    for (uint32_t i = 0; i < frames; ++i)
        shares[i] = next_share(s);
    for (uint32_t c = 0; c < s.channels; ++c) {
        const std::vector<float> &result = in_place ? in[c] : out[c];
        for (uint32_t i = 0; i < frames; ++i) {
            const long double wet = shares[i];
            const long double dry = static_cast<float>(1.0 - static_cast<double>(shares[i]));
            const long double angle = angle_at(step, s.phase, s.frame + i);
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
                 static_cast<double>(shares[i]));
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
    for (uint32_t p = first_audio(s); p < port_total(s); ++p)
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
    const double steps = std::nearbyint(static_cast<double>(rate_f) * 0.010 / RAMP_STEP_FRAMES);
    s.steps = steps < 1.0 ? 1 : steps > 1e6 ? 1000000 : static_cast<uint32_t>(steps);
    for (uint32_t c = 0; c < 3; ++c) {
        s.controls[c] = FALLBACK[c];
        s.connected[c] = control_port(s, c) >= 0;
        if (s.connected[c])
            connect(s, static_cast<uint32_t>(control_port(s, c)), &s.controls[c]);
    }
    activate(s);

    while (in.at < in.size) {
        const uint8_t op = u8(in) % OP_COUNT;
        switch (op) {
        case OP_SET_CONTROL: {
            const uint32_t control = u8(in) % 3;
            const uint8_t value_pick = u8(in);
            float value = float_of(value_pick < 0x80 ? PATTERNS[value_pick % (sizeof PATTERNS / sizeof PATTERNS[0])]
                                                     : u32(in));
            if (value_pick % 3 == 0)
                value = static_cast<float>(u16(in)) / (control == CONTROL_FREQ ? 2.0f : 65535.0f);
            if (control_port(s, control) < 0)
                break;
            s.controls[control] = value;
            s.connected[control] = true;
            connect(s, static_cast<uint32_t>(control_port(s, control)), &s.controls[control]);
            break;
        }
        case OP_DISCONNECT_CONTROL: {
            const uint32_t control = u8(in) % 3;
            if (control_port(s, control) < 0)
                break;
            s.connected[control] = false;
            connect(s, static_cast<uint32_t>(control_port(s, control)), nullptr);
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
