/* A test fixture that loads the built module through the host's loader and
 * reaches its entries only through the tables it registered, as a host does. */
#ifndef RINGMOD_TEST_MODULE_FIXTURE_H
#define RINGMOD_TEST_MODULE_FIXTURE_H

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "zot_application_api.h"

/* Every entry of both interfaces, looked up by name. */
struct filter_entries {
    PROVIDER_QUERY_ATTRIBUTE query_attribute;
    FLT_STARTUP startup;
    FLT_ERROR error;
    FLT_SHUTDOWN shutdown;
    FLT_OPEN_DRIVER open_driver;
    FLT_CLOSE_DRIVER close_driver;
    FLT_PREMIX_PROCESS premix;
    FLT_POSTMIX_PROCESS postmix;
    FLT_SET_PROVIDER_PREFERENCE set_provider_preference;
    FLTSMP_OPEN_SAMPLE open_sample;
    FLTSMP_CLOSE_SAMPLE close_sample;
    FLTSMP_SAMPLE_PROCESS process;
    FLTSMP_SAMPLE_ATTRIBUTE attribute;
    FLTSMP_SET_SAMPLE_PREFERENCE set_preference;
};

inline uint32_t bits_of(float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

inline float float_of(uint32_t bits)
{
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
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
        module = ZOT_load_module(RINGMOD_MODULE_PATH);
        ASSERT_NE(module, nullptr) << ZOT_error();
        provider = ZOT_module_provider(module);
        lookup(ZOT_FILTER_INTERFACE, "PROVIDER_query_attribute", &fn.query_attribute);
        lookup(ZOT_FILTER_INTERFACE, "FLT_startup", &fn.startup);
        lookup(ZOT_FILTER_INTERFACE, "FLT_error", &fn.error);
        lookup(ZOT_FILTER_INTERFACE, "FLT_shutdown", &fn.shutdown);
        lookup(ZOT_FILTER_INTERFACE, "FLT_open_driver", &fn.open_driver);
        lookup(ZOT_FILTER_INTERFACE, "FLT_close_driver", &fn.close_driver);
        lookup(ZOT_FILTER_INTERFACE, "FLT_premix_process", &fn.premix);
        lookup(ZOT_FILTER_INTERFACE, "FLT_postmix_process", &fn.postmix);
        lookup(ZOT_FILTER_INTERFACE, "FLT_set_provider_preference", &fn.set_provider_preference);
        lookup(ZOT_SAMPLE_INTERFACE, "FLTSMP_open_sample", &fn.open_sample);
        lookup(ZOT_SAMPLE_INTERFACE, "FLTSMP_close_sample", &fn.close_sample);
        lookup(ZOT_SAMPLE_INTERFACE, "FLTSMP_sample_process", &fn.process);
        lookup(ZOT_SAMPLE_INTERFACE, "FLTSMP_sample_attribute", &fn.attribute);
        lookup(ZOT_SAMPLE_INTERFACE, "FLTSMP_set_sample_preference", &fn.set_preference);
    }

    void TearDown() override
    {
        if (module != nullptr)
            ZOT_unload_module(module);
        ZOT_mem_fail_allocation(-1);
    }

    template <typename F>
    void lookup(const char *interface_name, const char *name, F *entry)
    {
        void *function = nullptr;
        ASSERT_EQ(ZOT_find_function(provider, interface_name, name, &function), ZOT_OK) << ZOT_error();
        *entry = reinterpret_cast<F>(function);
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
