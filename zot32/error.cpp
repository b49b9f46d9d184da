/* The text of the host library's last failure. */
#include <cstdarg>
#include <cstdio>

#include "host_internal.h"

namespace {
char last_error[512] = "";
}

int32_t host_fail(int32_t status, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    std::vsnprintf(last_error, sizeof last_error, format, args);
    va_end(args);
    return status;
}

extern "C" const char *ZOT_CALL ZOT_error(void)
{
    return last_error;
}
