/* Compiled ahead of DPF's entry file on Windows: DPF and the CLAP headers
 * mark their entries (DllMain among them) dllexport, which would export
 * them all; here the module definition file alone says what a plug-in
 * exports. */
#include "src/DistrhoDefines.h"
#undef DISTRHO_PLUGIN_EXPORT
#define DISTRHO_PLUGIN_EXPORT extern "C"
#define CLAP_EXPORT
