/* The Windows loader's entry into the module: DllMain hands process attach
 * and detach to the module entry, with the DLL's instance handle. */
#include "module_entry.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved)
{
    return module_entry(reinterpret_cast<uintptr_t>(instance), reason, reserved) != 0 ? TRUE : FALSE;
}
