/* Every allocation refused in turn: each sequence of host calls that the
 * tests make runs once per allocation it makes, with that one allocation
 * refused through the host allocator's chosen failure. Each run must stop at
 * a step that reports the lack of memory, and once the sequence has closed
 * what it opened, no module block and no host record may be left. */
#include <cctype>
#include <functional>
#include <string>
#include <vector>

#include "module_fixture.h"
#include "scripted_mix.h"

namespace {

/* The first step of a run that failed, and the host's text for it. */
struct run_log {
    // Stays true once set, so a sequence can test it later to decide whether to go on.
    bool failed = false;
    std::string step;
    std::string message;

    /* Records a step's outcome; false once any step has failed. */
    bool check(const char *name, bool ok)
    {
        // The first failure is the one kept. Its text is fetched here, before the sequence's
        // closing calls run, so the message belongs to the step named.
        if (!ok && !failed) {
            failed = true;
            step = name;
            message = ZOT_error();
        }
        // Answers for the whole run, not for this step: a step that succeeds after an earlier
        // failure still gives false.
        return !failed;
    }
};

// Takes a copy to lower in place, so "Out of memory" and "MEMORY" both match. The cast to unsigned
// char is needed because tolower is undefined for negative char values.
bool mentions_memory(std::string text)
{
    for (char &c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text.find("memory") != std::string::npos;
}

// Shared by all the sequences. The longest voices here take 32 samples, such as 16 stereo frames,
// so 64 is enough.
const std::vector<int16_t> SOURCE(64, 1200);

/* A filtered voice on a filtered driver: the tool's sequence. */
void filtered_voice(run_log &log, int32_t channels)
{
    // All start as null because the chain below may stop before it reaches them, and the closing
    // calls at the end run in either case.
    zot_module *module = nullptr;
    zot_driver *driver = nullptr;
    zot_voice *voice = nullptr;
    float stored = 0.0f;
    std::vector<int16_t> out(32 * 2);
    // Each assignment happens while check's arguments are evaluated, so the handle is stored even
    // though the result is tested inside check. The && chain stops at the first failed step, so no
    // later step works on a handle that was not opened. The render asks for 32 frames but expects
    // the voice's length: 32 for mono, 32 / 2 = 16 for stereo.
    log.check("load the module", (module = ZOT_load_module(RINGMOD_MODULE_PATH)) != nullptr) &&
        log.check("open a driver", (driver = ZOT_open_driver(44100, channels, 32)) != nullptr) &&
        log.check("route the driver through the filter", ZOT_driver_use_filter(driver, module) == ZOT_OK) &&
        log.check("open a voice", (voice = ZOT_open_voice(driver, SOURCE.data(), ZOT_PCM16, channels,
                                                          32 / channels, ZOT_VOLUME_UNITY)) != nullptr) &&
        log.check("route the voice through the filter", ZOT_voice_use_filter(voice) == ZOT_OK) &&
        log.check("set a preference", ZOT_voice_set_preference(voice, "Ring Mod Freq", 440.0f, &stored) == ZOT_OK) &&
        log.check("read an attribute", ZOT_voice_attribute(voice, "Ring Mod Mix", &stored) == ZOT_OK) &&
        log.check("render", ZOT_render(driver, out.data(), ZOT_OUT_PCM16, 32) == 32 / channels) &&
        log.check("close the voice", ZOT_close_voice(voice) == ZOT_OK);
    // Runs after success and failure alike. The driver goes first because it may still be routed
    // through the module's filter; the voice, if left open, goes with the driver.
    ZOT_close_driver(driver);
    ZOT_unload_module(module);
}

// Each run is called once whole and once more per allocation, so it must open everything it uses
// and close it again, leaving nothing behind for the next call. With 5 allocations it is called 6
// times.
const struct sequence {
    const char *name;
    std::function<void(run_log &)> run;
} SEQUENCES[] = {
    {"load and unload the module",
     [](run_log &log) {
         zot_module *module = ZOT_load_module(RINGMOD_MODULE_PATH);
         if (log.check("load the module", module != nullptr))
             log.check("unload the module", ZOT_unload_module(module) == ZOT_OK);
     }},
    {"a plain voice rendered",
     [](run_log &log) {
         zot_driver *driver = ZOT_open_driver(48000, 1, 16);
         if (log.check("open a driver", driver != nullptr)) {
             std::vector<int16_t> out(16);
             // The voice's handle is not kept: closing the driver below releases it.
             log.check("open a voice",
                       ZOT_open_voice(driver, SOURCE.data(), ZOT_PCM16, 1, 16, ZOT_VOLUME_UNITY) != nullptr) &&
                 log.check("render", ZOT_render(driver, out.data(), ZOT_OUT_PCM16, 16) == 16);
         }
         ZOT_close_driver(driver);
     }},
    {"a filtered mono voice", [](run_log &log) { filtered_voice(log, 1); }},
    {"a filtered stereo voice", [](run_log &log) { filtered_voice(log, 2); }},
    {"three voices on one filtered driver, two of them filtered",
     [](run_log &log) {
         zot_module *module = nullptr;
         zot_driver *driver = nullptr;
         zot_voice *voices[3] = {nullptr, nullptr, nullptr};
         std::vector<int16_t> out(16 * 2);
         log.check("load the module", (module = ZOT_load_module(RINGMOD_MODULE_PATH)) != nullptr) &&
             log.check("open a driver", (driver = ZOT_open_driver(48000, 2, 16)) != nullptr) &&
             log.check("route the driver through the filter", ZOT_driver_use_filter(driver, module) == ZOT_OK);
         // The test of log.failed skips the loop when the setup failed, and ends it at the first
         // voice that fails.
         for (int i = 0; i < 3 && !log.failed; ++i) {
             // Voice 1 stays unfiltered, so voices 0 and 2 go through the filter with a plain one
             // between them.
             log.check("open a voice", (voices[i] = ZOT_open_voice(driver, SOURCE.data(), ZOT_PCM16, 2, 16,
                                                                   ZOT_VOLUME_UNITY)) != nullptr) &&
                 (i == 1 || log.check("route the voice through the filter", ZOT_voice_use_filter(voices[i]) == ZOT_OK));
         }
         if (!log.failed)
             log.check("render", ZOT_render(driver, out.data(), ZOT_OUT_PCM16, 16) == 16);
         /* The driver's close closes its voices. */
         ZOT_close_driver(driver);
         ZOT_unload_module(module);
     }},
    {"two filtered drivers sharing the scratch area",
     [](run_log &log) {
         zot_module *module = ZOT_load_module(RINGMOD_MODULE_PATH);
         zot_driver *drivers[2] = {nullptr, nullptr};
         if (log.check("load the module", module != nullptr)) {
             // Iterates by reference so that each driver lands in the array at once: a break
             // halfway still leaves it where the closing calls find it, and a driver not reached
             // stays null.
             for (zot_driver *&driver : drivers) {
                 driver = ZOT_open_driver(22050, 1, 16);
                 if (!log.check("open a driver", driver != nullptr) ||
                     !log.check("route the driver through the filter", ZOT_driver_use_filter(driver, module) == ZOT_OK))
                     break;
                 zot_voice *voice = ZOT_open_voice(driver, SOURCE.data(), ZOT_PCM16, 1, 16, ZOT_VOLUME_UNITY);
                 if (!log.check("open a voice", voice != nullptr) ||
                     !log.check("route the voice through the filter", ZOT_voice_use_filter(voice) == ZOT_OK))
                     break;
             }
         }
         std::vector<int16_t> out(16);
         if (!log.failed) {
             // Closing the first driver before the render checks that the second can still work
             // once its partner in the shared area is gone. The entry is then set to null so that
             // the closing calls below don't close it twice.
             ZOT_close_driver(drivers[0]);
             drivers[0] = nullptr;
             log.check("render on the driver left", ZOT_render(drivers[1], out.data(), ZOT_OUT_PCM16, 16) == 16);
         }
         ZOT_close_driver(drivers[0]);
         ZOT_close_driver(drivers[1]);
         ZOT_unload_module(module);
     }},
    {"the filter's entries through its tables",
     [](run_log &log) {
         zot_module *module = ZOT_load_module(RINGMOD_MODULE_PATH);
         if (!log.check("load the module", module != nullptr))
             return;
         const uintptr_t provider = ZOT_module_provider(module);
         filter_entries fn{};
         // Opened straight through the filter's own entries, with no host driver or voice to own
         // them, so the sequence itself has to close both.
         driver_state *driver = nullptr;
         sample_state *sample = nullptr;
         mix_script script;
         script.values = {1000, -1000, 7};
         script.inspect_area = false;
         std::vector<int32_t> dest(4, 0);
         // Kept apart from the other steps because the filter's error entry can be called only if
         // the lookup succeeded; when it failed, the host's text stays in the log.
         const bool found = find_filter_entries(provider, &fn);
         // The three script values come to 3 * 4 = 12 bytes of int32_t output, the count expected
         // from the mono block.
         const bool done = log.check("find the entries", found) &&
                           log.check("open a filter driver", (driver = fn.open_driver(7, 0, 0)) != nullptr) &&
                           log.check("open a sample", (sample = fn.open_sample(driver, 9)) != nullptr) &&
                           log.check("process a block", run_block(fn.process, sample, script, dest, MONO) == 12);
         /* A failing entry's text is the filter's own, not the host's. */
         if (!done && found)
             log.message = fn.error() != nullptr ? fn.error() : "";
         // The sample was opened on the driver, so it closes first. Both close before the unload,
         // since the entries called here are code inside the module.
         if (sample != nullptr)
             fn.close_sample(sample);
         if (driver != nullptr)
             fn.close_driver(driver);
         ZOT_unload_module(module);
     }},
};

TEST(AllocationRefusal, EveryAllocationOfEverySequenceRefusedInTurn)
{
    for (const sequence &seq : SEQUENCES) {
        SCOPED_TRACE(seq.name);
        // Taken before each sequence and used as the level to return to, so blocks or records that
        // already exist don't count as leaks.
        const int32_t live_blocks = ZOT_mem_live_blocks();
        const int32_t live_records = ZOT_mem_live_host_records();

        /* The sequence whole, to count its allocations. */
        ZOT_mem_fail_any_allocation(-1);
        run_log clean;
        // The count is read before and after, and the difference taken, so allocations of earlier
        // sequences don't matter.
        const int32_t first = ZOT_mem_any_allocation_count();
        seq.run(clean);
        const int32_t allocations = ZOT_mem_any_allocation_count() - first;
        // A whole run that failed would have stopped early and given too small a count, leaving
        // later allocations untested.
        ASSERT_FALSE(clean.failed) << clean.step << ": " << clean.message;
        // With a count of 0 the loop below would not run and the sequence would pass without
        // testing a refusal.
        ASSERT_GT(allocations, 0);
        EXPECT_EQ(ZOT_mem_live_blocks(), live_blocks);
        EXPECT_EQ(ZOT_mem_live_host_records(), live_records);

        for (int32_t refused = 0; refused < allocations; ++refused) {
            SCOPED_TRACE("allocation " + std::to_string(refused) + " of " + std::to_string(allocations) + " refused");
            // Counts from 0: with 3 allocations the loop refuses 0, 1 and 2, one in each run. Up
            // to the refused one, the run takes the same path as the whole run did.
            ZOT_mem_fail_any_allocation(refused);
            run_log log;
            const int32_t before = ZOT_mem_any_allocation_count();
            seq.run(log);
            // Lifts the refusal before the checks, so that one the run never reached can't strike
            // in later calls.
            ZOT_mem_fail_any_allocation(-1);
            // Refused attempts count too: for refused = 2 the run must have tried at least 3
            // allocations. A smaller difference means the refusal was never met, and the checks
            // below would prove nothing.
            EXPECT_GT(ZOT_mem_any_allocation_count() - before, refused) << "the refused allocation was made";
            EXPECT_TRUE(log.failed) << "a refused allocation must fail a step";
            // Fails also when no step failed, because the message is then empty.
            EXPECT_TRUE(mentions_memory(log.message)) << log.step << ": " << log.message;
            // Compared with the level before the sequence, so it catches a step that gave up
            // without returning what it had already obtained.
            EXPECT_EQ(ZOT_mem_live_blocks(), live_blocks) << "module blocks left after failing at " << log.step;
            EXPECT_EQ(ZOT_mem_live_host_records(), live_records) << "host records left after failing at " << log.step;
        }
    }
}

}  // namespace
