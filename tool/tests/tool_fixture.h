/* A fixture for runs of the tool: a scratch directory per test, removed at
 * the end, and the reference carrier the filter is meant to apply. */
#ifndef RINGMOD_TOOL_TEST_TOOL_FIXTURE_H
#define RINGMOD_TOOL_TEST_TOOL_FIXTURE_H

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "audio_files.h"
#include "tool_run.h"

class ToolTest : public ::testing::Test {
public:
    void SetUp() override
    {
        dir = make_scratch_dir();
        ASSERT_FALSE(dir.empty()) << "no scratch directory";
    }
    void TearDown() override { remove_tree(dir); }

    std::string path(const std::string &name) const { return dir + "/" + name; }

    run_result run(const std::vector<std::string> &args, const run_setup &setup = run_setup{}) const
    {
        return run_tool(dir, args, setup);
    }

    /* Writes `frames` frames on a `bits`-bit grid and returns the samples. */
    std::vector<int32_t> make_input(const std::string &name, int format, int rate, int channels,
                                    int64_t frames, int bits, uint32_t seed = 1) const
    {
        std::vector<int32_t> samples = grid_samples(frames, channels, bits, seed);
        EXPECT_TRUE(write_audio(path(name), format, rate, channels, samples)) << name;
        return samples;
    }

    std::string dir;
};

/* The carrier's step in radians per frame: 2 pi as the 32-bit float
 * 6.2831855, divided by the rate and multiplied by the frequency in double
 * precision, rounded once to a 32-bit float. */
inline double carrier_step(double rate, double freq)
{
    return static_cast<float>(static_cast<double>(6.2831855f) / rate * freq);
}

#endif
