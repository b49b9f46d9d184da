/* Finds the filter module: beside the executable in the build tree, or in
 * lib/ringmod next to bin/ in an installed tree. */
#include "module_path.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

namespace {

// Works out which module file the host should load, by looking at the file system only; nothing is
// loaded here. A path the user asked for is checked on its own, and a bad one is an error, with no
// fallback to the default places. With no request, the executable's own directory gives two
// candidates, tried in order. Each refusal reports EXIT_MODULE through `why`.
const char *const MODULE_FILE = "libringmod.so";

bool is_file(const std::string &path)
{
    struct stat status {};
    return stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

std::string executable_directory()
{
    char self[PATH_MAX];
    // readlink writes no terminating zero and cuts a longer path short, so one byte stays free for
    // the terminator set below.
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0)
        return ".";
    self[length] = '\0';
    char *slash = std::strrchr(self, '/');
    if (slash == nullptr)
        return ".";
    *slash = '\0';
    // "/opt/bin/ringmod" gives "/opt/bin"; "/ringmod" leaves an empty string, which means the root
    // directory.
    return self[0] != '\0' ? self : "/";
}

}  // namespace

bool find_module(const std::string &requested, std::string &path, failure &why)
{
    if (!requested.empty()) {
        path = requested.find('/') == std::string::npos ? "./" + requested : requested;
        struct stat status {};
        if (stat(path.c_str(), &status) != 0)
            return fail(why, EXIT_MODULE,
                        "Module file " + named(requested) + " cannot be opened: " + std::strerror(errno) +
                            ".");
        if (!S_ISREG(status.st_mode))
            return fail(why, EXIT_MODULE, "Module " + named(requested) + " is not a regular file.");
        return true;
    }
    const std::string dir = executable_directory();
    const std::string beside = dir + "/" + MODULE_FILE;
    const std::string installed = dir + "/../lib/ringmod/" + MODULE_FILE;
    // The build tree's copy wins when both exist.
    for (const std::string &candidate : {beside, installed}) {
        if (is_file(candidate)) {
            path = candidate;
            return true;
        }
    }
    return fail(why, EXIT_MODULE,
                "The filter module " + std::string(MODULE_FILE) + " is not beside the tool (" +
                    named(beside) + ") nor in " + named(installed) +
                    "; build it or name it with --module PATH.");
}
