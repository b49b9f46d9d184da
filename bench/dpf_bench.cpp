/* The VST3 and CLAP plug-ins' processing against the LV2 plug-in's run() in
 * the same process and run, at 1,024 frames, mono and stereo: each loaded
 * with dlopen and driven through its own interface (the tests' CLAP host and
 * VST3 walk), then the ratios of the medians. */
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <lv2/core/lv2.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "clap_host.h"
#include "controls.h"
#include "bench_report.h"
#include "vst3_host.h"

namespace {

constexpr uint32_t FRAMES = 1024;
constexpr double RATE = 48000.0;

// Two input and two output channels, allocated for mono too, so the same pointer arrays serve both
// layouts. in and out point into this object's own vectors, which must not be resized or the
// object copied. The offset c makes the channels differ.
struct buffers {
    std::vector<float> data[4];
    float *in[2];
    float *out[2];
    buffers()
    {
        for (int c = 0; c < 4; ++c) {
            data[c].resize(FRAMES);
            for (uint32_t i = 0; i < FRAMES; ++i)
                data[c][i] = static_cast<float>(0.5 * std::sin(0.01 * i + c));
        }
        in[0] = data[0].data();
        in[1] = data[1].data();
        out[0] = data[2].data();
        out[1] = data[3].data();
    }
};

// This table and the two below are indexed by channels - 1: mono at 0, stereo at 1.
const char *const LV2_URIS[] = {"urn:ringmod:mono", "urn:ringmod:stereo"};
const char *const CLAP_FILES[] = {RINGMOD_CLAP_MONO, RINGMOD_CLAP_STEREO};
const char *const VST3_FILES[] = {RINGMOD_VST3_MONO, RINGMOD_VST3_STEREO};

// Google Benchmark may call a case several times while it settles the iteration count, so each
// call builds its own instance and takes it down. Only the loop over state is timed.
void bm_lv2(benchmark::State &state, uint32_t channels)
{
    void *library = dlopen(RINGMOD_LV2_BINARY_PATH, RTLD_NOW | RTLD_LOCAL);
    auto entry = library != nullptr ? reinterpret_cast<LV2_Descriptor_Function>(dlsym(library, "lv2_descriptor"))
                                    : nullptr;
    const LV2_Descriptor *d = nullptr;
    // The descriptors are numbered from 0 and end at the first null. A missing library or symbol
    // leaves entry null, so the loop is skipped and the one check on d covers each of these
    // failures.
    for (uint32_t i = 0; entry != nullptr && entry(i) != nullptr; ++i)
        if (std::strcmp(entry(i)->URI, LV2_URIS[channels - 1]) == 0)
            d = entry(i);
    if (d == nullptr) {
        state.SkipWithError("no LV2 plug-in");
        return;
    }
    LV2_Handle h = d->instantiate(d, RATE, RINGMOD_LV2_BUNDLE_PATH, nullptr);
    /* The ports in the plug-in's layout: freq 30 Hz, the other controls at
     * their defaults, the audio buffers; the transport input left out. */
    const port_layout &layout = layout_for(channels);
    // LV2 ports are connected by address, so this array and the buffers must outlive the last
    // run().
    float controls[CONTROL_COUNT];
    for (uint32_t c = 0; c < CONTROL_COUNT; ++c)
        controls[c] = CONTROL_PORTS[c].fallback;
    controls[CONTROL_FREQ] = 30.0f;
    buffers b;
    for (uint32_t p = 0; p < layout.count; ++p) {
        // which is a control's index for a control port and a channel's for an audio port.
        const port_entry &port = layout.ports[p];
        if (port.kind == PORT_CONTROL)
            d->connect_port(h, p, &controls[port.which]);
        else if (port.kind == PORT_AUDIO_IN)
            d->connect_port(h, p, b.in[port.which]);
        else if (port.kind == PORT_AUDIO_OUT)
            d->connect_port(h, p, b.out[port.which]);
    }
    d->activate(h);
    for (auto _ : state) {
        d->run(h, FRAMES);
        benchmark::DoNotOptimize(b.out[0][0]);
    }
    d->cleanup(h);
    dlclose(library);
    // Counts single values, 2,048 per stereo iteration; this sets the items_per_second that
    // ratio_reporter collects.
    state.SetItemsProcessed(state.iterations() * FRAMES * channels);
}

void bm_clap(benchmark::State &state, uint32_t channels)
{
    clap_library library;
    std::string error;
    if (!clap_library_open(library, CLAP_FILES[channels - 1], error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    clap_instance instance = clap_create(library, error);
    // The null test comes first, as activate is called through the plug-in itself. 1 and FRAMES
    // bound the block sizes it may be given.
    if (instance.plugin == nullptr || !instance.plugin->activate(instance.plugin, RATE, 1, FRAMES)) {
        state.SkipWithError("no CLAP instance");
        clap_library_close(library);
        return;
    }
    buffers b;
    block_events first;
    // CLAP takes parameters as events within a block: this one sets parameter 0 to 30 Hz at frame
    // 0, in plain units.
    clap_event_param_value_t freq{};
    freq.header = {sizeof freq, 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0};
    freq.param_id = 0;
    freq.value = 30.0;
    first.events.push_back(freq);
    const block_events none;
    instance.plugin->start_processing(instance.plugin);
    // The frequency change is spent on this untimed block, so the timed ones carry no events.
    clap_process_block(instance, b.in, b.out, FRAMES, first, {}, 0);
    // The steady time counts frames since processing began: the block above started at 0, so the
    // first timed one starts at 1,024.
    int64_t steady = FRAMES;
    for (auto _ : state) {
        clap_process_block(instance, b.in, b.out, FRAMES, none, {}, steady);
        steady += FRAMES;
        benchmark::DoNotOptimize(b.out[0][0]);
    }
    // Processing has to stop before the instance is destroyed, and the instance has to go before
    // its library is closed.
    instance.plugin->stop_processing(instance.plugin);
    clap_destroy(instance, true);
    clap_library_close(library);
    state.SetItemsProcessed(state.iterations() * FRAMES * channels);
}

void bm_vst3(benchmark::State &state, uint32_t channels)
{
    vst3_module module;
    vst3_session session;
    std::string error;
    // If opening fails the start is not tried; both failures share the error text and the close
    // below.
    if (!vst3_open(module, VST3_FILES[channels - 1], error) ||
        !vst3_start(module, RATE, channels, FRAMES, session, error)) {
        state.SkipWithError(error.c_str());
        vst3_close(module);
        return;
    }
    buffers b;
    // VST3 parameter changes are normalised to 0..1, so 30 Hz is converted first. As in the CLAP
    // case, an untimed block takes the change.
    const std::vector<vst3_change> freq = {{0, 0, vst3_to_normalised(module, 0, 30.0)}};
    const std::vector<vst3_change> none;
    vst3_process_block(session, b.in, b.out, FRAMES, freq);
    for (auto _ : state) {
        vst3_process_block(session, b.in, b.out, FRAMES, none);
        benchmark::DoNotOptimize(b.out[0][0]);
    }
    vst3_stop(session);
    vst3_close(module);
    state.SetItemsProcessed(state.iterations() * FRAMES * channels);
}

}  // namespace

int main(int argc, char **argv)
{
    print_machine();
    for (uint32_t channels : {1u, 2u}) {
        const std::string kind = channels == 2 ? "stereo" : "mono";
        // The lambdas run after this loop has ended, so channels is captured by value. The names
        // must match those looked up below, letter for letter.
        benchmark::RegisterBenchmark((kind + "/1024/lv2").c_str(), [channels](benchmark::State &s) { bm_lv2(s, channels); });
        benchmark::RegisterBenchmark((kind + "/1024/clap").c_str(), [channels](benchmark::State &s) { bm_clap(s, channels); });
        benchmark::RegisterBenchmark((kind + "/1024/vst3").c_str(), [channels](benchmark::State &s) { bm_vst3(s, channels); });
    }
    benchmark::Initialize(&argc, argv);
    ratio_reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    /* LV2 over the format: the target is at most 1.15. */
    std::printf("\n%-22s %12s %12s %10s\n", "case", "LV2 Mval/s", "fmt Mval/s", "LV2/fmt");
    for (const char *kind : {"mono", "stereo"})
        for (const char *format : {"clap", "vst3"}) {
            // A case that was filtered out or skipped has no rate here, and its row is left out.
            const auto lv2 = reporter.rates.find(std::string(kind) + "/1024/lv2");
            const auto other = reporter.rates.find(std::string(kind) + "/1024/" + format);
            if (lv2 == reporter.rates.end() || other == reporter.rates.end() || other->second <= 0.0)
                continue;
            // Above 1 the LV2 plug-in is the faster: 300 against 250 Mval/s prints 1.200x.
            std::printf("%-22s %12.1f %12.1f %9.3fx\n", (std::string(kind) + "/1024/" + format).c_str(),
                        lv2->second / 1e6, other->second / 1e6, lv2->second / other->second);
        }
    benchmark::Shutdown();
    return 0;
}
