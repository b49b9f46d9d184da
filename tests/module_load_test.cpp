/* Loading and unloading the built module through the host's loader (dlopen
 * on ELF, LoadLibrary and FreeLibrary on Windows): attach registers both
 * tables, detach withdraws them with one call, and a reload attaches anew. */
#include <gtest/gtest.h>

#include <string>

#include "zot_application_api.h"

namespace {

struct expected_call {
    int32_t registering;
    const char *name;  /* null: no name given */
    int32_t count;
    bool rows_given;
};

void expect_call(int32_t index, const expected_call &want, uintptr_t provider)
{
    SCOPED_TRACE("broker call " + std::to_string(index));
    const zot_broker_call *call = ZOT_broker_call_at(index);
    ASSERT_NE(call, nullptr);
    EXPECT_EQ(call->registering, want.registering);
    EXPECT_EQ(call->provider, provider);
    EXPECT_EQ(call->named != 0, want.name != nullptr);
    if (want.name != nullptr) {
        EXPECT_STREQ(call->name, want.name);
    }
    EXPECT_EQ(call->count, want.count);
    EXPECT_EQ(call->rows_given != 0, want.rows_given);
}

/* Loads the module, checks what its attach registered, unloads it and checks
 * the one withdrawal; returns the provider handle it was given. */
uintptr_t load_and_unload_once()
{
    ZOT_broker_clear_log();
    zot_module *module = ZOT_load_module(RINGMOD_MODULE_PATH);
    EXPECT_NE(module, nullptr) << ZOT_error();
    if (module == nullptr)
        return 0;
    const uintptr_t provider = ZOT_module_provider(module);
    EXPECT_NE(provider, 0u);

    EXPECT_EQ(ZOT_broker_call_count(), 2) << "attach makes exactly the two registrations";
    expect_call(0, {1, ZOT_FILTER_INTERFACE, 11, true}, provider);
    expect_call(1, {1, ZOT_SAMPLE_INTERFACE, 11, true}, provider);
    EXPECT_EQ(ZOT_interface_rows(provider, ZOT_FILTER_INTERFACE, nullptr, 0), 11);
    EXPECT_EQ(ZOT_interface_rows(provider, ZOT_SAMPLE_INTERFACE, nullptr, 0), 11);

    ZOT_unload_module(module);
    EXPECT_EQ(ZOT_broker_call_count(), 3) << "detach makes exactly one call";
    expect_call(2, {0, nullptr, 0, false}, provider);
    EXPECT_EQ(ZOT_interface_rows(provider, ZOT_FILTER_INTERFACE, nullptr, 0), -1);
    EXPECT_EQ(ZOT_interface_rows(provider, ZOT_SAMPLE_INTERFACE, nullptr, 0), -1);
    return provider;
}

TEST(ModuleLoad, AttachRegistersBothTablesAndDetachWithdrawsThemInOneCall)
{
    load_and_unload_once();
}

/* If the unload left the module mapped, the second load would find it loaded
 * and its attach would not run again under the new handle. */
TEST(ModuleLoad, ReloadAfterUnloadAttachesAgainUnderANewHandle)
{
    const uintptr_t first = load_and_unload_once();
    const uintptr_t second = load_and_unload_once();
    EXPECT_NE(first, second);
}

}  // namespace
