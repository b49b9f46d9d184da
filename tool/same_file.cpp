/* The same-file test that keeps the tool from replacing its own input. */
#include "same_file.h"

#include <sys/stat.h>

bool same_file(const std::string &a, const std::string &b)
{
    if (a == b)
        return true;
    struct stat first {
    }, second{};
    if (stat(a.c_str(), &first) != 0 || stat(b.c_str(), &second) != 0)
        return false;
    return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}
