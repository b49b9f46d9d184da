/* The share of values that the vector carrier hands to the scalar pass next
 * to a rounding tie, on audio-like input: the core's block entry over blocks
 * of a 16-bit source of two tones and noise at the host's build scale (x 256),
 * per frequency, mix, channel layout and starting frame.
 * Usage: recompute_share [frames per case] */
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "carrier_paths.h"

namespace {

constexpr double RATE = 44100.0;

/* Build-scale values of two tones and a little noise, interleaved per channel. */
std::vector<int32_t> make_source(int channels, uint32_t frames)
{
    std::vector<int32_t> data(static_cast<size_t>(frames) * channels);
    uint32_t noise = 12345;
    for (uint32_t f = 0; f < frames; ++f)
        for (int c = 0; c < channels; ++c) {
            noise = noise * 1664525u + 1013904223u;
            const double t = f / RATE;
            const double x = 12000.0 * std::sin(2.0 * M_PI * (220.0 + 110.0 * c) * t) +
                             6000.0 * std::sin(2.0 * M_PI * 1375.0 * t) +
                             static_cast<double>(static_cast<int32_t>(noise >> 20) - 2048);
            data[static_cast<size_t>(f) * channels + c] = static_cast<int16_t>(x) * 256;
        }
    return data;
}

/* The shares as the processing entry forms them. */
modulation modulation_of(float freq, float mix, bool second_cosine)
{
    const float step = static_cast<float>(static_cast<double>(6.2831855f) / RATE * static_cast<double>(freq));
    return {step, static_cast<double>(mix), static_cast<double>(static_cast<float>(1.0 - static_cast<double>(mix))),
            second_cosine, 0.0};
}

}  // namespace

int main(int argc, char **argv)
{
    const uint64_t frames_per_case = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 20000000u;
    constexpr uint32_t BLOCK = 1024;
    std::printf("path: %s, %llu frames per case, blocks of %u frames\n", carrier_path_name(),
                static_cast<unsigned long long>(frames_per_case), BLOCK);
    std::printf("%-8s %8s %5s %10s %14s %12s %10s\n", "layout", "freq", "mix", "from", "values", "recomputed", "share");
    uint64_t all_values = 0, all_recomputed = 0;
    for (int channels : {1, 2})
        for (float freq : {2.0f, 440.0f, 5000.0f})
            for (float mix : {0.5f, 0.25f, 1.0f})
                for (uint64_t start : {uint64_t{0}, uint64_t{30000000}}) {
                    const std::vector<int32_t> source = make_source(channels, 1 << 16);
                    const uint32_t source_values = static_cast<uint32_t>(source.size());
                    std::vector<int32_t> dest(BLOCK * channels, 0);
                    const modulation m = modulation_of(freq, mix, channels == 2);
                    const uint64_t before = carrier_recomputed_values();
                    uint64_t frame = start, values = 0, offset = 0;
                    while (frame - start < frames_per_case) {
                        const uint32_t n = BLOCK * channels;
                        if (offset + n > source_values)
                            offset = 0;
                        frame = modulate_block(m, source.data() + offset, dest.data(), n, frame, channels == 2);
                        offset += n;
                        values += n;
                    }
                    const uint64_t recomputed = carrier_recomputed_values() - before;
                    all_values += values;
                    all_recomputed += recomputed;
                    std::printf("%-8s %8g %5g %10llu %14llu %12llu %10.2e\n", channels == 2 ? "stereo" : "mono", freq,
                                mix, static_cast<unsigned long long>(start), static_cast<unsigned long long>(values),
                                static_cast<unsigned long long>(recomputed),
                                static_cast<double>(recomputed) / static_cast<double>(values));
                }
    std::printf("all cases: %llu of %llu values recomputed, share %.2e\n",
                static_cast<unsigned long long>(all_recomputed), static_cast<unsigned long long>(all_values),
                static_cast<double>(all_recomputed) / static_cast<double>(all_values));
    return 0;
}
