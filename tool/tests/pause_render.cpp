/* Loaded into the tool with LD_PRELOAD by tests that change the files around
 * a render in progress: the first time a process hands rendered frames to
 * libsndfile, it writes its process id to the FIFO $RINGMOD_TEST_PAUSE_DIR/ready
 * and waits until a byte arrives on the FIFO $RINGMOD_TEST_PAUSE_DIR/go. */
#include <dlfcn.h>
#include <fcntl.h>
#include <sndfile.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

bool paused = false;

void pause_once()
{
    const char *dir = std::getenv("RINGMOD_TEST_PAUSE_DIR");
    if (paused || dir == nullptr)
        return;
    paused = true;
    const std::string base(dir);
    const int ready = open((base + "/ready").c_str(), O_WRONLY | O_CLOEXEC);
    if (ready >= 0) {
        char line[32];
        const int length = std::snprintf(line, sizeof line, "%d\n", static_cast<int>(getpid()));
        ssize_t ignored = write(ready, line, static_cast<size_t>(length));
        (void)ignored;
        close(ready);
    }
    const int go = open((base + "/go").c_str(), O_RDONLY | O_CLOEXEC);
    if (go >= 0) {
        char byte;
        while (read(go, &byte, 1) < 0 && errno == EINTR) {
        }
        close(go);
    }
}

template <typename T> using writef_function = sf_count_t (*)(SNDFILE *, const T *, sf_count_t);

template <typename T> sf_count_t write_through(const char *symbol, SNDFILE *file, const T *frames, sf_count_t count)
{
    pause_once();
    const auto real = reinterpret_cast<writef_function<T>>(dlsym(RTLD_NEXT, symbol));
    return real(file, frames, count);
}

}  // namespace

extern "C" __attribute__((visibility("default"))) sf_count_t sf_writef_short(SNDFILE *file, const short *frames,
                                                                             sf_count_t count)
{
    return write_through("sf_writef_short", file, frames, count);
}

extern "C" __attribute__((visibility("default"))) sf_count_t sf_writef_int(SNDFILE *file, const int *frames,
                                                                           sf_count_t count)
{
    return write_through("sf_writef_int", file, frames, count);
}

extern "C" __attribute__((visibility("default"))) sf_count_t sf_writef_float(SNDFILE *file, const float *frames,
                                                                             sf_count_t count)
{
    return write_through("sf_writef_float", file, frames, count);
}
