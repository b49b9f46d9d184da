/* The module's load and unload: the rows of both registered tables and the
 * broker calls it makes. */
#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include <cstring>
#include <string>
#include <vector>

#include "module_fixture.h"

namespace {

// One row as the host should see it. Rows of kind 0 carry a function address in the token, which
// cannot be written down in advance; rows of the other kinds carry a fixed number.
struct expected_row {
    int32_t kind;
    const char *name;
    intptr_t token;  /* for kind 0 rows: unused, the address is checked apart */
    int32_t subtype;
};

// Order matters, since rows are compared by position. Adding or removing a row also means changing
// the literal 11 in the tests below, and the indexes 8 and 9 used for the premix and postmix rows.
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

// Each setting is listed twice, as kind 1 and as kind 2, with the same name, token and subtype in
// both rows.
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
    // Room for 32 rows against the 11 expected lets surplus rows show up as a wrong size.
    std::vector<interface_entry> rows(32);
    const int32_t count = ZOT_interface_rows(provider, interface_name, rows.data(), 32);
    // A negative count, which the broker gives for an interface that is not registered, becomes an
    // empty vector, so the caller's size check fails instead of the resize.
    rows.resize(count < 0 ? 0 : static_cast<size_t>(count));
    return rows;
}

/* Whether an address lies in the module file's own mapping. */
bool inside_module(intptr_t address)
{
#if defined(_WIN32)
    // The first flag makes the call treat the argument as an address inside a module. The second
    // leaves the reference count alone; without it each check would hold an extra reference and a
    // later unload would not really unload.
    HMODULE owner = nullptr;
    if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<LPCSTR>(address), &owner))
        return false;
    return owner != nullptr && owner == GetModuleHandleA(RINGMOD_MODULE_PATH);
#else
    Dl_info info{};
    // dladdr returns 0 when no loaded object contains the address.
    if (dladdr(reinterpret_cast<void *>(address), &info) == 0 || info.dli_fname == nullptr)
        return false;
    const std::string file = info.dli_fname;
    const std::string module = RINGMOD_MODULE_PATH;
    // The reported path may be longer than the configured one, so only the tail is compared:
    // "/build/x.so" against "x.so" starts at 11 - 4 = 7. The size test comes first because the
    // unsigned subtraction would wrap for a shorter file name.
    return file.size() >= module.size() && file.compare(file.size() - module.size(), module.size(), module) == 0;
#endif
}

void expect_rows(const std::vector<interface_entry> &rows, const expected_row *expected, size_t count)
{
    // The size is settled first, so the loop can index both sequences. A failed ASSERT leaves only
    // this helper, not the test that called it.
    ASSERT_EQ(rows.size(), count);
    for (size_t i = 0; i < count; ++i) {
        SCOPED_TRACE("row " + std::to_string(i + 1) + " \"" + expected[i].name + "\"");
        EXPECT_EQ(rows[i].kind, expected[i].kind);
        ASSERT_NE(rows[i].name, nullptr);
        EXPECT_STREQ(rows[i].name, expected[i].name);
        EXPECT_EQ(rows[i].subtype, expected[i].subtype);
        // Function addresses change with where the module is loaded, so only their owner is
        // checked.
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

/* The host finds one routine under both hook names (what it does, nothing,
 * is the driver tests' concern). */
TEST_F(RegistrationTest, PremixAndPostmixRowsNameOneRoutine)
{
    const std::vector<interface_entry> rows = rows_of(provider, ZOT_FILTER_INTERFACE);
    // The size and both names are asserted before the tokens are compared, so a reordered table
    // fails here rather than comparing two unrelated rows.
    ASSERT_EQ(rows.size(), 11u);
    ASSERT_STREQ(rows[8].name, "FLT_premix_process");
    ASSERT_STREQ(rows[9].name, "FLT_postmix_process");
    EXPECT_EQ(rows[8].token, rows[9].token);
}

// What one logged broker call should look like. A registration has a name, a row count and rows;
// the withdrawal has none of these and is tied to the module by its provider handle alone.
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
    // Whether a name was given is checked on its own, so the text is compared only when one is
    // expected.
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
    // Clearing the log makes indexes 0, 1 and 2 below refer to this load and its unload.
    ZOT_broker_clear_log();
    zot_module *module = ZOT_load_module(RINGMOD_MODULE_PATH);
    // ASSERT macros need a void function, and this one returns a handle, hence EXPECT with an
    // explicit return. Two failed loads both give 0, which the caller's comparison of the handles
    // also reports.
    EXPECT_NE(module, nullptr) << ZOT_error();
    if (module == nullptr)
        return 0;
    // Read before the unload, because the handle is still needed afterwards to show that the
    // tables are gone.
    const uintptr_t provider = ZOT_module_provider(module);
    EXPECT_NE(provider, 0u);
    EXPECT_EQ(HOQ_provider_library_handle(), 0u) << "the handle is only set while a load runs";

    EXPECT_EQ(ZOT_broker_call_count(), 2) << "attach makes exactly the two registrations";
    expect_call(0, {1, ZOT_FILTER_INTERFACE, 11, true}, provider);
    expect_call(1, {1, ZOT_SAMPLE_INTERFACE, 11, true}, provider);
    // With no buffer and a capacity of 0 the call just reports the row count; after the unload it
    // gives -1 rather than 0.
    EXPECT_EQ(ZOT_interface_rows(provider, ZOT_FILTER_INTERFACE, nullptr, 0), 11);
    EXPECT_EQ(ZOT_interface_rows(provider, ZOT_SAMPLE_INTERFACE, nullptr, 0), 11);

    ZOT_unload_module(module);
    EXPECT_EQ(ZOT_broker_call_count(), 3) << "detach makes exactly one call";
    expect_call(2, {0, nullptr, 0, false}, provider);
    EXPECT_EQ(ZOT_interface_rows(provider, ZOT_FILTER_INTERFACE, nullptr, 0), -1);
    EXPECT_EQ(ZOT_interface_rows(provider, ZOT_SAMPLE_INTERFACE, nullptr, 0), -1);
    return provider;
}

/* Attach registers both tables in order under the load's handle, detach
 * withdraws them with one call under the same handle; a reload attaches
 * again under a new handle (if the unload left the module mapped, its
 * attach would not run again). */
TEST_F(RegistrationTest, LoadRegistersBothTablesAndUnloadWithdrawsThemInOneCall)
{
    // The fixture's own copy has to go first, or the next load would not be a fresh attach. Its
    // provider value is kept for the last comparison.
    ZOT_unload_module(module);
    module = nullptr;
    const uintptr_t first = load_and_unload_once();
    const uintptr_t second = load_and_unload_once();
    EXPECT_NE(first, second);
    EXPECT_NE(first, provider);
}

// The number refused counts registrations from the next one on: with 1 the provider table is
// turned away and the sample table still goes in. Either way both calls must appear in the log.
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
        // Cleared after the unload, whose withdrawal would otherwise be logged as a third call.
        ZOT_broker_clear_log();
        ZOT_broker_refuse_registrations(c.refused);
        module = ZOT_load_module(RINGMOD_MODULE_PATH);
        // Reset before the assertion, so that a failed load cannot leave refusals armed for later
        // tests.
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

TEST_F(RegistrationTest, StateStartsAfreshWithEachLoad)
{
    /* A module unloaded with a message and a start-up pending comes back
     * with neither: the unload really unloads. */
    EXPECT_EQ(fn.startup(), 0);
    // The refused second start leaves both a message and a count of two behind for the reload to
    // lose.
    EXPECT_EQ(fn.startup(), 2);
    ZOT_unload_module(module);
    module = ZOT_load_module(RINGMOD_MODULE_PATH);
    ASSERT_NE(module, nullptr) << ZOT_error();
    provider = ZOT_module_provider(module);
    // The entry points found earlier belong to the unloaded copy, so they are looked up again
    // before any call.
    find_entries();
    // The message is read before the shutdown, which writes one of its own. The 8 then proves the
    // count restarted at zero; a surviving count of two would have given 0.
    EXPECT_EQ(fn.error(), nullptr);
    EXPECT_EQ(fn.shutdown(), 8);
}

}  // namespace
