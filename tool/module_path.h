/* Where the filter module is: the file --module names, or the one built or
 * installed beside the tool's own executable. */
#ifndef RINGMOD_TOOL_MODULE_PATH_H
#define RINGMOD_TOOL_MODULE_PATH_H

#include <string>

#include "failure.h"

/* The path to hand the host's loader. `requested` is --module's value or
 * empty; a bare file name is taken relative to the current directory, not
 * searched for like a system library. */
bool find_module(const std::string &requested, std::string &path, failure &why);

#endif
