/* Loading a plug-in's binary as a host does: dlopen on Linux, LoadLibrary
 * on Windows. */
#ifndef RINGMOD_DPF_TEST_LIBRARY_H
#define RINGMOD_DPF_TEST_LIBRARY_H

#include <string>

/* The loaded binary, or null. */
void *library_load(const std::string &path);

/* The address of an exported symbol, or null. */
void *library_symbol(void *handle, const char *name);

void library_unload(void *handle);

#endif
