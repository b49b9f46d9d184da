/* The vector carrier paths against the scalar passes: the shipped module (path
 * chosen by the CPU) and the SSE variant must add exactly the integers that
 * the scalar variant adds, block after block, over mixed cases. */
#include <cfenv>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "module_fixture.h"

#ifndef RINGMOD_DIFFERENTIAL_VALUES
#define RINGMOD_DIFFERENTIAL_VALUES 12000000
#endif

namespace {

/* What the scripted mix operation renders: count values from values on, as
 * far as the window allows; a null values pointer renders silence. */
struct script {
    const int32_t *values;
    uint32_t count;
};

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

/* One loaded module variant with a filter driver and a voice per starting
 * frame counter. */
struct variant {
    const char *name;
    zot_module *module = nullptr;
    FLT_OPEN_DRIVER open_driver = nullptr;
    FLT_CLOSE_DRIVER close_driver = nullptr;
    FLTSMP_OPEN_SAMPLE open_sample = nullptr;
    FLTSMP_CLOSE_SAMPLE close_sample = nullptr;
    FLTSMP_SAMPLE_PROCESS process = nullptr;
    FLTSMP_SET_SAMPLE_PREFERENCE set_preference = nullptr;
    driver_state *driver = nullptr;
    sample_state *voices[3] = {};
};

bool load(variant &v, const char *path, uintptr_t host_driver)
{
    v.module = ZOT_load_module(path);
    if (v.module == nullptr)
        return false;
    const uintptr_t provider = ZOT_module_provider(v.module);
    const bool found = ZOT_find_entry(provider, ZOT_FILTER_INTERFACE, "FLT_open_driver", &v.open_driver) &&
                       ZOT_find_entry(provider, ZOT_FILTER_INTERFACE, "FLT_close_driver", &v.close_driver) &&
                       ZOT_find_entry(provider, ZOT_SAMPLE_INTERFACE, "FLTSMP_open_sample", &v.open_sample) &&
                       ZOT_find_entry(provider, ZOT_SAMPLE_INTERFACE, "FLTSMP_close_sample", &v.close_sample) &&
                       ZOT_find_entry(provider, ZOT_SAMPLE_INTERFACE, "FLTSMP_sample_process", &v.process) &&
                       ZOT_find_entry(provider, ZOT_SAMPLE_INTERFACE, "FLTSMP_set_sample_preference", &v.set_preference);
    if (!found)
        return false;
    v.driver = v.open_driver(host_driver, 0, 0);
    return v.driver != nullptr;
}

/* Processes one block; returns the values the destination cursor advanced. */
ptrdiff_t process(variant &v, sample_state *voice, const int32_t *values, uint32_t count,
                  int32_t *dest, uint32_t room, bool stereo)
{
    script s{values, count};
    int32_t *cursor = dest;
    v.process(voice, reinterpret_cast<intptr_t>(&s), 0, 0, &cursor, dest + room, 0, 0, 0, 0, 0, 0,
              &scripted_ops, stereo ? 1u : 0u);
    return cursor - dest;
}

/* Starting frame counters of the three voices of each variant. */
const uint64_t START_FRAMES[3] = {0, 10000000, (uint64_t{1} << 24) + 5};
const char *const START_NAMES[3] = {"t from 0", "t near 10^7", "t past 2^24"};

/* Carrier frequencies: the default, a tone, one whose angle crosses the
 * vector functions' fast range near t = 1.1e7, half the rate, and NaN. */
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
        for (variant *v : {&reference, &shipped, &sse})
            ASSERT_TRUE(load(*v, v == &reference ? RINGMOD_SCALAR_MODULE_PATH
                                 : v == &shipped ? RINGMOD_MODULE_PATH
                                                 : RINGMOD_SSE_MODULE_PATH,
                             ZOT_driver_handle(host_driver)))
                << v->name << ": " << ZOT_error();
    }

    void TearDown() override
    {
        std::fesetround(FE_TONEAREST);
        for (variant *v : {&reference, &shipped, &sse}) {
            for (sample_state *voice : v->voices)
                if (voice != nullptr)
                    v->close_sample(voice);
            if (v->driver != nullptr)
                v->close_driver(v->driver);
            ZOT_unload_module(v->module);
        }
        ZOT_close_driver(host_driver);
    }

    /* A voice whose frame counter stands at frames: silent mono blocks with a
     * NaN frequency, whose carrier costs next to nothing. */
    sample_state *warmed_voice(variant &v, uint64_t frames)
    {
        sample_state *voice = v.open_sample(v.driver, 1);
        const float nan = NAN;
        v.set_preference(voice, 0, &nan);
        std::vector<int32_t> dest(128000);
        while (frames > 0) {
            const uint32_t block = frames < 128000 ? static_cast<uint32_t>(frames) : 128000;
            process(v, voice, nullptr, block, dest.data(), block, false);
            frames -= block;
        }
        return voice;
    }

    void set_all(sample_state *const voices[3], int32_t token, float value)
    {
        reference.set_preference(voices[0], token, &value);
        shipped.set_preference(voices[1], token, &value);
        sse.set_preference(voices[2], token, &value);
    }

    zot_driver *host_driver = nullptr;
    variant reference{"scalar"};
    variant shipped{"shipped"};
    variant sse{"sse"};
};

class CarrierDifferential : public CarrierVariants, public ::testing::WithParamInterface<int> {
protected:
    void SetUp() override
    {
        CarrierVariants::SetUp();
        for (int r = 0; r < 3; ++r)
            for (variant *v : {&reference, &shipped, &sse})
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
    std::vector<int32_t> values, start, dest[3];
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
                            for (variant *v : {&reference, &shipped, &sse}) {
                                v->close_sample(v->voices[0]);
                                v->voices[0] = v->open_sample(v->driver, 1);
                            }
                        sample_state *const voices[3] = {reference.voices[r], shipped.voices[r], sse.voices[r]};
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
                            const ptrdiff_t advanced[3] = {
                                process(reference, voices[0], values.data(), count, dest[0].data(), count, ch.stereo),
                                process(shipped, voices[1], values.data(), count, dest[1].data(), count, ch.stereo),
                                process(sse, voices[2], values.data(), count, dest[2].data(), count, ch.stereo),
                            };
                            std::fesetround(FE_TONEAREST);

                            for (int m = 1; m < 3; ++m) {
                                const char *path = m == 1 ? "shipped module" : "SSE variant";
                                EXPECT_EQ(advanced[m], advanced[0]) << name << ": " << path;
                                for (uint32_t i = 0; i < count; ++i)
                                    if (dest[m][i] != dest[0][i]) {
                                        ADD_FAILURE() << name << ": " << path << ", value " << i << " of "
                                                      << count << " (scratch " << values[i] << ", dest "
                                                      << start[i] << "): scalar gives " << dest[0][i]
                                                      << ", vector " << dest[m][i];
                                        failures += 1;
                                        break;
                                    }
                            }
                            ASSERT_EQ(advanced[0], static_cast<ptrdiff_t>(count)) << name;
                            done += count;
                        }
                    }
}

/* A value v for which v * c lies within a few ulps of a half-integer, so that
 * the rounding of y = v * c (mix 1.0) turns on the carrier's last bits; 0 when
 * none is found or |c| < 0.5. With |c| = m / 2^53, v * m mod 2^53 must come
 * near 2^52: the denominators q of the continued fraction of m / 2^53 move that
 * residue by small known steps, taken greedily, the largest step first. */
int32_t value_next_to_tie(double carrier, std::mt19937_64 &rng)
{
    const double magnitude = std::fabs(carrier);
    if (magnitude < 0.5 || magnitude >= 1.0)
        return 0;
    const int64_t modulus = int64_t{1} << 53;
    const int64_t m = static_cast<int64_t>(std::ldexp(magnitude, 53));
    /* Convergent denominators q_k and their signed residues q_k * m mod 2^53. */
    int64_t q[64], residue[64];
    int count = 0;
    {
        int64_t a = modulus, b = m, q_prev = 0, q_cur = 1;
        while (b != 0 && count < 64 && q_cur < (int64_t{1} << 26)) {
            const int64_t quotient = a / b;
            const int64_t rest = a - quotient * b;
            a = b;
            b = rest;
            const int64_t q_next = quotient * q_cur + q_prev;
            q_prev = q_cur;
            q_cur = q_next;
            const __int128 r = static_cast<__int128>(q_prev) * m % modulus;
            q[count] = q_prev;
            residue[count] = static_cast<int64_t>(r > modulus / 2 ? r - modulus : r);
            count += 1;
        }
    }
    for (int attempt = 0; attempt < 8; ++attempt) {
        int64_t v = (int64_t{1} << 29) + static_cast<int64_t>(rng() % (1u << 27));
        __int128 r = static_cast<__int128>(v) * m % modulus;
        int64_t error = (modulus / 2) - static_cast<int64_t>(r);
        for (int k = 0; k < count; ++k) {
            if (residue[k] == 0)
                continue;
            const int64_t steps = static_cast<int64_t>(std::llround(static_cast<double>(error) / static_cast<double>(residue[k])));
            v += steps * q[k];
            error -= steps * residue[k];
        }
        if (v <= 0 || v > INT32_MAX)
            continue;
        const double y = static_cast<double>(v) * magnitude;
        const double tie = std::floor(y) + 0.5;
        if (std::fabs(y - tie) <= 4.0 * std::ldexp(1.0, std::ilogb(y) - 52))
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
    const float step = static_cast<float>(static_cast<double>(6.2831855f) / 44100.0 * static_cast<double>(freq));
    std::mt19937_64 rng(77);
    struct {
        const char *name;
        bool stereo;
        uint32_t frames;
    } cases[] = {{"mono", false, 160}, {"stereo, second channel cosine", true, 80}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        for (variant *v : {&reference, &shipped, &sse})
            v->voices[0] = v->open_sample(v->driver, 1);
        sample_state *const voices[3] = {reference.voices[0], shipped.voices[0], sse.voices[0]};
        set_all(voices, 0, freq);
        set_all(voices, 2, 1.0f);

        const uint32_t count = c.frames * (c.stereo ? 2 : 1);
        std::vector<int32_t> values(count), formula(count), dest[3];
        for (uint32_t i = 0; i < count; ++i) {
            const double angle = static_cast<double>(step) * static_cast<double>(c.stereo ? i / 2 : i);
            const double carrier = c.stereo && i % 2 == 1 ? std::cos(angle) : std::sin(angle);
            values[i] = value_next_to_tie(carrier, rng);
            formula[i] = static_cast<int32_t>(std::nearbyint(static_cast<double>(values[i]) * carrier));
        }
        variant *const variants[3] = {&reference, &shipped, &sse};
        for (int k = 0; k < 3; ++k) {
            variant &v = *variants[k];
            dest[k].assign(count, 0);
            ASSERT_EQ(process(v, v.voices[0], values.data(), count, dest[k].data(), count, c.stereo),
                      static_cast<ptrdiff_t>(count));
            v.close_sample(v.voices[0]);
            v.voices[0] = nullptr;
        }
        for (uint32_t i = 0; i < count; ++i) {
            ASSERT_LE(std::abs(static_cast<int64_t>(dest[0][i]) - formula[i]), 1)
                << "scalar variant, value " << i << " (" << values[i] << ")";
            ASSERT_EQ(dest[1][i], dest[0][i]) << "shipped module, value " << i << " (" << values[i] << ")";
            ASSERT_EQ(dest[2][i], dest[0][i]) << "SSE variant, value " << i << " (" << values[i] << ")";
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

}  // namespace
