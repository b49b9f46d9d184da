/* The plug-ins' run() against swh's "Ringmod with LFO" LADSPA run() in the
 * same process and run: each library loaded with dlopen, each instance
 * driven through its descriptor only, then the ratios of the medians. */
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <ladspa.h>
#include <lv2/core/lv2.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "bench_report.h"
#include "sample_blocks.h"

namespace {

constexpr uint32_t FRAMES = 1024;
constexpr float FREQ = 30.0f;
constexpr double RATE = 48000.0;

/* One instance of either format behind the calls a host makes per run. */
struct instance {
    // One of the two descriptors is set and the other stays null; connect(), run() and close()
    // choose the format by testing ladspa. The handle belongs to the descriptor that is set.
    const LADSPA_Descriptor *ladspa = nullptr;
    const LV2_Descriptor *lv2 = nullptr;
    void *handle = nullptr;
};

// The plug-ins hold the addresses of these samples once connected, so the vectors must not be
// resized between connecting and the last run.
struct audio {
    std::vector<float> in[2];
    std::vector<float> out[2];
};

// Walks the library's descriptors up to the first null and compares labels. The library stays
// loaded after a match, because the returned descriptor lives inside it. Null is returned, with
// the reason printed, when loading or the search fails.
const LADSPA_Descriptor *ladspa_plugin(const char *path, const char *label)
{
    void *library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        std::fprintf(stderr, "cannot load %s: %s\n", path, dlerror());
        return nullptr;
    }
    auto entry = reinterpret_cast<LADSPA_Descriptor_Function>(dlsym(library, "ladspa_descriptor"));
    for (unsigned long i = 0; entry != nullptr && entry(i) != nullptr; ++i)
        if (std::strcmp(entry(i)->Label, label) == 0)
            return entry(i);
    std::fprintf(stderr, "%s holds no plug-in %s\n", path, label);
    return nullptr;
}

// The same search by URI. A library without the lv2_descriptor symbol leaves entry null, skips the
// loop and is reported as holding no such plug-in.
const LV2_Descriptor *lv2_plugin(const char *path, const char *uri)
{
    void *library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        std::fprintf(stderr, "cannot load %s: %s\n", path, dlerror());
        return nullptr;
    }
    auto entry = reinterpret_cast<LV2_Descriptor_Function>(dlsym(library, "lv2_descriptor"));
    for (uint32_t i = 0; entry != nullptr && entry(i) != nullptr; ++i)
        if (std::strcmp(entry(i)->URI, uri) == 0)
            return entry(i);
    std::fprintf(stderr, "%s holds no plug-in %s\n", path, uri);
    return nullptr;
}

// Passes on the address only: the plug-in reads or writes through it at each run, so data must
// live as long as the instance runs.
void connect(const instance &p, uint32_t port, float *data)
{
    if (p.ladspa != nullptr)
        p.ladspa->connect_port(p.handle, port, data);
    else
        p.lv2->connect_port(p.handle, port, data);
}

// Both sides of the comparison go through this dispatch, so its small cost falls on each of them.
void run(const instance &p)
{
    if (p.ladspa != nullptr)
        p.ladspa->run(p.handle, FRAMES);
    else
        p.lv2->run(p.handle, FRAMES);
}

void close(const instance &p)
{
    if (p.ladspa != nullptr)
        p.ladspa->cleanup(p.handle);
    else
        p.lv2->cleanup(p.handle);
}

/* Two tones and noise at 24-bit resolution, peak below 0.9. */
void fill(audio &a)
{
    // A fixed seed gives each case the same input.
    uint32_t state = 12345u;
    for (int c = 0; c < 2; ++c) {
        a.in[c].resize(FRAMES);
        a.out[c].assign(FRAMES, 0.0f);
        for (uint32_t f = 0; f < FRAMES; ++f) {
            state = state * 1664525u + 1013904223u;
            // The top 24 bits over 2^24 lie in [0, 1), so the noise lies in [-0.1, 0.1); with
            // tones of 0.4 and 0.3 the sum stays within 0.8.
            const double noise = (static_cast<double>(state >> 8) / 16777216.0 - 0.5) * 0.2;
            // The second channel has the first tone at twice the frequency and the second tone
            // shifted by one radian, so the channels differ.
            const double tone = 0.4 * std::sin(0.031 * f * (c + 1)) + 0.3 * std::sin(0.0071 * f + c);
            // Rounded to a multiple of 2^-23, which a float holds exactly below 1, so the cast
            // loses nothing more.
            a.in[c][f] = static_cast<float>(std::nearbyint((tone + noise) * 8388608.0) / 8388608.0);
        }
    }
}

/* Ring modulation only: freq 30 Hz, mode 1, mix 1. */
float ours_controls[3] = {FREQ, 1.0f, 1.0f};
/* Depth 2 (ring modulation), 30 Hz, the sine's level 1, the other shapes 0. */
float swh_controls[6] = {2.0f, FREQ, 1.0f, 0.0f, 0.0f, 0.0f};

// Indexed by channels - 1. main() fills these descriptors before it registers a case and exits if
// one is null, so the cases use them unchecked.
const LADSPA_Descriptor *ours_ladspa[2];
const LV2_Descriptor *ours_lv2_stereo;
const LADSPA_Descriptor *swh;

/* This project's plug-in: one instance of `channels` channels per run. */
void bm_ours(benchmark::State &state, bool lv2, int channels)
{
    audio a;
    fill(a);
    instance p;
    // The LV2 descriptor is the stereo one, so lv2 goes with channels 2 only.
    if (lv2) {
        p.lv2 = ours_lv2_stereo;
        p.handle = p.lv2->instantiate(p.lv2, RATE, RINGMOD_LV2_BUNDLE_PATH, nullptr);
    } else {
        p.ladspa = ours_ladspa[channels - 1];
        p.handle = p.ladspa->instantiate(p.ladspa, static_cast<unsigned long>(RATE));
    }
    /* Mono: freq, mix, in, out; stereo: freq, mode, mix, in_l, in_r, out_l, out_r. */
    const uint32_t controls = channels == 2 ? 3 : 2;
    connect(p, 0, &ours_controls[0]);
    // The mono plug-in has no mode port; its port 1 is the mix.
    if (channels == 2)
        connect(p, 1, &ours_controls[1]);
    // The mix is the last control in both layouts: port 1 in mono, port 2 in stereo.
    connect(p, controls - 1, &ours_controls[2]);
    for (int c = 0; c < channels; ++c) {
        // The audio follows the controls, inputs first: stereo has inputs at 3 and 4 and outputs
        // at 5 and 6, mono has its input at 2 and its output at 3.
        connect(p, controls + c, a.in[c].data());
        connect(p, controls + channels + c, a.out[c].data());
    }
    if (p.lv2 != nullptr)
        p.lv2->activate(p.handle);
    else
        p.ladspa->activate(p.handle);
    for (auto _ : state) {
        run(p);
        // The pointer escapes here and ClobberMemory then counts as reading all memory, so the
        // output has to be written in each iteration.
        benchmark::DoNotOptimize(a.out[0].data());
        benchmark::ClobberMemory();
    }
    close(p);
    state.SetItemsProcessed(state.iterations() * FRAMES * channels);
}

/* swh's mono plug-in: one instance per channel, each run once per round. */
void bm_swh(benchmark::State &state, int channels)
{
    audio a;
    fill(a);
    std::vector<instance> ps(channels);
    for (int c = 0; c < channels; ++c) {
        ps[c].ladspa = swh;
        ps[c].handle = swh->instantiate(swh, static_cast<unsigned long>(RATE));
        // Ports 0 to 5 are the controls, 6 the input and 7 the output. The instances share one set
        // of control values and differ in their audio buffers.
        for (uint32_t port = 0; port < 6; ++port)
            connect(ps[c], port, &swh_controls[port]);
        connect(ps[c], 6, a.in[c].data());
        connect(ps[c], 7, a.out[c].data());
        swh->activate(ps[c].handle);
    }
    for (auto _ : state) {
        // One iteration runs the instance of each channel, so it covers as many values as one run
        // of the stereo plug-in and the rates compare directly.
        for (const instance &p : ps)
            run(p);
        benchmark::DoNotOptimize(a.out[0].data());
        benchmark::ClobberMemory();
    }
    for (const instance &p : ps)
        close(p);
    state.SetItemsProcessed(state.iterations() * FRAMES * channels);
}

/* The conversion around the core alone, as the stereo plug-in does it per
 * run of 1,024 frames: both channels into build-scale integers and back. */
void bm_conversion(benchmark::State &state)
{
    audio a;
    fill(a);
    // Room for one integer per channel and frame.
    std::vector<int32_t> build(2 * FRAMES);
    for (auto _ : state) {
        build_from_float_pair(a.in[0].data(), a.in[1].data(), build.data(), FRAMES);
        // Makes the integers count as used before they are converted back, so that the two
        // conversions cannot be merged into one.
        benchmark::DoNotOptimize(build.data());
        float_pair_from_build(build.data(), a.out[0].data(), a.out[1].data(), FRAMES);
        benchmark::DoNotOptimize(a.out[0].data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * FRAMES * 2);
}

}  // namespace

int main(int argc, char **argv)
{
    print_machine();
    ours_ladspa[0] = ladspa_plugin(RINGMOD_LADSPA_PATH, "ringmod_mono");
    ours_ladspa[1] = ladspa_plugin(RINGMOD_LADSPA_PATH, "ringmod_stereo");
    ours_lv2_stereo = lv2_plugin(RINGMOD_LV2_BINARY_PATH, "urn:ringmod:stereo");
    swh = ladspa_plugin(RINGMOD_SWH_RINGMOD_PATH, "ringmod_1i1o1l");
    // The lookups have already printed the reason. Stopping here keeps a comparison from running
    // with one side absent.
    if (ours_ladspa[0] == nullptr || ours_ladspa[1] == nullptr || ours_lv2_stereo == nullptr || swh == nullptr)
        return 1;

    benchmark::RegisterBenchmark("stereo/1024/ladspa", [](benchmark::State &s) { bm_ours(s, false, 2); });
    benchmark::RegisterBenchmark("stereo/1024/lv2", [](benchmark::State &s) { bm_ours(s, true, 2); });
    benchmark::RegisterBenchmark("stereo/1024/swh", [](benchmark::State &s) { bm_swh(s, 2); });
    benchmark::RegisterBenchmark("mono/1024/ladspa", [](benchmark::State &s) { bm_ours(s, false, 1); });
    benchmark::RegisterBenchmark("mono/1024/swh", [](benchmark::State &s) { bm_swh(s, 1); });
    benchmark::RegisterBenchmark("stereo/1024/conversion", bm_conversion);

    benchmark::Initialize(&argc, argv);
    ratio_reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    std::printf("\n%-34s %12s %12s %10s\n", "case", "ours Mval/s", "swh Mval/s", "ours/swh");
    // Each row names the two cases it divides, spelled as registered above. Both stereo formats
    // are set against the same swh result.
    const char *const pairs[][2] = {
        {"stereo/1024/ladspa", "stereo/1024/swh"},
        {"stereo/1024/lv2", "stereo/1024/swh"},
        {"mono/1024/ladspa", "mono/1024/swh"},
    };
    for (const auto &pair : pairs) {
        const auto ours = reporter.rates.find(pair[0]);
        const auto theirs = reporter.rates.find(pair[1]);
        if (ours == reporter.rates.end() || theirs == reporter.rates.end() || theirs->second <= 0.0)
            continue;
        // A ratio of rates, so above 1 this project's plug-in is the faster.
        std::printf("%-34s %12.1f %12.1f %9.2fx\n", pair[0], ours->second / 1e6, theirs->second / 1e6,
                    ours->second / theirs->second);
    }
    // Time per value is the inverse of the rate, so the conversion's share of the time is the
    // plug-in's rate over the conversion's: 200 against 1,000 Mval/s gives 20%. A case that did
    // not run has rate 0, and the line is dropped.
    const double plugin = reporter.rate("stereo/1024/ladspa"), conversion = reporter.rate("stereo/1024/conversion");
    if (plugin > 0.0 && conversion > 0.0)
        std::printf("conversion's share of the stereo LADSPA run(): %.1f%% (conversion alone %.1f Mval/s)\n",
                    100.0 * plugin / conversion, conversion / 1e6);
    benchmark::Shutdown();
    return 0;
}
