/* A test fixture that loads the built module through the host's loader and
 * reaches its entries only through the tables it registered, as a host does. */
#ifndef RINGMOD_TEST_MODULE_FIXTURE_H
#define RINGMOD_TEST_MODULE_FIXTURE_H

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>

#include "float_bits.h"
#include "module_entries.h"
#include "scripted_mix.h"
#include "zot_application_api.h"

/* One processing call into `dest` with a span of `span_bytes`, rendering
 * `script`; the other host arguments are 0. Returns how far the host's cursor
 * moved, in bytes. The entry's result must be 0. */
inline ptrdiff_t run_block(FLTSMP_SAMPLE_PROCESS process, sample_state *sample, mix_script &script,
                           int32_t *dest, ptrdiff_t span_bytes, uint32_t flags)
{
    int32_t *cursor = dest;
    int32_t *const end = reinterpret_cast<int32_t *>(reinterpret_cast<char *>(dest) + span_bytes);
    EXPECT_EQ(process(sample, reinterpret_cast<intptr_t>(&script), 0, 0, &cursor, end, 0, 0, 0, 0,
                      0, 0, &scripted_ops, flags),
              0);
    return reinterpret_cast<char *>(cursor) - reinterpret_cast<char *>(dest);
}

/* The same over the whole of `dest`. */
inline ptrdiff_t run_block(FLTSMP_SAMPLE_PROCESS process, sample_state *sample, mix_script &script,
                           std::vector<int32_t> &dest, uint32_t flags)
{
    return run_block(process, sample, script, dest.data(),
                     static_cast<ptrdiff_t>(dest.size() * sizeof(int32_t)), flags);
}

/* The module a test loads: the shipped one, or, where RINGMOD_CARRIER is set
 * (the tests run once more on each narrower carrier path), its variant that
 * narrows its path by that setting; the shipped module reads no environment. */
inline const char *tested_module_path()
{
    return std::getenv("RINGMOD_CARRIER") != nullptr ? RINGMOD_NARROWED_MODULE_PATH : RINGMOD_MODULE_PATH;
}

/* Loads a fresh copy of the module for each test and unloads it after, so
 * every test starts from the module's state at load. */
class ModuleTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ZOT_mem_fail_allocation(-1);
        ZOT_broker_refuse_registrations(0);
        ZOT_broker_clear_log();
        live_before = ZOT_mem_live_blocks();
        module = ZOT_load_module(tested_module_path());
        ASSERT_NE(module, nullptr) << ZOT_error();
        provider = ZOT_module_provider(module);
        find_entries();
    }

    void TearDown() override
    {
        if (module != nullptr)
            ZOT_unload_module(module);
        ZOT_mem_fail_allocation(-1);
    }

    /* Finds every entry in the tables of the module loaded under provider. */
    void find_entries()
    {
        const char *missing = "";
        ASSERT_TRUE(find_filter_entries(provider, &fn, &missing)) << "no entry " << missing << ": " << ZOT_error();
    }

    zot_module *module = nullptr;
    uintptr_t provider = 0;
    filter_entries fn{};
    int32_t live_before = 0;
};

/* A module with one filter driver open on a host driver of `rate` Hz and one
 * voice (sample state) on it, nothing started: the driver and voice entries
 * must not depend on FLT_startup. */
class VoiceTest : public ModuleTest {
protected:
    void SetUp() override
    {
        ModuleTest::SetUp();
        if (HasFatalFailure())
            return;
        open_voice(44100);
    }

    void TearDown() override
    {
        close_voice();
        ModuleTest::TearDown();
    }

    /* Replaces the driver and voice with fresh ones at this rate. */
    void open_voice(int32_t rate)
    {
        close_voice();
        host_driver = ZOT_open_driver(rate, 2, 16);
        ASSERT_NE(host_driver, nullptr) << ZOT_error();
        driver = fn.open_driver(ZOT_driver_handle(host_driver), 0, 0);
        ASSERT_NE(driver, nullptr);
        sample = fn.open_sample(driver, 7);
        ASSERT_NE(sample, nullptr);
    }

    /* A fresh voice on the same driver: preferences at their defaults, frame 0. */
    void reopen_sample()
    {
        fn.close_sample(sample);
        sample = fn.open_sample(driver, 7);
        ASSERT_NE(sample, nullptr);
    }

    void close_voice()
    {
        if (sample != nullptr)
            fn.close_sample(sample);
        if (driver != nullptr)
            fn.close_driver(driver);
        if (host_driver != nullptr)
            ZOT_close_driver(host_driver);
        sample = nullptr;
        driver = nullptr;
        host_driver = nullptr;
    }

    /* Sets a preference; returns the entry's result. */
    int32_t set(int32_t token, float value) { return fn.set_preference(sample, token, &value); }

    zot_driver *host_driver = nullptr;
    driver_state *driver = nullptr;
    sample_state *sample = nullptr;
};

#endif
