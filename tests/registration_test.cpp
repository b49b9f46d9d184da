/* The module's load and unload: the rows of both registered tables and the
 * broker calls it makes. */
#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "module_fixture.h"

namespace {

struct expected_row {
    int32_t kind;
    const char *name;
    intptr_t token;  /* for kind 0 rows: unused, the address is checked apart */
    int32_t subtype;
};

const expected_row provider_rows[] = {
    {1, "Name", -100, 7},
    {1, "Version", -101, 3},
    {0, "PROVIDER_query_attribute", 0, 0},
    {0, "FLT_startup", 0, 0},
    {0, "FLT_error", 0, 0},
    {0, "FLT_shutdown", 0, 0},
    {0, "FLT_open_driver", 0, 0},
    {0, "FLT_close_driver", 0, 0},
    {0, "FLT_premix_process", 0, 0},
    {0, "FLT_postmix_process", 0, 0},
    {0, "FLT_set_provider_preference", 0, 0},
};

const expected_row sample_rows[] = {
    {0, "FLTSMP_open_sample", 0, 0},
    {0, "FLTSMP_close_sample", 0, 0},
    {0, "FLTSMP_sample_process", 0, 0},
    {0, "FLTSMP_sample_attribute", 0, 0},
    {0, "FLTSMP_set_sample_preference", 0, 0},
    {1, "Ring Mod Freq", 0, 4},
    {2, "Ring Mod Freq", 0, 4},
    {1, "Ring Mod Mode", 1, 4},
    {2, "Ring Mod Mode", 1, 4},
    {1, "Ring Mod Mix", 2, 4},
    {2, "Ring Mod Mix", 2, 4},
};

std::vector<interface_entry> rows_of(uintptr_t provider, const char *interface_name)
{
    std::vector<interface_entry> rows(32);
    const int32_t count = ZOT_interface_rows(provider, interface_name, rows.data(), 32);
    rows.resize(count < 0 ? 0 : static_cast<size_t>(count));
    return rows;
}

/* Whether an address lies in the module file's own mapping. */
bool inside_module(intptr_t address)
{
#if defined(_WIN32)
    HMODULE owner = nullptr;
    if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<LPCSTR>(address), &owner))
        return false;
    return owner != nullptr && owner == GetModuleHandleA(RINGMOD_MODULE_PATH);
#else
    Dl_info info{};
    if (dladdr(reinterpret_cast<void *>(address), &info) == 0 || info.dli_fname == nullptr)
        return false;
    const std::string file = info.dli_fname;
    const std::string module = RINGMOD_MODULE_PATH;
    return file.size() >= module.size() && file.compare(file.size() - module.size(), module.size(), module) == 0;
#endif
}

void expect_rows(const std::vector<interface_entry> &rows, const expected_row *expected, size_t count)
{
    ASSERT_EQ(rows.size(), count);
    for (size_t i = 0; i < count; ++i) {
        SCOPED_TRACE("row " + std::to_string(i + 1) + " \"" + expected[i].name + "\"");
        EXPECT_EQ(rows[i].kind, expected[i].kind);
        ASSERT_NE(rows[i].name, nullptr);
        EXPECT_STREQ(rows[i].name, expected[i].name);
        EXPECT_EQ(rows[i].subtype, expected[i].subtype);
        if (expected[i].kind == 0)
            EXPECT_TRUE(inside_module(rows[i].token)) << "a function row points into the module";
        else
            EXPECT_EQ(rows[i].token, expected[i].token);
    }
}

using RegistrationTest = ModuleTest;

TEST_F(RegistrationTest, ProviderTableRowsInOrder)
{
    expect_rows(rows_of(provider, ZOT_FILTER_INTERFACE), provider_rows, std::size(provider_rows));
}

TEST_F(RegistrationTest, SampleTableRowsInOrder)
{
    expect_rows(rows_of(provider, ZOT_SAMPLE_INTERFACE), sample_rows, std::size(sample_rows));
}

TEST_F(RegistrationTest, PremixAndPostmixAreOneFunctionAndTheRestAreDistinct)
{
    std::vector<intptr_t> functions;
    for (const char *name : {ZOT_FILTER_INTERFACE, ZOT_SAMPLE_INTERFACE})
        for (const interface_entry &row : rows_of(provider, name))
            if (row.kind == 0)
                functions.push_back(row.token);
    ASSERT_EQ(functions.size(), 14u);
    /* provider rows 9 and 10 are the 7th and 8th function rows */
    EXPECT_EQ(functions[6], functions[7]);
    std::set<intptr_t> distinct(functions.begin(), functions.end());
    EXPECT_EQ(distinct.size(), 13u) << "every other row has its own function";
}

TEST_F(RegistrationTest, LoadRegistersBothTablesInOrderUnderItsHandle)
{
    ASSERT_EQ(ZOT_broker_call_count(), 2);
    const char *names[] = {ZOT_FILTER_INTERFACE, ZOT_SAMPLE_INTERFACE};
    for (int32_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(names[i]);
        const zot_broker_call *call = ZOT_broker_call_at(i);
        EXPECT_EQ(call->registering, 1);
        EXPECT_EQ(call->provider, provider);
        EXPECT_TRUE(call->named);
        EXPECT_STREQ(call->name, names[i]);
        EXPECT_EQ(call->count, 11);
        EXPECT_TRUE(call->rows_given);
    }
    EXPECT_NE(provider, 0u);
    EXPECT_EQ(HOQ_provider_library_handle(), 0u) << "the handle is only set while a load runs";
}

TEST_F(RegistrationTest, BothRegistrationsAreMadeWhenTheHostRefuses)
{
    struct {
        const char *name;
        int32_t refused;
        bool provider_table, sample_table;
    } cases[] = {
        {"first refused", 1, false, true},
        {"both refused", 2, false, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ZOT_unload_module(module);
        ZOT_broker_clear_log();
        ZOT_broker_refuse_registrations(c.refused);
        module = ZOT_load_module(RINGMOD_MODULE_PATH);
        ZOT_broker_refuse_registrations(0);
        ASSERT_NE(module, nullptr) << "a refused registration must not fail the load: " << ZOT_error();
        const uintptr_t handle = ZOT_module_provider(module);
        ASSERT_EQ(ZOT_broker_call_count(), 2);
        EXPECT_STREQ(ZOT_broker_call_at(0)->name, ZOT_FILTER_INTERFACE);
        EXPECT_STREQ(ZOT_broker_call_at(1)->name, ZOT_SAMPLE_INTERFACE);
        EXPECT_EQ(ZOT_broker_call_at(1)->provider, handle);
        EXPECT_EQ(ZOT_interface_rows(handle, ZOT_FILTER_INTERFACE, nullptr, 0), c.provider_table ? 11 : -1);
        EXPECT_EQ(ZOT_interface_rows(handle, ZOT_SAMPLE_INTERFACE, nullptr, 0), c.sample_table ? 11 : -1);
    }
}

TEST_F(RegistrationTest, UnloadUnregistersOnceWithTheLoadsHandle)
{
    ZOT_broker_clear_log();
    ZOT_unload_module(module);
    module = nullptr;
    ASSERT_EQ(ZOT_broker_call_count(), 1);
    const zot_broker_call *call = ZOT_broker_call_at(0);
    EXPECT_EQ(call->registering, 0);
    EXPECT_EQ(call->provider, provider);
    EXPECT_FALSE(call->named);
    EXPECT_EQ(call->count, 0);
    EXPECT_FALSE(call->rows_given);
    EXPECT_EQ(ZOT_interface_rows(provider, ZOT_FILTER_INTERFACE, nullptr, 0), -1);
    EXPECT_EQ(ZOT_interface_rows(provider, ZOT_SAMPLE_INTERFACE, nullptr, 0), -1);
}

TEST_F(RegistrationTest, EachLoadUsesItsOwnHandle)
{
    ZOT_unload_module(module);
    ZOT_broker_clear_log();
    module = ZOT_load_module(RINGMOD_MODULE_PATH);
    ASSERT_NE(module, nullptr) << ZOT_error();
    const uintptr_t second = ZOT_module_provider(module);
    EXPECT_NE(second, provider);
    ZOT_unload_module(module);
    module = nullptr;
    ASSERT_EQ(ZOT_broker_call_count(), 3);
    EXPECT_EQ(ZOT_broker_call_at(0)->provider, second);
    EXPECT_EQ(ZOT_broker_call_at(1)->provider, second);
    EXPECT_EQ(ZOT_broker_call_at(2)->provider, second);
    EXPECT_EQ(ZOT_broker_call_at(2)->registering, 0);
}

TEST_F(RegistrationTest, StateStartsAfreshWithEachLoad)
{
    /* A module unloaded with a message and a start-up pending comes back
     * with neither: the unload really unloads. */
    EXPECT_EQ(fn.startup(), 0);
    EXPECT_EQ(fn.startup(), 2);
    ZOT_unload_module(module);
    module = ZOT_load_module(RINGMOD_MODULE_PATH);
    ASSERT_NE(module, nullptr) << ZOT_error();
    provider = ZOT_module_provider(module);
    find_entries();
    EXPECT_EQ(fn.error(), nullptr);
    EXPECT_EQ(fn.shutdown(), 8);
}

}  // namespace
