/* Runs the web page's filter natively, for the web tests to compare the
 * WebAssembly build with:
 *   web_filter_blocks RATE CHANNELS FREQ MODE MIX FIRST_FRAME < in > out
 * in and out hold float32 samples, one channel after the other (all frames of
 * the first channel, then the second's). */
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "filter_exports.h"

int main(int argc, char **argv)
{
    if (argc != 7) {
        std::fprintf(stderr, "usage: web_filter_blocks RATE CHANNELS FREQ MODE MIX FIRST_FRAME < in > out\n");
        return 2;
    }
    const double rate = std::strtod(argv[1], nullptr);
    const uint32_t channels = static_cast<uint32_t>(std::strtoul(argv[2], nullptr, 10));
    web_filter *filter = ringmod_web_open(rate, channels);
    if (filter == nullptr) {
        std::fprintf(stderr, "web_filter_blocks: no filter for %s Hz and %s channels.\n", argv[1], argv[2]);
        return 1;
    }
    ringmod_web_controls(filter, std::strtof(argv[3], nullptr), std::strtof(argv[4], nullptr),
                         std::strtof(argv[5], nullptr));
    ringmod_web_start(filter, std::strtod(argv[6], nullptr));

    std::vector<float> samples;
    float value;
    while (std::fread(&value, sizeof value, 1, stdin) == 1)
        samples.push_back(value);
    const size_t frames = samples.size() / channels;
    const uint32_t block = ringmod_web_block_frames();
    for (size_t at = 0; at < frames; at += block) {
        const uint32_t n = static_cast<uint32_t>(frames - at < block ? frames - at : block);
        for (uint32_t c = 0; c < channels; ++c)
            for (uint32_t i = 0; i < n; ++i)
                ringmod_web_input(filter, c)[i] = samples[c * frames + at + i];
        ringmod_web_run(filter, n);
        for (uint32_t c = 0; c < channels; ++c)
            for (uint32_t i = 0; i < n; ++i)
                samples[c * frames + at + i] = ringmod_web_output(filter, c)[i];
    }
    ringmod_web_close(filter);
    return std::fwrite(samples.data(), sizeof(float), samples.size(), stdout) == samples.size() ? 0 : 1;
}
