/* The interface broker: modules register tables of named rows under their
 * provider handle; host code looks the rows up by name. Its tables and log
 * are never destroyed, so that a module still loaded when the process exits
 * can withdraw its interfaces from its unload code, which runs after every
 * static object of this library is gone. */
#include <cstring>
#include <string>
#include <vector>

#include "host_internal.h"

namespace {

// Keeps a flat list of registered tables, each identified by provider and name, next to a log of
// the register and unregister calls. Registering stores a copy of the row array, but the entry
// names in the rows remain pointers into the registrant's memory, which must outlive the
// registration. Lookups scan the list in order and hand out tokens, subtypes or row copies. Tests
// can read the log and have a number of coming registrations refused.
struct registered_interface {
    uintptr_t provider;
    std::string name;
    std::vector<interface_entry> rows;
};

struct broker_state {
    std::vector<registered_interface> interfaces;
    std::vector<zot_broker_call> call_log;
    int32_t refusals_left = 0;
};

// Built on the first call, so a registration made while other static objects are still being
// constructed finds it ready.
broker_state &state()
{
    static broker_state *const kept = new broker_state;
    return *kept;
}

void log_call(int32_t registering, uintptr_t provider, const char *name, int32_t count,
              const interface_entry *rows)
{
    // Zeroing the record leaves a terminator after strncpy, which copies at most one byte less
    // than the array holds; a longer name is cut. The flags named and rows_given preserve whether
    // the caller passed null.
    zot_broker_call call{};
    call.registering = registering;
    call.provider = provider;
    call.named = name != nullptr;
    if (name != nullptr)
        std::strncpy(call.name, name, sizeof call.name - 1);
    call.count = count;
    call.rows_given = rows != nullptr;
    state().call_log.push_back(call);
}

// The name must not be null, which both callers check. The pointer is good only until the next
// register or unregister call, since either may move the list's elements.
const registered_interface *find_interface(uintptr_t provider, const char *name)
{
    for (const registered_interface &entry : state().interfaces)
        if (entry.provider == provider && entry.name == name)
            return &entry;
    return nullptr;
}

/* The row of that name and kind, or null with the reason in ZOT_error and
 * the matching status in *status. */
const interface_entry *find_row(uintptr_t provider, const char *interface_name, const char *name,
                                int32_t kind, int32_t *status)
{
    *status = ZOT_ERR_NOT_FOUND;
    if (interface_name == nullptr || name == nullptr) {
        *status = host_fail(ZOT_ERR_ARGUMENT, "an interface and an entry name are needed");
        return nullptr;
    }
    // This separate pass exists for the message: it tells a provider that registered nothing from
    // one that merely lacks this interface.
    bool provider_known = false;
    for (const registered_interface &entry : state().interfaces)
        provider_known = provider_known || entry.provider == provider;
    if (!provider_known) {
        host_fail(ZOT_ERR_NOT_FOUND, "provider %#llx has registered no interface",
                  static_cast<unsigned long long>(provider));
        return nullptr;
    }
    const registered_interface *found = find_interface(provider, interface_name);
    if (found == nullptr) {
        host_fail(ZOT_ERR_NOT_FOUND, "the module has no interface \"%s\"", interface_name);
        return nullptr;
    }
    for (const interface_entry &row : found->rows)
        if (row.kind == kind && row.name != nullptr && std::strcmp(row.name, name) == 0)
            return &row;
    host_fail(ZOT_ERR_NOT_FOUND, "interface \"%s\" has no %s \"%s\"", interface_name,
              kind == ZOT_ENTRY_FUNCTION ? "function" : kind == ZOT_ENTRY_ATTRIBUTE ? "attribute" : "preference",
              name);
    return nullptr;
}

}  // namespace

/* A second registration under the same provider and name replaces the first. */
extern "C" int32_t ZOT_CALL HOQ_register_interface(uintptr_t provider, const char *name,
                                                   int32_t count, const interface_entry *rows)
{
    // Logged before the checks, so refused and malformed registrations appear in the log too.
    log_call(1, provider, name, count, rows);
    broker_state &s = state();
    if (s.refusals_left > 0) {
        s.refusals_left -= 1;
        return 0;
    }
    if (name == nullptr || count < 0 || (count > 0 && rows == nullptr))
        return 0;
    // With a count of 0 the rows may be null; the range is then empty and the interface is stored
    // without rows.
    registered_interface copy{provider, name, std::vector<interface_entry>(rows, rows + count)};
    for (registered_interface &entry : s.interfaces) {
        if (entry.provider == provider && entry.name == name) {
            entry = copy;
            return 1;
        }
    }
    s.interfaces.push_back(copy);
    return 1;
}

// A null name withdraws all of the provider's interfaces. The count and rows are only logged, and
// the result is 1 even when nothing matched.
extern "C" int32_t ZOT_CALL HOQ_unregister_interface(uintptr_t provider, const char *name,
                                                     int32_t count, const interface_entry *rows)
{
    log_call(0, provider, name, count, rows);
    std::vector<registered_interface> &interfaces = state().interfaces;
    // Compacts in place, keeping the order. Of three interfaces with the middle one withdrawn, the
    // third moves to slot 1 and the list is cut to 2.
    size_t kept = 0;
    for (size_t i = 0; i < interfaces.size(); ++i) {
        const bool withdrawn = interfaces[i].provider == provider &&
                               (name == nullptr || interfaces[i].name == name);
        if (!withdrawn)
            interfaces[kept++] = interfaces[i];
    }
    interfaces.resize(kept);
    return 1;
}

// A function's token is its address. Passing a null function pointer only tests whether the entry
// exists.
extern "C" int32_t ZOT_CALL ZOT_find_function(uintptr_t provider, const char *interface_name,
                                              const char *name, void **function)
{
    int32_t status = ZOT_OK;
    const interface_entry *row = find_row(provider, interface_name, name, ZOT_ENTRY_FUNCTION, &status);
    if (row == nullptr)
        return status;
    if (function != nullptr)
        *function = reinterpret_cast<void *>(row->token);
    return ZOT_OK;
}

extern "C" int32_t ZOT_CALL ZOT_find_value(uintptr_t provider, const char *interface_name,
                                           const char *name, int32_t kind, int32_t *token,
                                           int32_t *subtype)
{
    if (kind != ZOT_ENTRY_ATTRIBUTE && kind != ZOT_ENTRY_PREFERENCE)
        return host_fail(ZOT_ERR_ARGUMENT, "kind %d is neither an attribute nor a preference", kind);
    int32_t status = ZOT_OK;
    const interface_entry *row = find_row(provider, interface_name, name, kind, &status);
    if (row == nullptr)
        return status;
    if (token != nullptr)
        *token = static_cast<int32_t>(row->token);
    if (subtype != nullptr)
        *subtype = row->subtype;
    return ZOT_OK;
}

// Returns the full row count whatever was copied: 5 rows with a capacity of 2 copy 2 and return 5.
// A call with null rows thus asks for the size. An unknown interface gives -1, an empty one 0.
extern "C" int32_t ZOT_CALL ZOT_interface_rows(uintptr_t provider, const char *interface_name,
                                               interface_entry *rows, int32_t capacity)
{
    const registered_interface *found =
        interface_name != nullptr ? find_interface(provider, interface_name) : nullptr;
    if (found == nullptr)
        return -1;
    const int32_t count = static_cast<int32_t>(found->rows.size());
    for (int32_t i = 0; i < count && i < capacity && rows != nullptr; ++i)
        rows[i] = found->rows[static_cast<size_t>(i)];
    return count;
}

extern "C" int32_t ZOT_CALL ZOT_broker_call_count(void)
{
    return static_cast<int32_t>(state().call_log.size());
}

// The pointer leads into the log itself, so the next logged call or a clear can invalidate it.
extern "C" const zot_broker_call *ZOT_CALL ZOT_broker_call_at(int32_t index)
{
    const std::vector<zot_broker_call> &call_log = state().call_log;
    if (index < 0 || static_cast<size_t>(index) >= call_log.size())
        return nullptr;
    return &call_log[static_cast<size_t>(index)];
}

extern "C" void ZOT_CALL ZOT_broker_clear_log(void)
{
    state().call_log.clear();
}

// Replaces what was left of an earlier count instead of adding to it; zero or less ends the
// refusals.
extern "C" void ZOT_CALL ZOT_broker_refuse_registrations(int32_t count)
{
    state().refusals_left = count > 0 ? count : 0;
}
