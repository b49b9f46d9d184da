/* Values per second of FLTSMP_sample_process with the host's own mix
 * operation, for the scalar, libm formula, floor and fast carrier paths in
 * one run, the ratios per case, and the fast path late in a voice against
 * the same path at frame 0. */
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "module_entries.h"

namespace {

enum path { SCALAR, LIBM, FLOOR, FAST, PATHS };
const char *const PATH_NAMES[PATHS] = {"scalar", "libm", "floor", "fast"};
module_entries modules[PATHS];

constexpr int32_t RATE = 44100;
constexpr int64_t SOURCE_FRAMES = 1 << 18;

/* A 16-bit source: two tones and a little noise, interleaved per channel. */
std::vector<int16_t> make_source(int channels)
{
    std::vector<int16_t> data(static_cast<size_t>(SOURCE_FRAMES) * channels);
    uint32_t noise = 12345;
    for (int64_t f = 0; f < SOURCE_FRAMES; ++f)
        for (int c = 0; c < channels; ++c) {
            noise = noise * 1664525u + 1013904223u;
            const double t = static_cast<double>(f) / RATE;
            const double x = 12000.0 * std::sin(2.0 * M_PI * (220.0 + 110.0 * c) * t) +
                             6000.0 * std::sin(2.0 * M_PI * 1375.0 * t) +
                             static_cast<double>(static_cast<int32_t>(noise >> 20) - 2048);
            data[static_cast<size_t>(f * channels + c)] = static_cast<int16_t>(x);
        }
    return data;
}

/* One processing call on the voice, rewinding its source when it runs out. */
void process_block(const module_entries &m, sample_state *sample, zot_voice *voice,
                   const std::vector<int16_t> &source, std::vector<int32_t> &dest, int64_t frames,
                   uint32_t flags)
{
    if (ZOT_voice_remaining(voice) < frames)
        ZOT_voice_set_source(voice, source.data(), SOURCE_FRAMES);
    int32_t *cursor = dest.data();
    m.process(sample, reinterpret_cast<intptr_t>(voice), 0, 0, &cursor, dest.data() + dest.size(), 0,
              0, 0, 0, 0, 0, ZOT_mixer_ops(), flags);
}

/* One measured case: channels, block size, the voice's first frame and the
 * carrier frequency. */
struct bench_case {
    int channels;
    int64_t frames;
    int64_t start;
    float freq;
};

/* Blocks of `frames` frames through one path, the voice's frame counter
 * starting at `start` (reached first with a NaN frequency, whose carrier
 * costs next to nothing). The counter keeps advancing while the benchmark
 * runs. Preferences: the case's frequency, mode 1.0, mix 0.5. */
void bm_process(benchmark::State &state, path p, const bench_case &c)
{
    const int channels = c.channels;
    const int64_t frames = c.frames;
    const int64_t start = c.start;
    const module_entries &m = modules[p];
    const std::vector<int16_t> source = make_source(channels);
    zot_driver *host = ZOT_open_driver(RATE, channels, static_cast<int32_t>(frames));
    zot_voice *voice = ZOT_open_voice(host, source.data(), ZOT_PCM16, channels, SOURCE_FRAMES, ZOT_VOLUME_UNITY);
    driver_state *driver = m.open_driver(ZOT_driver_handle(host), 0, 0);
    sample_state *sample = m.open_sample(driver, reinterpret_cast<uintptr_t>(voice));
    const uint32_t flags = channels == 2 ? 1u : 0u;

    std::vector<int32_t> dest(static_cast<size_t>(frames * channels));
    if (start > 0) {
        const float nan = NAN;
        m.set_preference(sample, 0, &nan);
        std::vector<int32_t> warm(static_cast<size_t>(16000 * channels));
        for (int64_t done = 0; done < start; done += 16000)
            process_block(m, sample, voice, source, warm, 16000, flags);
    }
    m.set_preference(sample, 0, &c.freq);

    for (auto _ : state) {
        process_block(m, sample, voice, source, dest, frames, flags);
        benchmark::DoNotOptimize(dest.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * frames * channels);

    m.close_sample(sample);
    m.close_driver(driver);
    ZOT_close_driver(host);
}

std::string case_name(const bench_case &c)
{
    const std::string start = c.start == 0 ? "t0" : c.start == 10000000 ? "t1e7" : c.start == 30000000 ? "t3e7"
                                                                                                   : std::to_string(c.start);
    const std::string freq = c.freq == 2.0f ? "" : "/" + std::to_string(static_cast<int>(c.freq)) + "Hz";
    return std::string(c.channels == 2 ? "stereo" : "mono") + "/" + std::to_string(c.frames) + freq + "/" + start;
}

/* Prints the usual console lines and keeps each case's values per second, so
 * that the ratios can be printed from the same run: the median where the run
 * has repetitions, else the single result. */
class ratio_reporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &run : runs) {
            const auto it = run.counters.find("items_per_second");
            if (it == run.counters.end())
                continue;
            if (run.run_type == Run::RT_Iteration && run.repetitions <= 1)
                rates[run.run_name.str()] = it->second.value;
            else if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")
                rates[run.run_name.str()] = it->second.value;
        }
    }
    std::map<std::string, double> rates;
};

}  // namespace

int main(int argc, char **argv)
{
    const char *paths[PATHS] = {RINGMOD_SCALAR_MODULE_PATH, RINGMOD_LIBM_MODULE_PATH, RINGMOD_FLOOR_MODULE_PATH,
                                RINGMOD_MODULE_PATH};
    for (int p = 0; p < PATHS; ++p)
        if (!load_module_entries(paths[p], &modules[p]))
            return 1;

    /* The default 2 Hz at three block sizes, from frame 0 and from 10^7;
     * then 5 kHz at 1,024 frames from frame 0 and late, from 3 * 10^7. */
    std::vector<bench_case> cases;
    for (int channels : {1, 2})
        for (int64_t frames : {256, 1024, 16000})
            for (int64_t start : {int64_t{0}, int64_t{10000000}})
                cases.push_back({channels, frames, start, 2.0f});
    for (int channels : {1, 2})
        for (int64_t start : {int64_t{0}, int64_t{30000000}})
            cases.push_back({channels, 1024, start, 5000.0f});
    for (const bench_case &c : cases)
        for (int p = 0; p < PATHS; ++p)
            benchmark::RegisterBenchmark(("process/" + case_name(c) + "/" + PATH_NAMES[p]).c_str(),
                                         [=](benchmark::State &s) { bm_process(s, static_cast<path>(p), c); });

    benchmark::Initialize(&argc, argv);
    ratio_reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    std::printf("\nmillions of values per second (medians where repeated) and the fast path's ratios:\n");
    std::printf("%-24s %8s %8s %8s %8s %10s %11s %10s\n", "case", "scalar", "libm", "floor", "fast", "fast/libm",
                "fast/scalar", "fast/floor");
    std::map<std::string, double> fast;
    for (const bench_case &c : cases) {
        const std::string name = case_name(c);
        double rate[PATHS] = {};
        for (int p = 0; p < PATHS; ++p) {
            const auto it = reporter.rates.find("process/" + name + "/" + PATH_NAMES[p]);
            rate[p] = it != reporter.rates.end() ? it->second : 0.0;
        }
        fast[name] = rate[FAST];
        if (rate[SCALAR] <= 0.0 || rate[LIBM] <= 0.0 || rate[FLOOR] <= 0.0)
            continue;
        std::printf("%-24s %8.1f %8.1f %8.1f %8.1f %9.2fx %10.2fx %10.2f\n", name.c_str(), rate[SCALAR] / 1e6,
                    rate[LIBM] / 1e6, rate[FLOOR] / 1e6, rate[FAST] / 1e6, rate[FAST] / rate[LIBM],
                    rate[FAST] / rate[SCALAR], rate[FAST] / rate[FLOOR]);
    }
    for (const char *channels : {"mono", "stereo"}) {
        const std::string early = std::string(channels) + "/1024/5000Hz/t0";
        const std::string late = std::string(channels) + "/1024/5000Hz/t3e7";
        if (fast[early] > 0.0 && fast[late] > 0.0)
            std::printf("late / frame 0, fast, %s at 5 kHz: %.2f\n", channels, fast[late] / fast[early]);
    }
    benchmark::Shutdown();
    for (module_entries &m : modules)
        ZOT_unload_module(m.module);
    return 0;
}
