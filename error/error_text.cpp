/* The module's last error message in a fixed buffer: one of its fixed texts,
 * or nothing (first byte NUL). */
#include "error_text.h"

#include <cstring>

namespace {

/* The longest message is 15 characters. */
char error_text[16];

}  // namespace

void set_error(const char *message)
{
    std::strncpy(error_text, message, sizeof error_text - 1);
    error_text[sizeof error_text - 1] = '\0';
}

void clear_error()
{
    error_text[0] = '\0';
}

const char *last_error()
{
    return error_text[0] != '\0' ? error_text : nullptr;
}
