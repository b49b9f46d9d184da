/* Stands in for the Windows loader on ELF platforms: the constructor and
 * destructor run the module entry with process attach and process detach. */
#include "module_entry.h"

/* The linker places this symbol at the module's own ELF header, which is the
 * module's base address: the ELF counterpart of a DLL's instance handle. */
extern "C" const char __ehdr_start __attribute__((visibility("hidden")));

int32_t DisableThreadLibraryCalls(uintptr_t)
{
    return 1;
}

namespace {

__attribute__((constructor)) void on_load()
{
    module_entry(reinterpret_cast<uintptr_t>(&__ehdr_start), 1, nullptr);
}

__attribute__((destructor)) void on_unload()
{
    module_entry(reinterpret_cast<uintptr_t>(&__ehdr_start), 0, nullptr);
}

}  // namespace
