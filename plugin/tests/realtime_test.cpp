/* What makes a plug-in safe on a real-time thread: run() allocates nothing
 * and takes no lock, with constant controls and with controls and the
 * transport changing (counted by this program's own malloc and lock functions,
 * which the plug-ins' calls bind to), and instances on different threads at
 * once give each the output it gives alone. */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>

#include "compare.h"
#include "counted_calls.h"
#include "instance.h"
#include "loaded_plugin.h"
#include "lv2_atoms.h"

namespace {

TEST(PluginRealtime, RunAllocatesNothingAndTakesNoLock)
{
#if !RINGMOD_COUNT_CALLS
    GTEST_SKIP() << "the sanitizers' allocator cannot be counted";
#endif
    /* The counters themselves must see a call, or the check could not fail. */
    counting = true;
    void *volatile probe = std::malloc(16); /* kept: an unused allocation may be left out */
    std::free(probe);
    counting = false;
    ASSERT_EQ(allocations.load(), 2) << "this program's malloc and free are not the ones called";

    constexpr uint32_t FRAMES = 3 * INSTANCE_BLOCK_FRAMES + 17;
    const uint32_t sizes[] = {0, 1, 63, INSTANCE_BLOCK_FRAMES, FRAMES};
    for (const loaded_plugin &plugin : all_plugins()) {
        std::vector<float> buffers[4];
        for (auto &buffer : buffers)
            buffer.assign(FRAMES, 0.25f);
        control_settings controls{440.0f, 1.0f, 0.5f};
        const plugin_handle handle = open_plugin(plugin, 48000.0);
        ASSERT_NE(handle.instance, nullptr);
        connect_controls(handle, controls);
        for (uint32_t port = 0; port < 2 * plugin.channels; ++port)
            connect_plugin(handle, first_audio_port(plugin) + port, buffers[port].data());
        activate_plugin(handle);
        run_plugin(handle, FRAMES);  /* first call: the dynamic linker binds the plug-in's calls */

        /* LV2: a relocate, a stop and a start inside the runs. */
        atom_sequence positions = position_sequence(
            {{0, 96000, 1.0f, true}, {40, 5, 0.0f, true}, {50, 12345, 1.0f, true}, {60, 700, 1.0f, false}});
        atom_sequence empty = position_sequence({});
        const bool lv2 = plugin.format == plugin_format::lv2;

        allocations = 0;
        locks = 0;
        counting = true;
        /* Constant controls, then every control changing between runs: a
         * frequency to glide from, a mix ramp begun and changed inside it. */
        for (uint32_t n : sizes)
            run_plugin(handle, n);
        for (uint32_t round = 0; round < 4; ++round)
            for (uint32_t n : sizes) {
                controls.freq = 100.0f + 700.0f * static_cast<float>(round) + static_cast<float>(n);
                controls.mix = static_cast<float>((n + round) % 3) * 0.5f;
                controls.mode = static_cast<float>(round % 2);
                if (lv2)
                    connect_plugin(handle, events_port(plugin), static_cast<float *>(round % 2 ? empty.data()
                                                                                               : positions.data()));
                run_plugin(handle, n);
            }
        counting = false;
        close_plugin(handle);
        EXPECT_EQ(allocations.load(), 0) << plugin.name;
        EXPECT_EQ(locks.load(), 0) << plugin.name;
    }
}

/* Eight instances, two of each plug-in with different settings, run at once
 * on eight threads in runs of different sizes. */
TEST(PluginRealtime, InstancesOnManyThreadsAtOnce)
{
    constexpr uint32_t FRAMES = 40000;
    struct job {
        const loaded_plugin *plugin;
        control_settings controls;
        std::vector<float> input;
        std::vector<float> want;
        std::vector<float> got;
        uint32_t run_size;
    };
    std::vector<job> jobs;
    for (const loaded_plugin &plugin : all_plugins()) {
        for (uint32_t k = 0; k < 2; ++k) {
            job j;
            j.plugin = &plugin;
            j.controls = {100.0f + 350.0f * jobs.size(), static_cast<float>(k), 0.3f + 0.1f * k};
            j.input = test_signal(FRAMES, plugin.channels, 20 + static_cast<uint32_t>(jobs.size()));
            j.want = host_reference(48000, plugin.channels, j.controls, j.input);
            j.run_size = 61 + 389 * static_cast<uint32_t>(jobs.size());
            jobs.push_back(std::move(j));
        }
    }
    std::atomic<int> waiting{static_cast<int>(jobs.size())};
    std::vector<std::thread> threads;
    for (job &j : jobs)
        threads.emplace_back([&j, &waiting] {
            waiting.fetch_sub(1);
            while (waiting.load() > 0) {
            }
            j.got = run_whole(*j.plugin, 48000.0, j.controls, j.input, {j.run_size});
        });
    for (std::thread &t : threads)
        t.join();
    for (const job &j : jobs)
        EXPECT_TRUE(same_samples(j.got, j.want)) << j.plugin->name << " at " << j.controls.freq << " Hz";
}

}  // namespace
