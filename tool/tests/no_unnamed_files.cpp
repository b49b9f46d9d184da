/* Loaded into the tool with LD_PRELOAD: opening a directory for an unnamed
 * file (O_TMPFILE, through open or openat) fails with EOPNOTSUPP, as on a file system without them. */
#include <dlfcn.h>
#include <fcntl.h>

#include <cerrno>
#include <cstdarg>

namespace {

using open_function = int (*)(const char *, int, ...);
using openat_function = int (*)(int, const char *, int, ...);

bool refused(int flags)
{
    // O_TMPFILE shares bits with O_DIRECTORY, so the whole pattern has to match; testing for a
    // non-zero result would also refuse plain directory opens.
    if ((flags & O_TMPFILE) != O_TMPFILE)
        return false;
    errno = EOPNOTSUPP;
    return true;
}

// Looks the symbol up with RTLD_NEXT, which finds the definition after this library's own; a
// default lookup could lead back to the wrapper and recurse without end. Refused calls return
// before the lookup, with errno already set.
int open_through(const char *symbol, const char *path, int flags, mode_t mode)
{
    if (refused(flags))
        return -1;
    const auto real = reinterpret_cast<open_function>(dlsym(RTLD_NEXT, symbol));
    return real(path, flags, mode);
}

int openat_through(const char *symbol, int dir_fd, const char *path, int flags, mode_t mode)
{
    if (refused(flags))
        return -1;
    const auto real = reinterpret_cast<openat_function>(dlsym(RTLD_NEXT, symbol));
    return real(dir_fd, path, flags, mode);
}

// The caller passes a mode just when a file may be made, so the argument is read only for O_CREAT
// or O_TMPFILE; reading one that was not passed is undefined behaviour. Other opens get 0.
mode_t mode_argument(int flags, va_list args)
{
    return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE ? static_cast<mode_t>(va_arg(args, int))
                                                                       : 0;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int open(const char *path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    const mode_t mode = mode_argument(flags, args);
    va_end(args);
    return open_through("open", path, flags, mode);
}

// A program built for large files calls this symbol instead of open, so it needs its own wrapper,
// which forwards to the function of the same name.
extern "C" __attribute__((visibility("default"))) int open64(const char *path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    const mode_t mode = mode_argument(flags, args);
    va_end(args);
    return open_through("open64", path, flags, mode);
}

extern "C" __attribute__((visibility("default"))) int openat(int dir_fd, const char *path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    const mode_t mode = mode_argument(flags, args);
    va_end(args);
    return openat_through("openat", dir_fd, path, flags, mode);
}

extern "C" __attribute__((visibility("default"))) int openat64(int dir_fd, const char *path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    const mode_t mode = mode_argument(flags, args);
    va_end(args);
    return openat_through("openat64", dir_fd, path, flags, mode);
}
