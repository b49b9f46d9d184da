/* Values per second of FLTSMP_sample_process for the shipped module on each
 * carrier path the CPU supports and for the baselines (the scalar passes,
 * the libm formula fusible and unfused, the data-only floor), all in one run,
 * then the ratios per case and the late case against frame 0. Blocks are
 * rendered by memcpy, so the host's 16-bit conversion does not dilute what
 * the filter costs. */
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_report.h"
#include "module_entries.h"

namespace {

/* The modules of one run: the baselines, then the shipped module once per
 * carrier path (a copy of the file each, loaded with RINGMOD_CARRIER set). */
enum variant { SCALAR, LIBM, LIBM_UNFUSED, FLOOR, FAST_SCALAR, FAST_AVX2, FAST_AVX512, OTHER, VARIANTS };
const char *const VARIANT_NAMES[VARIANTS] = {"scalar", "libm", "libm_unfused", "floor", "path_scalar",
                                             "path_avx2", "path_avx512", "other"};
const char *const PATH_SETTINGS[3] = {"scalar", "avx2", "avx512"};
module_entries modules[VARIANTS];
bool loaded[VARIANTS];

constexpr int32_t RATE = 44100;
constexpr uint32_t SOURCE_VALUES = 1 << 19;

/* Build-scale values (16-bit samples times 256): two tones and a little
 * noise per channel, interleaved. */
std::vector<int32_t> make_source(int channels)
{
    std::vector<int32_t> data(SOURCE_VALUES);
    uint32_t noise = 12345;
    for (uint32_t i = 0; i < SOURCE_VALUES; ++i) {
        const int c = static_cast<int>(i % static_cast<uint32_t>(channels));
        noise = noise * 1664525u + 1013904223u;
        const double t = static_cast<double>(i / static_cast<uint32_t>(channels)) / RATE;
        const double x = 12000.0 * std::sin(2.0 * M_PI * (220.0 + 110.0 * c) * t) +
                         6000.0 * std::sin(2.0 * M_PI * 1375.0 * t) +
                         static_cast<double>(static_cast<int32_t>(noise >> 20) - 2048);
        data[i] = static_cast<int16_t>(x) * 256;
    }
    return data;
}

/* The render: a block of the source copied into the scratch window, from a
 * position that walks through the source. */
struct render_source {
    const std::vector<int32_t> *values;
    uint32_t at;
};

int32_t ZOT_CALL memcpy_mix(intptr_t a1, intptr_t, intptr_t, int32_t **dest, int32_t *dest_end, intptr_t,
                            intptr_t, intptr_t, intptr_t, intptr_t, uint32_t, int32_t)
{
    auto *s = reinterpret_cast<render_source *>(a1);
    const uint32_t count = static_cast<uint32_t>(dest_end - *dest);
    if (s->at + count > s->values->size())
        s->at = 0;
    std::memcpy(*dest, s->values->data() + s->at, count * sizeof(int32_t));
    s->at += count;
    *dest += count;
    return 0;
}

const mixer_ops memcpy_ops = {nullptr, memcpy_mix};

/* One measured case: channels, block size, the voice's first frame and the
 * carrier frequency. */
struct bench_case {
    int channels;
    int64_t frames;
    int64_t start;
    float freq;
};

void process_block(const module_entries &m, sample_state *sample, render_source *source, std::vector<int32_t> &dest,
                   uint32_t flags)
{
    int32_t *cursor = dest.data();
    m.process(sample, reinterpret_cast<intptr_t>(source), 0, 0, &cursor, dest.data() + dest.size(), 0, 0, 0, 0,
              0, 0, &memcpy_ops, flags);
}

/* Blocks through one module, the voice's frame counter starting at `start`
 * (reached first with a NaN frequency, whose carrier costs next to nothing)
 * and advancing while the benchmark runs. Mode 1.0, mix 0.5. */
void bm_process(benchmark::State &state, variant v, const bench_case &c)
{
    const module_entries &m = modules[v];
    const std::vector<int32_t> values = make_source(c.channels);
    render_source source{&values, 0};
    zot_driver *host = ZOT_open_driver(RATE, c.channels, static_cast<int32_t>(c.frames));
    driver_state *driver = m.open_driver(ZOT_driver_handle(host), 0, 0);
    sample_state *sample = m.open_sample(driver, 1);
    const uint32_t flags = c.channels == 2 ? 1u : 0u;

    if (c.start > 0) {
        const float nan = NAN;
        m.set_preference(sample, 0, &nan);
        std::vector<int32_t> warm(static_cast<size_t>(16000 * c.channels));
        for (int64_t done = 0; done < c.start; done += 16000)
            process_block(m, sample, &source, warm, flags);
    }
    m.set_preference(sample, 0, &c.freq);

    std::vector<int32_t> dest(static_cast<size_t>(c.frames * c.channels));
    for (auto _ : state) {
        process_block(m, sample, &source, dest, flags);
        benchmark::DoNotOptimize(dest.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * c.frames * c.channels);

    m.close_sample(sample);
    m.close_driver(driver);
    ZOT_close_driver(host);
}

std::string case_name(const bench_case &c)
{
    const std::string start = c.start == 0 ? "t0" : c.start == 30000000 ? "t3e7" : std::to_string(c.start);
    return std::string(c.channels == 2 ? "stereo" : "mono") + "/" + std::to_string(c.frames) + "/" +
           std::to_string(static_cast<int>(c.freq)) + "Hz/" + start;
}

/* Loads the module once per carrier path from a copy of the file of its
 * narrowed variant (the shipped module's code, which also reads
 * RINGMOD_CARRIER; a module loaded twice from one file would be the same
 * module), with RINGMOD_CARRIER naming the path while it loads. A path the CPU lacks is
 * narrowed by the module, so only the ones the CPU has are measured. */
bool load_paths(const std::filesystem::path &dir, int widest)
{
    for (int p = 0; p <= widest; ++p) {
        const std::filesystem::path copy = dir / (std::string("module-") + PATH_SETTINGS[p] + ".so");
        std::filesystem::copy_file(RINGMOD_NARROWED_MODULE_PATH, copy, std::filesystem::copy_options::overwrite_existing);
        setenv("RINGMOD_CARRIER", PATH_SETTINGS[p], 1);
        if (!load_module_entries(copy.c_str(), &modules[FAST_SCALAR + p]))
            return false;
        loaded[FAST_SCALAR + p] = true;
    }
    unsetenv("RINGMOD_CARRIER");
    return true;
}

/* --other=PATH: one more module to measure beside the others (an earlier
 * build, say), taken out of the arguments before Google Benchmark reads them. */
const char *other_module(int *argc, char **argv)
{
    const char *path = nullptr;
    int kept = 1;
    for (int i = 1; i < *argc; ++i) {
        if (std::strncmp(argv[i], "--other=", 8) == 0)
            path = argv[i] + 8;
        else
            argv[kept++] = argv[i];
    }
    *argc = kept;
    return path;
}

/* The widest path of this CPU, as the benchmark itself reads it. */
int widest_path()
{
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx512f"))
        return 2;
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma"))
        return 1;
    return 0;
}

}  // namespace

int main(int argc, char **argv)
{
    print_machine();
    const char *baselines[4] = {RINGMOD_SCALAR_MODULE_PATH, RINGMOD_LIBM_MODULE_PATH,
                                RINGMOD_LIBM_UNFUSED_MODULE_PATH, RINGMOD_FLOOR_MODULE_PATH};
    for (int v = 0; v < 4; ++v) {
        if (!load_module_entries(baselines[v], &modules[v]))
            return 1;
        loaded[v] = true;
    }
    char dir_template[] = "/tmp/process_bench.XXXXXX";
    if (mkdtemp(dir_template) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::filesystem::path dir = dir_template;
    const int widest = widest_path();
    if (!load_paths(dir, widest))
        return 1;
    std::printf("carrier paths measured: scalar%s%s\n", widest >= 1 ? " avx2" : "", widest >= 2 ? " avx512" : "");
    if (const char *other = other_module(&argc, argv)) {
        if (!load_module_entries(other, &modules[OTHER]))
            return 1;
        loaded[OTHER] = true;
        std::printf("other: %s\n", other);
    }

    /* 440 Hz at 1,024 frames (the targets) and 16,000; 5 kHz from frame 0 and
     * late, from 3 * 10^7. */
    std::vector<bench_case> cases;
    for (int channels : {2, 1}) {
        cases.push_back({channels, 1024, 0, 440.0f});
        cases.push_back({channels, 16000, 0, 440.0f});
        cases.push_back({channels, 1024, 0, 5000.0f});
        cases.push_back({channels, 1024, 30000000, 5000.0f});
    }
    for (const bench_case &c : cases)
        for (int v = 0; v < VARIANTS; ++v)
            if (loaded[v])
                benchmark::RegisterBenchmark(("process/" + case_name(c) + "/" + VARIANT_NAMES[v]).c_str(),
                                             [=](benchmark::State &s) { bm_process(s, static_cast<variant>(v), c); });

    benchmark::Initialize(&argc, argv);
    ratio_reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    std::printf("\nmillions of values per second (medians where repeated); each path against the unfused libm "
                "formula, the fusible one, the scalar passes and the data-only floor:\n");
    for (const bench_case &c : cases) {
        const std::string name = "process/" + case_name(c) + "/";
        double rate[VARIANTS];
        for (int v = 0; v < VARIANTS; ++v)
            rate[v] = reporter.rate(name + VARIANT_NAMES[v]);
        if (rate[LIBM_UNFUSED] <= 0.0)
            continue;
        std::printf("%s  scalar %.1f  libm %.1f  libm unfused %.1f  floor %.1f\n", case_name(c).c_str(),
                    rate[SCALAR] / 1e6, rate[LIBM] / 1e6, rate[LIBM_UNFUSED] / 1e6, rate[FLOOR] / 1e6);
        for (int v = FAST_SCALAR; v < VARIANTS; ++v)
            if (rate[v] > 0.0)
                std::printf("  %-12s %8.1f  /libm unfused %6.2fx  /libm %6.2fx  /scalar %6.2fx  /floor %5.3f\n",
                            VARIANT_NAMES[v], rate[v] / 1e6, rate[v] / rate[LIBM_UNFUSED], rate[v] / rate[LIBM],
                            rate[v] / rate[SCALAR], rate[v] / rate[FLOOR]);
    }
    for (const char *channels : {"stereo", "mono"})
        for (int v = FAST_SCALAR; v < VARIANTS; ++v) {
            const double early = reporter.rate(std::string("process/") + channels + "/1024/5000Hz/t0/" + VARIANT_NAMES[v]);
            const double late = reporter.rate(std::string("process/") + channels + "/1024/5000Hz/t3e7/" + VARIANT_NAMES[v]);
            if (early > 0.0 && late > 0.0)
                std::printf("late / frame 0, %s, %s at 5 kHz: %.3f\n", VARIANT_NAMES[v], channels, late / early);
        }
    benchmark::Shutdown();
    for (int v = 0; v < VARIANTS; ++v)
        if (loaded[v])
            ZOT_unload_module(modules[v].module);
    std::filesystem::remove_all(dir);
    return 0;
}
