/* The carrier paths alone, on data that stays in the L1 cache: one block of
 * 1,024 frames modulated into one destination again and again, through the
 * core's block entry on each path the CPU has, beside the libm formula
 * (fusible and unfused) and the data-only floor in the same run. No render,
 * no clear: what each kernel costs and how far it is from moving the data. */
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "baseline_passes.h"
#include "bench_report.h"
#include "carrier_choice.h"
#include "carrier_paths.h"

namespace {

constexpr uint32_t FRAMES = 1024;

/* What one case runs: a carrier path of the core, or a baseline. */
enum kernel { KERNEL_SCALAR, KERNEL_AVX2, KERNEL_AVX512, KERNEL_LIBM, KERNEL_LIBM_UNFUSED, KERNEL_FLOOR, KERNELS };
const char *const KERNEL_NAMES[KERNELS] = {"scalar", "avx2", "avx512", "libm", "libm_unfused", "floor"};

struct kernel_case {
    bool stereo;
    float freq;
    uint64_t start;
};

std::string case_name(const kernel_case &c)
{
    return std::string(c.stereo ? "stereo" : "mono") + "/" + std::to_string(static_cast<int>(c.freq)) + "Hz/" +
           (c.start == 0 ? "t0" : "t3e7");
}

void bm_kernel(benchmark::State &state, kernel k, const kernel_case &c)
{
    const uint32_t n = c.stereo ? 2 * FRAMES : FRAMES;
    std::vector<int32_t> scratch(n), dest(n, 0);
    uint32_t noise = 12345;
    for (uint32_t i = 0; i < n; ++i) {
        noise = noise * 1664525u + 1013904223u;
        const double x = 12000.0 * std::sin(0.031 * i) + static_cast<double>(static_cast<int32_t>(noise >> 20) - 2048);
        scratch[i] = static_cast<int32_t>(x) * 256;
    }
    const modulation m = block_modulation(44100.0f, c.freq, 1.0f, 0.5f);
    for (auto _ : state) {
        uint64_t after;
        switch (k) {
        case KERNEL_LIBM:
            after = libm_block(m, scratch.data(), dest.data(), n, c.start, c.stereo);
            break;
        case KERNEL_LIBM_UNFUSED:
            after = libm_unfused_block(m, scratch.data(), dest.data(), n, c.start, c.stereo);
            break;
        case KERNEL_FLOOR:
            after = floor_block(m, scratch.data(), dest.data(), n, c.start, c.stereo);
            break;
        default:
            after = modulate_block_on(static_cast<carrier_path>(k), m, scratch.data(), dest.data(), n, c.start,
                                      c.stereo);
        }
        benchmark::DoNotOptimize(after);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * n);
}

}  // namespace

int main(int argc, char **argv)
{
    print_machine();
    const carrier_path widest = widest_carrier_path();
    std::printf("carrier path of the core: %s (widest here: %s)\n", carrier_path_name(), carrier_path_label(widest));

    const kernel_case cases[] = {{true, 440.0f, 0}, {false, 440.0f, 0}, {true, 5000.0f, 30000000},
                                 {false, 5000.0f, 30000000}};
    for (const kernel_case &c : cases)
        for (int k = 0; k < KERNELS; ++k)
            if (k > KERNEL_AVX512 || k <= widest)
                benchmark::RegisterBenchmark(("kernel/" + case_name(c) + "/" + KERNEL_NAMES[k]).c_str(),
                                             [=](benchmark::State &s) { bm_kernel(s, static_cast<kernel>(k), c); });

    benchmark::Initialize(&argc, argv);
    ratio_reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    std::printf("\nmillions of values per second (medians where repeated), each kernel against the unfused libm "
                "formula and the data-only floor:\n");
    for (const kernel_case &c : cases) {
        const std::string name = "kernel/" + case_name(c) + "/";
        const double libm = reporter.rate(name + "libm_unfused");
        const double floor = reporter.rate(name + "floor");
        if (libm <= 0.0 || floor <= 0.0)
            continue;
        for (int k = 0; k < KERNELS; ++k) {
            const double rate = reporter.rate(name + KERNEL_NAMES[k]);
            if (rate > 0.0)
                std::printf("%-22s %-13s %8.1f  /libm unfused %6.2fx  /floor %5.3f\n", case_name(c).c_str(),
                            KERNEL_NAMES[k], rate / 1e6, rate / libm, rate / floor);
        }
    }
    benchmark::Shutdown();
    return 0;
}
