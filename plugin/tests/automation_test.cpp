/* The plug-ins automated in a host: ffmpeg's asendcmd changes the frequency
 * or the mix of the LV2 and the LADSPA plug-in while a constant 0.5 plays at
 * 48 kHz. A frequency change must not click (no sample step beyond what the
 * fastest carrier gives), a mix change must ramp (no step in the 20 ms after
 * it beyond twice the steady carrier's), and the changes must have taken
 * effect: the carrier's zero crossings, or the output's mean, per stretch. */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "host_programs.h"

namespace {

constexpr int RATE = 48000;
constexpr double TWO_PI = 6.283185307179586;

struct automation_case {
    const char *name;
    const char *filter;    /* the plug-in's ffmpeg filter, named rm, with its first controls */
    const char *commands;  /* asendcmd's commands for rm */
    int channels;
};

/* The frequency 100 -> 700 -> 300 -> 50 Hz at 0.5, 1.0 and 1.5 s, mix 1. */
const automation_case FREQUENCY_CASES[] = {
    {"lv2 mono", "lv2@rm=p=urn\\\\\\:ringmod\\\\\\:mono:c=freq=100|mix=1",
     "0.5 lv2@rm freq 700;1.0 lv2@rm freq 300;1.5 lv2@rm freq 50", 1},
    {"lv2 stereo", "lv2@rm=p=urn\\\\\\:ringmod\\\\\\:stereo:c=freq=100|mode=1|mix=1",
     "0.5 lv2@rm freq 700;1.0 lv2@rm freq 300;1.5 lv2@rm freq 50", 2},
    {"ladspa mono", "ladspa@rm=f=ringmod-ladspa:p=ringmod_mono:c=c0=100|c1=1",
     "0.5 ladspa@rm c0 700;1.0 ladspa@rm c0 300;1.5 ladspa@rm c0 50", 1},
};

/* The mix 0 -> 1 -> 0.2 at 0.5 and 1.0 s, 1000 Hz. */
const automation_case MIX_CASES[] = {
    {"lv2 mono", "lv2@rm=p=urn\\\\\\:ringmod\\\\\\:mono:c=freq=1000|mix=0", "0.5 lv2@rm mix 1;1.0 lv2@rm mix 0.2", 1},
    {"ladspa stereo", "ladspa@rm=f=ringmod-ladspa:p=ringmod_stereo:c=c0=1000|c1=1|c2=0",
     "0.5 ladspa@rm c2 1;1.0 ladspa@rm c2 0.2", 2},
};

/* Two seconds of a constant 0.5 through ffmpeg with the case's commands;
 * the first channel of the output. */
std::vector<float> automated(const automation_case &c, const std::string &name)
{
    const std::string base = std::string(RINGMOD_HOST_FILES) + "/automation-" + name;
    const std::string in = base + "-in.wav", out = base + "-out.wav";
    std::remove(out.c_str());
    EXPECT_TRUE(write_float_wav(in, RATE, c.channels, std::vector<float>(2 * RATE * c.channels, 0.5f))) << in;
    const std::string command = std::string("LV2_PATH=") + quoted(RINGMOD_LV2_DIR) + " LADSPA_PATH=" +
                                quoted(RINGMOD_LADSPA_DIR) + " " + RINGMOD_FFMPEG + " -nostdin -loglevel error -y -i " +
                                quoted(in) + " -af \"asendcmd=c='" + c.commands + "'," + c.filter +
                                "\" -c:a pcm_f32le " + quoted(out);
    const command_result run = run_command(command);
    const wav_samples got = read_wav(out);
    EXPECT_EQ(got.samples.size(), static_cast<size_t>(2 * RATE * c.channels)) << command << "\n" << run.output;
    std::vector<float> first;
    for (size_t i = 0; i < got.samples.size(); i += c.channels)
        first.push_back(got.samples[i]);
    return first;
}

double largest_step(const std::vector<float> &x, double from_s, double to_s)
{
    double step = 0.0;
    for (size_t i = static_cast<size_t>(from_s * RATE) + 1; i < static_cast<size_t>(to_s * RATE) && i < x.size(); ++i)
        step = std::fmax(step, std::fabs(static_cast<double>(x[i]) - x[i - 1]));
    return step;
}

int zero_crossings(const std::vector<float> &x, double from_s, double to_s)
{
    int crossings = 0;
    for (size_t i = static_cast<size_t>(from_s * RATE) + 1; i < static_cast<size_t>(to_s * RATE) && i < x.size(); ++i)
        crossings += (x[i - 1] < 0.0f) != (x[i] < 0.0f);
    return crossings;
}

double mean(const std::vector<float> &x, double from_s, double to_s)
{
    double sum = 0.0;
    const size_t from = static_cast<size_t>(from_s * RATE), to = static_cast<size_t>(to_s * RATE);
    for (size_t i = from; i < to && i < x.size(); ++i)
        sum += x[i];
    return sum / static_cast<double>(to - from);
}

TEST(Automation, FrequencyChangesDoNotClick)
{
    const double limit = 1.02 * 0.5 * TWO_PI * 700.0 / RATE;
    for (const automation_case &c : FREQUENCY_CASES) {
        const std::vector<float> x = automated(c, std::string("freq-") + (c.channels == 2 ? "stereo-" : "mono-") +
                                                      (c.filter[0] == 'l' && c.filter[1] == 'v' ? "lv2" : "ladspa"));
        if (x.empty())
            continue;
        EXPECT_LE(largest_step(x, 0.0, 2.0), limit) << c.name;
        /* A carrier of f Hz crosses zero 2 f times a second: over the 0.4 s
         * of each stretch after ffmpeg's command has surely arrived. */
        const double freqs[] = {100.0, 700.0, 300.0, 50.0};
        for (int k = 0; k < 4; ++k) {
            const double expected = 2.0 * freqs[k] * 0.4;
            EXPECT_NEAR(zero_crossings(x, 0.5 * k + 0.1, 0.5 * k + 0.5), expected, 2.0)
                << c.name << ", " << freqs[k] << " Hz from " << 0.5 * k << " s";
        }
    }
}

TEST(Automation, MixChangesRamp)
{
    for (const automation_case &c : MIX_CASES) {
        const std::vector<float> x = automated(c, std::string("mix-") + (c.channels == 2 ? "stereo" : "mono"));
        if (x.empty())
            continue;
        const double steady = largest_step(x, 0.6, 1.0);
        EXPECT_GT(steady, 0.5 * 0.5 * TWO_PI * 1000.0 / RATE) << c.name << ": no carrier at mix 1";
        /* The 20 ms after each change lie within 100 ms of its time, however
         * ffmpeg's frames fall. */
        EXPECT_LE(largest_step(x, 0.5, 0.6), 2.0 * steady) << c.name << ", mix 0 to 1";
        EXPECT_LE(largest_step(x, 1.0, 1.1), 2.0 * steady) << c.name << ", mix 1 to 0.2";
        /* The shares took effect: 0.5 unchanged, then 0.5 sin, then 0.5 (0.8 + 0.2 sin). */
        EXPECT_NEAR(mean(x, 0.0, 0.5), 0.5, 1e-6) << c.name;
        EXPECT_NEAR(mean(x, 0.6, 1.0), 0.0, 0.01) << c.name;
        EXPECT_NEAR(mean(x, 1.1, 2.0), 0.4, 0.01) << c.name;
    }
}

}  // namespace
