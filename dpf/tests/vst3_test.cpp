/* The VST3 plug-ins through the tests' own factory walk: what the factory
 * and the component tell (class, buses, parameters), and the samples,
 * checked against the CLAP plug-in of the same build driven the same way
 * (which clap_test checks against LV2 and against the 64-bit Linux
 * samples): changes at a block's start, a change inside a block (DPF 1.6
 * applies it at the next block), and 1000 Hz and other values from a host
 * that holds the normalised value as a float. */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "clap_host.h"
#include "compare.h"
#include "controls.h"
#include "vst3_host.h"

namespace {

struct plugin_files {
    const char *vst3;
    const char *clap;
    uint32_t channels;
    const char *name;
    std::vector<uint32_t> controls;
};

const plugin_files FILES[] = {
    {RINGMOD_VST3_MONO, RINGMOD_CLAP_MONO, 1, "Ring modulator (mono)", {CONTROL_FREQ, CONTROL_MIX}},
    {RINGMOD_VST3_STEREO, RINGMOD_CLAP_STEREO, 2, "Ring modulator (stereo)", {CONTROL_FREQ, CONTROL_MODE, CONTROL_MIX}},
};

std::vector<float> signal(uint32_t frames, uint32_t channels)
{
    std::vector<float> out(static_cast<size_t>(frames) * channels);
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<float>(std::nearbyint(0.8 * std::sin(0.0123 * i + 0.5 * (i % 7)) * 8388608.0) / 8388608.0);
    return out;
}

/* A loaded VST3 binary, released at the end of a test. */
struct loaded_vst3 {
    vst3_module module;
    ~loaded_vst3() { vst3_close(module); }
};

/* The same changes through the CLAP plug-in, in plain values. */
std::vector<float> clap_reference(const plugin_files &file, double rate, const std::vector<float> &input,
                                  uint32_t block, const std::vector<param_change> &changes)
{
    clap_library library;
    std::string error;
    EXPECT_TRUE(clap_library_open(library, file.clap, error)) << error;
    clap_instance instance = clap_create(library, error);
    EXPECT_NE(instance.plugin, nullptr) << error;
    std::vector<float> out;
    if (instance.plugin != nullptr && instance.plugin->activate(instance.plugin, rate, 1, 4096)) {
        out = clap_process_whole(instance, input, block, changes);
        clap_destroy(instance, true);
    }
    clap_library_close(library);
    return out;
}

/* Plain changes to normalised ones through the plug-in's own mapping,
 * rounded to float when the host holds them so. */
std::vector<vst3_change> normalised(const vst3_module &module, const std::vector<param_change> &changes,
                                    bool in_float)
{
    std::vector<vst3_change> out;
    for (const param_change &c : changes) {
        double n = vst3_to_normalised(module, c.id, c.value);
        if (in_float)
            n = static_cast<float>(n);
        out.push_back({c.frame, c.id, n});
    }
    return out;
}

TEST(Vst3Plugins, FactoryComponentAndParametersAsTheControlTable)
{
    for (const plugin_files &file : FILES) {
        loaded_vst3 loaded;
        std::string error;
        ASSERT_TRUE(vst3_open(loaded.module, file.vst3, error)) << error;
        vst3_description d;
        ASSERT_TRUE(vst3_describe(loaded.module, d, error)) << error;
        EXPECT_EQ(d.name, file.name);
        EXPECT_EQ(d.category, "Audio Module Class") << file.name;
        EXPECT_EQ(d.inputs, static_cast<int32_t>(file.channels)) << file.name;
        EXPECT_EQ(d.outputs, static_cast<int32_t>(file.channels)) << file.name;
        ASSERT_EQ(d.parameters.size(), file.controls.size()) << file.name;
        for (size_t i = 0; i < d.parameters.size(); ++i) {
            const control_port &port = CONTROL_PORTS[file.controls[i]];
            EXPECT_EQ(d.parameters[i], port.name) << file.name;
            EXPECT_EQ(d.parameter_ids[i], i) << file.name;
            EXPECT_EQ(vst3_to_plain(loaded.module, d.parameter_ids[i], 0.0), port.minimum) << port.symbol;
            EXPECT_EQ(vst3_to_plain(loaded.module, d.parameter_ids[i], 1.0), port.maximum) << port.symbol;
        }
    }
}

TEST(Vst3Plugins, SamplesAsTheClapPlugin)
{
    constexpr uint32_t BLOCK = 512;
    /* freq 0, mode 1 (stereo), mix last: at block starts, two at once. */
    struct named_changes {
        const char *name;
        uint32_t block;
        std::vector<param_change> vst3;  /* what the VST3 host sends */
        std::vector<param_change> clap;  /* where the change takes effect */
        bool in_float;
    };
    for (const plugin_files &file : FILES) {
        const clap_id mix = static_cast<clap_id>(file.controls.size() - 1);
        const named_changes cases[] = {
            {"at block starts", BLOCK,
             {{0, 0, 440.0}, {0, mix, 0.8}, {1024, 0, 1000.0}, {2048, mix, 1.0}, {2048, 0, 30.0}},
             {{0, 0, 440.0}, {0, mix, 0.8}, {1024, 0, 1000.0}, {2048, mix, 1.0}, {2048, 0, 30.0}}, false},
            {"inside a block: from the next block on", BLOCK,
             {{0, 0, 300.0}, {700, 0, 5000.0}, {1900, mix, 0.25}},
             {{0, 0, 300.0}, {1024, 0, 5000.0}, {2048, mix, 0.25}}, false},
            /* 7, 13 and 1000 come back one float step off without the
             * plug-in's mapping. */
            {"held as float normalised values", BLOCK,
             {{0, 0, 1000.0}, {0, mix, 0.7}, {1024, 0, 7.0}, {2048, 0, 13.0}, {3072, 0, 23999.0}, {4096, 0, 440.5}},
             {{0, 0, 1000.0}, {0, mix, 0.7}, {1024, 0, 7.0}, {2048, 0, 13.0}, {3072, 0, 23999.0}, {4096, 0, 440.5}},
             true},
        };
        loaded_vst3 loaded;
        std::string error;
        ASSERT_TRUE(vst3_open(loaded.module, file.vst3, error)) << error;
        const std::vector<float> input = signal(6000, file.channels);
        for (const named_changes &c : cases) {
            const std::vector<float> got = vst3_process_whole(loaded.module, 48000.0, file.channels, input, c.block,
                                                              normalised(loaded.module, c.vst3, c.in_float), error);
            EXPECT_EQ(error, "") << file.name << ", " << c.name;
            EXPECT_TRUE(same_samples(got, clap_reference(file, 48000.0, input, c.block, c.clap)))
                << file.name << ", " << c.name;
        }
    }
}

}  // namespace
