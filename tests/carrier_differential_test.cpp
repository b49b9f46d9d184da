/* The vector carrier paths against the scalar passes: the shipped module
 * (path chosen by the CPU, narrowed by RINGMOD_CARRIER) must add exactly the
 * integers that the scalar variant adds, block after block, over mixed
 * cases; and the core's block entry on each vector path the CPU has must
 * add what the scalar passes add at frame counters up to 10^9, for values
 * built to lie at chosen distances from a rounding tie, clearing the scratch
 * values or not. */
#include <cfenv>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "carrier.h"
#include "carrier_paths.h"
#include "carrier_vector.h"
#include "module_fixture.h"
#include "ring_reference.h"

#ifndef RINGMOD_DIFFERENTIAL_VALUES
#define RINGMOD_DIFFERENTIAL_VALUES 12000000
#endif

namespace {

/* One loaded module variant with a filter driver and a voice per starting
 * frame counter. */
struct variant {
    const char *name;
    zot_module *module = nullptr;
    filter_entries fn{};
    driver_state *driver = nullptr;
    sample_state *voices[3] = {};
};

bool load(variant &v, const char *path, uintptr_t host_driver)
{
    v.module = ZOT_load_module(path);
    if (v.module == nullptr)
        return false;
    const uintptr_t provider = ZOT_module_provider(v.module);
    if (!find_filter_entries(provider, &v.fn))
        return false;
    v.driver = v.fn.open_driver(host_driver, 0, 0);
    return v.driver != nullptr;
}

/* Processes one block; returns the values the destination cursor advanced. */
ptrdiff_t process(variant &v, sample_state *voice, const int32_t *values, uint32_t count,
                  int32_t *dest, uint32_t room, bool stereo)
{
    mix_script s;
    s.data = values;
    s.data_count = count;
    s.inspect_area = false;
    int32_t *cursor = dest;
    v.fn.process(voice, reinterpret_cast<intptr_t>(&s), 0, 0, &cursor, dest + room, 0, 0, 0, 0, 0, 0,
                 &scripted_ops, stereo ? ZOT_FLAG_STEREO : 0u);
    return cursor - dest;
}

/* Starting frame counters of the three voices of each variant. */
const uint64_t START_FRAMES[3] = {0, 10000000, (uint64_t{1} << 24) + 5};
const char *const START_NAMES[3] = {"t from 0", "t near 10^7", "t past 2^24"};

/* Carrier frequencies: the default, a tone, one whose angle passes 2^23
 * radians near t = 1.1e7, half the rate, and NaN. */
const float FREQS[] = {2.0f, 440.0f, 5352.6f, 22050.0f, NAN};
const float MIXES[] = {0.5f, 0.1f, 0.3f, 0.0f, 1.0f, NAN};
struct channel_case {
    bool stereo;
    float mode;
    const char *name;
};
const channel_case CHANNELS[] = {
    {false, 1.0f, "mono"},
    {true, 1.0f, "stereo mode 1"},
    {true, 0.0f, "stereo mode 0"},
    {true, -0.0f, "stereo mode -0"},
    {true, NAN, "stereo mode NaN"},
};
enum value_kind { FULL_RANGE, AUDIO_LIKE };

/* Fills values with full-range integers (extremes included) or with a 16-bit
 * tone plus noise at the host's build scale (a multiple of 256). */
void fill(std::vector<int32_t> &values, value_kind kind, std::mt19937_64 &rng)
{
    std::uniform_int_distribution<int32_t> any(INT32_MIN, INT32_MAX);
    std::uniform_int_distribution<int32_t> noise(-300, 300);
    const double phase = static_cast<double>(rng() % 1000);
    for (size_t i = 0; i < values.size(); ++i) {
        if (kind == FULL_RANGE) {
            const uint64_t pick = rng() % 64;
            values[i] = pick == 0 ? INT32_MIN : pick == 1 ? INT32_MAX : pick == 2 ? 0 : any(rng);
        } else {
            const double tone = 20000.0 * std::sin(phase + 0.031 * static_cast<double>(i));
            values[i] = (static_cast<int32_t>(tone) + noise(rng)) * 256;
        }
    }
}

/* The three variants, loaded side by side on one host driver. */
class CarrierVariants : public ::testing::Test {
protected:
    void SetUp() override
    {
        host_driver = ZOT_open_driver(44100, 2, 1024);
        ASSERT_NE(host_driver, nullptr) << ZOT_error();
        for (variant *v : {&reference, &shipped})
            ASSERT_TRUE(load(*v, v == &reference ? RINGMOD_SCALAR_MODULE_PATH : tested_module_path(),
                             ZOT_driver_handle(host_driver)))
                << v->name << ": " << ZOT_error();
    }

    void TearDown() override
    {
        std::fesetround(FE_TONEAREST);
        for (variant *v : {&reference, &shipped}) {
            for (sample_state *voice : v->voices)
                if (voice != nullptr)
                    v->fn.close_sample(voice);
            if (v->driver != nullptr)
                v->fn.close_driver(v->driver);
            ZOT_unload_module(v->module);
        }
        ZOT_close_driver(host_driver);
    }

    /* A voice whose frame counter stands at frames: silent mono blocks with a
     * NaN frequency, whose carrier costs next to nothing. */
    sample_state *warmed_voice(variant &v, uint64_t frames)
    {
        sample_state *voice = v.fn.open_sample(v.driver, 1);
        const float nan = NAN;
        v.fn.set_preference(voice, 0, &nan);
        std::vector<int32_t> dest(SCRATCH_AREA_VALUES);
        const std::vector<int32_t> silence(SCRATCH_AREA_VALUES, 0);
        while (frames > 0) {
            const uint32_t block = frames < SCRATCH_AREA_VALUES ? static_cast<uint32_t>(frames) : SCRATCH_AREA_VALUES;
            process(v, voice, silence.data(), block, dest.data(), block, false);
            frames -= block;
        }
        return voice;
    }

    void set_all(sample_state *const voices[2], int32_t token, float value)
    {
        reference.fn.set_preference(voices[0], token, &value);
        shipped.fn.set_preference(voices[1], token, &value);
    }

    zot_driver *host_driver = nullptr;
    variant reference{"scalar"};
    variant shipped{"shipped"};
};

class CarrierDifferential : public CarrierVariants, public ::testing::WithParamInterface<int> {
protected:
    void SetUp() override
    {
        CarrierVariants::SetUp();
        for (int r = 0; r < 3; ++r)
            for (variant *v : {&reference, &shipped})
                v->voices[r] = warmed_voice(*v, START_FRAMES[r]);
    }
};

/* One test per rounding mode; within it every combination of channels and
 * mode, mix, frequency, kind of values and starting frame counter, several
 * blocks each (sizes from 1 to 1,500 frames, some odd in stereo). */
TEST_P(CarrierDifferential, VectorPathsAddWhatTheScalarPassesAdd)
{
    const int rounding = GetParam();
    const size_t combinations = std::size(CHANNELS) * std::size(MIXES) * std::size(FREQS) * 2 * 3;
    const uint64_t per_combination = RINGMOD_DIFFERENTIAL_VALUES / 4 / combinations;
    std::mt19937_64 rng(0x5eed0000u + static_cast<unsigned>(rounding));
    std::vector<int32_t> values, start, dest[2];
    int failures = 0;

    for (const channel_case &ch : CHANNELS)
        for (float mix : MIXES)
            for (float freq : FREQS)
                for (value_kind kind : {FULL_RANGE, AUDIO_LIKE})
                    for (int r = 0; r < 3 && failures < 5; ++r) {
                        char name[160];
                        std::snprintf(name, sizeof name, "%s, mix %g, freq %g, %s values, %s, rounding %#x",
                                      ch.name, mix, freq, kind == FULL_RANGE ? "full-range" : "audio-like",
                                      START_NAMES[r], rounding);
                        if (r == 0)
                            for (variant *v : {&reference, &shipped}) {
                                v->fn.close_sample(v->voices[0]);
                                v->voices[0] = v->fn.open_sample(v->driver, 1);
                            }
                        sample_state *const voices[2] = {reference.voices[r], shipped.voices[r]};
                        set_all(voices, 0, freq);
                        set_all(voices, 1, ch.mode);
                        set_all(voices, 2, mix);

                        for (uint64_t done = 0; done < per_combination && failures < 5;) {
                            uint32_t count = (1 + static_cast<uint32_t>(rng() % 1500)) * (ch.stereo ? 2 : 1);
                            if (ch.stereo && rng() % 8 == 0)
                                count -= 1;
                            values.resize(count);
                            fill(values, kind, rng);
                            start.resize(count);
                            for (int32_t &d : start)
                                d = static_cast<int32_t>(rng());
                            for (auto &d : dest)
                                d = start;

                            std::fesetround(rounding);
                            const ptrdiff_t advanced[2] = {
                                process(reference, voices[0], values.data(), count, dest[0].data(), count, ch.stereo),
                                process(shipped, voices[1], values.data(), count, dest[1].data(), count, ch.stereo),
                            };
                            std::fesetround(FE_TONEAREST);

                            EXPECT_EQ(advanced[1], advanced[0]) << name;
                            for (uint32_t i = 0; i < count; ++i)
                                if (dest[1][i] != dest[0][i]) {
                                    ADD_FAILURE() << name << ", value " << i << " of " << count << " (scratch "
                                                  << values[i] << ", dest " << start[i] << "): scalar gives "
                                                  << dest[0][i] << ", shipped module " << dest[1][i];
                                    failures += 1;
                                    break;
                                }
                            ASSERT_EQ(advanced[0], static_cast<ptrdiff_t>(count)) << name;
                            done += count;
                        }
                    }
}

/* q * K mod 2^53 for non-negative q and K: the low 53 bits of the product
 * wrapped to 64 bits, which 2^53 divides. */
int64_t residue_of(int64_t q, int64_t K)
{
    return static_cast<int64_t>((static_cast<uint64_t>(q) * static_cast<uint64_t>(K)) & ((uint64_t{1} << 53) - 1));
}

/* A value v in [2^29, 2^31) whose scalar blend y = wet * (v * c) + dry * v
 * lies near half-integer + distance (distance signed), or 0 if none is found.
 * y's fraction is about v * |k| mod 1 with k = wet * c + dry: the denominators
 * q of the continued fraction of k move v * k mod 1 by small known steps,
 * taken greedily, the largest first. *achieved gets y minus the nearest
 * half-integer. */
int32_t value_near_tie(double c, const modulation &m, double distance, std::mt19937_64 &rng, double *achieved)
{
    const double k = std::fabs(m.wet * c + m.dry); /* y is odd in v: a negative k only flips y */
    if (!(k > 0.0625 && k < 1.0))
        return 0;
    const int64_t modulus = int64_t{1} << 53;
    const int64_t K = static_cast<int64_t>(std::ldexp(k, 53));
    int64_t q[64], residue[64];
    int count = 0;
    {
        int64_t a = modulus, b = K, q_prev = 0, q_cur = 1;
        while (b != 0 && count < 64 && q_cur < (int64_t{1} << 28)) {
            const int64_t quotient = a / b;
            const int64_t rest = a - quotient * b;
            a = b;
            b = rest;
            const int64_t q_next = quotient * q_cur + q_prev;
            q_prev = q_cur;
            q_cur = q_next;
            const int64_t r = residue_of(q_prev, K);
            q[count] = q_prev;
            residue[count] = static_cast<int64_t>(r > modulus / 2 ? r - modulus : r);
            count += 1;
        }
    }
    const int64_t target = modulus / 2 + static_cast<int64_t>(std::ldexp(distance, 53));
    for (int attempt = 0; attempt < 8; ++attempt) {
        int64_t v = (int64_t{1} << 29) + static_cast<int64_t>(rng() % (uint64_t{3} << 29));
        int64_t error = target - residue_of(v, K);
        for (int j = 0; j < count; ++j) {
            if (residue[j] == 0)
                continue;
            const int64_t steps = std::llround(static_cast<double>(error) / static_cast<double>(residue[j]));
            v += steps * q[j];
            error -= steps * residue[j];
        }
        if (v < (int64_t{1} << 29) || v > INT32_MAX)
            continue;
        const double vd = static_cast<double>(v);
        const double y = m.wet * (vd * c) + m.dry * vd;
        *achieved = y - (std::floor(y) + 0.5);
        return static_cast<int32_t>(v);
    }
    return 0;
}

/* Values picked so that their blends lie next to a rounding tie: here a
 * vector carrier one ulp off gives a different integer unless the value is
 * recomputed, so the vector paths must match the scalar variant exactly. The
 * scalar variant itself is held to the defining formula (carrier step rounded
 * to float, sine and cosine of step * t): next to a tie it may round either
 * way, never farther. */
TEST_F(CarrierVariants, ValuesNextToATieRoundAsOnTheScalarPasses)
{
    const float freq = 440.0f;
    const float step = reference_step(44100.0f, freq);
    const modulation exact{step, 1.0, 0.0, false, 0.0}; /* mix 1: y = v * c */
    std::mt19937_64 rng(77);
    struct {
        const char *name;
        bool stereo;
        uint32_t frames;
    } cases[] = {{"mono", false, 160}, {"stereo, second channel cosine", true, 80}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        for (variant *v : {&reference, &shipped})
            v->voices[0] = v->fn.open_sample(v->driver, 1);
        sample_state *const voices[2] = {reference.voices[0], shipped.voices[0]};
        set_all(voices, 0, freq);
        set_all(voices, 2, 1.0f);

        const uint32_t count = c.frames * (c.stereo ? 2 : 1);
        std::vector<int32_t> values(count), formula(count), dest[2];
        uint32_t close = 0;
        for (uint32_t i = 0; i < count; ++i) {
            const double angle = static_cast<double>(step) * static_cast<double>(c.stereo ? i / 2 : i);
            const double carrier = c.stereo && i % 2 == 1 ? std::cos(angle) : std::sin(angle);
            double achieved = 1.0;
            values[i] = value_near_tie(carrier, exact, 0.0, rng, &achieved);
            close += values[i] != 0 && std::fabs(achieved) <= 0x1p-20;
            formula[i] = static_cast<int32_t>(std::nearbyint(static_cast<double>(values[i]) * carrier));
        }
        EXPECT_GE(close, count / 2) << "values built within 2^-20 of a tie";
        variant *const variants[2] = {&reference, &shipped};
        for (int k = 0; k < 2; ++k) {
            variant &v = *variants[k];
            dest[k].assign(count, 0);
            ASSERT_EQ(process(v, v.voices[0], values.data(), count, dest[k].data(), count, c.stereo),
                      static_cast<ptrdiff_t>(count));
            v.fn.close_sample(v.voices[0]);
            v.voices[0] = nullptr;
        }
        for (uint32_t i = 0; i < count; ++i) {
            ASSERT_LE(std::abs(static_cast<int64_t>(dest[0][i]) - formula[i]), 1)
                << "scalar variant, value " << i << " (" << values[i] << ")";
            ASSERT_EQ(dest[1][i], dest[0][i]) << "shipped module, value " << i << " (" << values[i] << ")";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(RoundingModes, CarrierDifferential,
                         ::testing::Values(FE_TONEAREST, FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO),
                         [](const ::testing::TestParamInfo<int> &info) {
                             switch (info.param) {
                             case FE_UPWARD:
                                 return std::string("Upward");
                             case FE_DOWNWARD:
                                 return std::string("Downward");
                             case FE_TOWARDZERO:
                                 return std::string("TowardZero");
                             default:
                                 return std::string("ToNearest");
                             }
                         });


/* The core's block entry (the path chosen for this CPU) against the scalar
 * passes, called directly, so that any frame counter can be reached. */

const int ROUNDINGS[] = {FE_TONEAREST, FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO};
const char *rounding_name(int rounding)
{
    return rounding == FE_UPWARD ? "upward" : rounding == FE_DOWNWARD ? "downward"
                                            : rounding == FE_TOWARDZERO ? "toward zero" : "to nearest";
}

struct start_case {
    const char *name;
    uint64_t frame;
};
const start_case BLOCK_STARTS[] = {
    {"0", 0},
    {"10^7", 10000000},
    {"2^24 - 3", (uint64_t{1} << 24) - 3},
    {"2^24 - 1", (uint64_t{1} << 24) - 1},
    {"2^24", uint64_t{1} << 24},
    {"2^24 + 1", (uint64_t{1} << 24) + 1},
    {"2^24 + 3", (uint64_t{1} << 24) + 3},
    {"3 * 10^7", 30000000},
    {"2^29 - 300 (angles by additions below 2^29)", (uint64_t{1} << 29) - 300},
    {"10^9", 1000000000},
    {"2^37 (angles past 2^36 above 3.5 kHz)", uint64_t{1} << 37},
};

/* The processing entry's step for a frequency at 44.1 kHz. */
float step_of(float freq)
{
    return reference_step(44100.0f, freq);
}

/* The shares as the processing entry forms them from a mix; the phase as a
 * plug-in carries it after a frequency change (0 in the module). */
modulation modulation_of(float freq, float mix, bool second_cosine, double phase = 0.0)
{
    return {step_of(freq), static_cast<double>(mix),
            static_cast<double>(static_cast<float>(1.0 - static_cast<double>(mix))), second_cosine, phase};
}

/* Phases within a turn either way, and the vector path's limit itself. */
const double PHASES[] = {0.0, 1.0e-3, -2.5, 6.283185307179586, -8.0};

enum layout_case { LAYOUT_MONO, LAYOUT_STEREO_COSINE, LAYOUT_STEREO_SINE };
const char *const LAYOUT_NAMES[] = {"mono", "stereo, second value cosine", "stereo, sines only"};

/* One block through the block entry on the given path, once plain and once
 * clearing a copy of the scratch values, and through the scalar passes, all
 * from the same destination; the first difference, or a scratch value left
 * non-zero, is reported. Returns false on one. */
bool same_block(carrier_path path, const modulation &m, const std::vector<int32_t> &values,
                const std::vector<int32_t> &start, uint64_t frame, bool stereo, int rounding, const std::string &name)
{
    const uint32_t n = static_cast<uint32_t>(values.size());
    std::vector<int32_t> block = start, clearing = start, scalar = start, consumed = values;
    std::fesetround(rounding);
    const uint64_t after_block = modulate_block_on(path, m, values.data(), block.data(), n, frame, stereo);
    const uint64_t after_clearing =
        modulate_block_on(path, m, consumed.data(), clearing.data(), n, frame, stereo, consumed.data());
    const uint64_t after_scalar = stereo ? modulate_stereo(m, values.data(), scalar.data(), n, frame)
                                         : modulate_mono(m, values.data(), scalar.data(), n, frame);
    std::fesetround(FE_TONEAREST);
    EXPECT_EQ(after_block, after_scalar) << name;
    EXPECT_EQ(after_clearing, after_scalar) << name << ", clearing";
    for (uint32_t i = 0; i < n; ++i)
        if (block[i] != scalar[i] || clearing[i] != scalar[i] || consumed[i] != 0) {
            ADD_FAILURE() << name << ", value " << i << " of " << n << " (scratch " << values[i] << ", dest "
                          << start[i] << "): scalar passes give " << scalar[i] << ", block entry " << block[i]
                          << ", clearing " << clearing[i] << " leaving scratch " << consumed[i];
            return false;
        }
    return after_block == after_scalar && after_clearing == after_scalar;
}

/* Each vector path on its own, where the CPU has it: the comparisons below
 * hold it to the scalar passes. */
class VectorPath : public ::testing::TestWithParam<carrier_path> {
protected:
    void SetUp() override
    {
        if (GetParam() > widest_carrier_path())
            GTEST_SKIP() << "this CPU has no " << carrier_path_label(GetParam()) << " path";
    }
};

/* Random blocks (1 to 600 frames, some stereo blocks odd) at every listed
 * frame counter, in every rounding mode, over frequencies, mixes and
 * layouts, full-range and audio-like values. */
TEST_P(VectorPath, AddsWhatTheScalarPassesAddAtEveryFrameCounter)
{
    const float freqs[] = {2.0f, 440.0f, 5000.0f, 5352.6f, 22050.0f};
    const float mixes[] = {0.5f, 0.1f, 1.0f, 0.0f, 0.7071f};
    const size_t combinations = std::size(ROUNDINGS) * std::size(BLOCK_STARTS) * std::size(freqs) *
                                std::size(mixes) * std::size(LAYOUT_NAMES) * std::size(PHASES);
    const uint64_t per_combination = RINGMOD_DIFFERENTIAL_VALUES / 2 / combinations + 1;
    std::mt19937_64 rng(0xb10c);
    std::vector<int32_t> values, start;
    int failures = 0;
    for (int rounding : ROUNDINGS)
        for (const start_case &at : BLOCK_STARTS)
            for (float freq : freqs)
                for (float mix : mixes)
                    for (int layout = 0; layout < 3 && failures < 5; ++layout)
                        for (double phase : PHASES) {
                            const bool stereo = layout != LAYOUT_MONO;
                            const modulation m = modulation_of(freq, mix, layout == LAYOUT_STEREO_COSINE, phase);
                            uint64_t frame = at.frame;
                            for (uint64_t done = 0; done < per_combination && failures < 5;) {
                                uint32_t count = (1 + static_cast<uint32_t>(rng() % 600)) * (stereo ? 2 : 1);
                                if (stereo && rng() % 8 == 0)
                                    count -= 1;
                                values.resize(count);
                                fill(values, rng() % 2 == 0 ? FULL_RANGE : AUDIO_LIKE, rng);
                                start.resize(count);
                                for (int32_t &d : start)
                                    d = static_cast<int32_t>(rng());
                                const std::string name = std::string(LAYOUT_NAMES[layout]) + ", t from " + at.name +
                                                         ", freq " + std::to_string(freq) + ", mix " +
                                                         std::to_string(mix) + ", phase " + std::to_string(phase) +
                                                         ", rounding " + rounding_name(rounding);
                                if (!same_block(GetParam(), m, values, start, frame, stereo, rounding, name))
                                    failures += 1;
                                frame += stereo ? (count + 1) / 2 : count;
                                done += count;
                            }
                        }
}

/* Values built at distances from a tie below, at and above the margin, both
 * sides, mix 0.5 and 1, mono and stereo, at every listed frame counter and in
 * every rounding mode: a vector value decided wrongly near a tie shows here. */
TEST_P(VectorPath, ValuesNearATieRoundAsOnTheScalarPasses)
{
    const double distances[] = {0x1p-30, 0x1p-24, 0x1p-21, 0x1p-19, 0x1p-17, 0x1p-16, 0x1p-15, 0x1p-13};
    /* Not half the rate: there the sines of the first frames are all near 0. */
    const float freqs[] = {440.0f, 5000.0f, 5352.6f};
    std::mt19937_64 rng(0x71e);
    int failures = 0;
    for (const start_case &at : BLOCK_STARTS)
        for (float freq : freqs)
            for (float mix : {0.5f, 1.0f})
                for (int layout = 0; layout < 2 && failures < 5; ++layout)
                    for (double phase : {0.0, -2.5}) {
                        const bool stereo = layout == LAYOUT_STEREO_COSINE;
                        const modulation m = modulation_of(freq, mix, stereo, phase);
                        const uint32_t frames = 512;
                        const uint32_t count = frames * (stereo ? 2 : 1);
                        std::vector<int32_t> values(count), start(count, 0);
                        int built = 0, close = 0;
                        for (uint32_t i = 0; i < count; ++i) {
                            const uint64_t frame = at.frame + (stereo ? i / 2 : i);
                            const double product = static_cast<double>(m.step) * frame_as_double(frame);
                            const double a = product + phase;
                            const double c = stereo && i % 2 == 1 ? carrier_sin_cos(a).cos : carrier_sin(a);
                            const double wanted = (i % 2 == 0 ? 1.0 : -1.0) * distances[(i / 2) % std::size(distances)];
                            double achieved = 1.0;
                            values[i] = value_near_tie(c, m, wanted, rng, &achieved);
                            if (i % 3 == 0)
                                values[i] = -values[i]; /* the same distance, the other sign of y */
                            built += values[i] != 0;
                            close += values[i] != 0 && std::fabs(achieved) <= 2.0 * TIE_MARGIN;
                        }
                        const std::string name = std::string(LAYOUT_NAMES[layout]) + ", t from " + at.name + ", freq " +
                                                 std::to_string(freq) + ", mix " + std::to_string(mix) + ", phase " +
                                                 std::to_string(phase);
                        /* The construction must work: most values built, many within the margin's reach. */
                        EXPECT_GE(built, static_cast<int>(count / 2)) << name;
                        EXPECT_GE(close, static_cast<int>(count / 8)) << name;
                        for (int rounding : ROUNDINGS)
                            if (!same_block(GetParam(), m, values, start, at.frame, stereo, rounding,
                                            name + ", rounding " + rounding_name(rounding)))
                                failures += 1;
                    }
}

INSTANTIATE_TEST_SUITE_P(Paths, VectorPath, ::testing::Values(CARRIER_AVX2, CARRIER_AVX512),
                         [](const ::testing::TestParamInfo<carrier_path> &info) {
                             return std::string(carrier_path_label(info.param));
                         });

}  // namespace
