/* Temporary-file handling and writing of rendered blocks through libsndfile. */
#include "output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "interrupt.h"

namespace {

std::string directory_of(const std::string &path)
{
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string base_of(const std::string &path)
{
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string cannot_write(const output_file &out, int error)
{
    const std::string dir = directory_of(out.final_path);
    if (error == ENOENT)
        return "Cannot write output file " + named(out.name) + ": the directory " + named(dir) +
               " does not exist.";
    if (error == EACCES || error == EPERM)
        return "Cannot write output file " + named(out.name) + ": no permission to create files in " +
               named(dir) + ".";
    if (error == ENOTDIR)
        return "Cannot write output file " + named(out.name) + ": " + named(dir) + " is not a directory.";
    return "Cannot write output file " + named(out.name) + ": " + std::strerror(error) + ".";
}

/* Rounds 24-bit values held in the top of 32 bits to 8 bits, since
 * libsndfile drops the low bits when it writes 8-bit samples. */
void round_to_8bit(int32_t *values, int64_t count)
{
    for (int64_t i = 0; i < count; ++i) {
        int64_t rounded = (static_cast<int64_t>(values[i]) + (1 << 23)) >> 24;
        rounded = rounded > 127 ? 127 : rounded < -128 ? -128 : rounded;
        values[i] = static_cast<int32_t>(static_cast<uint32_t>(rounded) << 24);
    }
}

}  // namespace

bool check_output_path(const std::string &name, output_file &out, failure &why)
{
    out = output_file{};
    out.name = name;
    out.final_path = name;
    struct stat link {};
    if (lstat(name.c_str(), &link) != 0)
        return true; /* a new file: create_output reports a missing directory */
    if (S_ISLNK(link.st_mode)) {
        /* Replace what the link points to, not the link itself. */
        char target[PATH_MAX];
        if (realpath(name.c_str(), target) != nullptr)
            out.final_path = target;
    }
    struct stat status {};
    if (stat(out.final_path.c_str(), &status) == 0) {
        if (S_ISDIR(status.st_mode))
            return fail(why, EXIT_OUTPUT, "Output " + named(name) + " is a directory; give a file name.");
        if (!S_ISREG(status.st_mode))
            return fail(why, EXIT_OUTPUT, "Output " + named(name) + " is not a regular file.");
        if (access(out.final_path.c_str(), W_OK) != 0)
            return fail(why, EXIT_OUTPUT, "Output file " + named(name) + " is write-protected.");
    }
    return true;
}

bool create_output(output_file &out, const output_plan &plan, int32_t rate, int32_t channels, failure &why)
{
    out.plan = plan;
    out.channels = channels;
    std::string pattern = directory_of(out.final_path) + "/." + base_of(out.final_path) + ".XXXXXX";
    std::vector<char> temp(pattern.begin(), pattern.end());
    temp.push_back('\0');

    block_interrupts();
    out.fd = mkostemp(temp.data(), O_CLOEXEC);
    const int create_error = errno;
    if (out.fd >= 0) {
        out.temp_path = temp.data();
        arm_interrupt_cleanup(out.temp_path.c_str());
    }
    unblock_interrupts();
    if (out.fd < 0)
        return fail(why, EXIT_OUTPUT, cannot_write(out, create_error));

    /* mkstemp makes the file private; give it the mode a new file or the
     * file it replaces would have. */
    struct stat existing {};
    mode_t mode = 0;
    if (stat(out.final_path.c_str(), &existing) == 0) {
        mode = existing.st_mode & 07777;
    } else {
        const mode_t mask = umask(0);
        umask(mask);
        mode = 0666 & ~mask;
    }
    fchmod(out.fd, mode);

    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = plan.sf_format;
    out.file = sf_open_fd(out.fd, SFM_WRITE, &info, SF_FALSE);
    if (out.file == nullptr) {
        const std::string reason = without_period(sf_strerror(nullptr));
        discard_output(out);
        return fail(why, EXIT_OUTPUT,
                    "Cannot write output file " + named(out.name) + " as " + plan.description + ": " +
                        reason + ".");
    }
    /* The PEAK chunk of float files carries a time stamp; leaving it out
     * keeps the output the same from run to run. */
    sf_command(out.file, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
    return true;
}

bool write_output(output_file &out, void *data, int64_t frames, failure &why)
{
    sf_count_t written = 0;
    errno = 0;
    switch (out.plan.kind) {
    case WRITE_SHORT: written = sf_writef_short(out.file, static_cast<short *>(data), frames); break;
    case WRITE_INT_AS_8BIT:
        round_to_8bit(static_cast<int32_t *>(data), frames * out.channels);
        written = sf_writef_int(out.file, static_cast<int *>(data), frames);
        break;
    case WRITE_INT: written = sf_writef_int(out.file, static_cast<int *>(data), frames); break;
    case WRITE_FLOAT: written = sf_writef_float(out.file, static_cast<float *>(data), frames); break;
    }
    if (written != frames) {
        const int error = errno;
        const std::string reason = without_period(sf_strerror(out.file));
        discard_output(out);
        return fail(why, EXIT_OUTPUT,
                    "Writing output file " + named(out.name) + " failed (" +
                        (error != 0 ? std::strerror(error) : reason.c_str()) +
                        "); the unfinished file was removed.");
    }
    return true;
}

bool finish_output(output_file &out, failure &why)
{
    const int closed = sf_close(out.file);
    out.file = nullptr;
    const bool synced = fsync(out.fd) == 0;
    const int error = errno;
    close(out.fd);
    out.fd = -1;
    if (closed != 0 || !synced) {
        const std::string reason = closed != 0 ? sf_error_number(closed) : std::strerror(error);
        discard_output(out);
        return fail(why, EXIT_OUTPUT,
                    "Finishing output file " + named(out.name) + " failed (" + reason +
                        "); the unfinished file was removed.");
    }
    block_interrupts();
    const bool renamed = rename(out.temp_path.c_str(), out.final_path.c_str()) == 0;
    const int rename_error = errno;
    if (renamed) {
        disarm_interrupt_cleanup();
        out.temp_path.clear();
    }
    unblock_interrupts();
    if (!renamed) {
        discard_output(out);
        return fail(why, EXIT_OUTPUT,
                    "Cannot put output file " + named(out.name) +
                        " in place: " + std::strerror(rename_error) + ".");
    }
    return true;
}

void discard_output(output_file &out)
{
    if (out.file != nullptr)
        sf_close(out.file);
    out.file = nullptr;
    if (out.fd >= 0)
        close(out.fd);
    out.fd = -1;
    block_interrupts();
    if (!out.temp_path.empty()) {
        unlink(out.temp_path.c_str());
        disarm_interrupt_cleanup();
        out.temp_path.clear();
    }
    unblock_interrupts();
}
