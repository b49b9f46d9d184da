/* The output file's life: an unnamed file (O_TMPFILE) in OUTPUT's directory,
 * or a hidden temporary one where the file system has none, written through
 * libsndfile and put in place under OUTPUT's name at the end; or standard
 * output, which gets the audio as it is rendered. */
#include "output_file.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "interrupt.h"
#include "wav_fmt_size.h"

namespace {

/* More links than this in a row are taken for a loop, as the kernel does. */
constexpr int MAX_LINK_HOPS = 40;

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

/* The longest file name the directory's file system takes, or 0 when it
 * cannot be asked. */
size_t name_limit(int dir_fd)
{
    errno = 0;
    const long limit = fpathconf(dir_fd, _PC_NAME_MAX);
    return limit > 0 ? static_cast<size_t>(limit) : 0;
}

/* A hidden name for `base` with `suffix_length` characters to fill in at the
 * end: ".NAME." with NAME shortened so the whole fits the file system. */
std::string hidden_prefix(int dir_fd, const std::string &base_name, size_t suffix_length)
{
    std::string base = base_name;
    const size_t limit = name_limit(dir_fd);
    const size_t room = limit > 0 ? limit : NAME_MAX;
    if (base.size() + 2 + suffix_length > room)
        base.resize(room > 2 + suffix_length ? room - 2 - suffix_length : 0);
    return "." + base + ".";
}

/* Six random letters or digits, for a temporary name. */
std::string random_suffix()
{
    static const char LETTERS[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    unsigned char bytes[6] = {};
    if (getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
        const unsigned long mixed = static_cast<unsigned long>(getpid()) * 2654435761ul ^
                                    reinterpret_cast<unsigned long>(&bytes);
        std::memcpy(bytes, &mixed, sizeof bytes < sizeof mixed ? sizeof bytes : sizeof mixed);
    }
    std::string out;
    for (unsigned char b : bytes)
        out += LETTERS[b % (sizeof LETTERS - 1)];
    return out;
}

std::string cannot_write(const std::string &name, const std::string &dir, int error)
{
    if (error == ENOENT)
        return "Cannot write output file " + named(name) + ": the directory " + named(dir) +
               " does not exist.";
    if (error == EACCES || error == EPERM)
        return "Cannot write output file " + named(name) + ": no permission to create files in " +
               named(dir) + ".";
    if (error == ENOTDIR)
        return "Cannot write output file " + named(name) + ": " + named(dir) + " is not a directory.";
    return "Cannot write output file " + named(name) + ": " + std::strerror(error) + ".";
}

/* A value of /proc/sys/fs, or 0 when it cannot be read. */
int fs_setting(const char *name)
{
    const std::string path = std::string("/proc/sys/fs/") + name;
    std::FILE *f = std::fopen(path.c_str(), "re");
    int value = 0;
    if (f != nullptr) {
        if (std::fscanf(f, "%d", &value) != 1)
            value = 0;
        std::fclose(f);
    }
    return value;
}

/* A sticky directory that others may write in (/tmp), where a name that
 * its owner did not make may be a trap. */
bool shared_sticky(const struct stat &dir, bool group_too)
{
    return (dir.st_mode & S_ISVTX) != 0 && ((dir.st_mode & S_IWOTH) != 0 || (group_too && (dir.st_mode & S_IWGRP) != 0));
}

/* Neither the caller nor the directory's owner owns `entry`. */
bool foreign(const struct stat &entry, const struct stat &dir)
{
    return entry.st_uid != geteuid() && entry.st_uid != dir.st_uid;
}

/* Opens the directory `path` (relative to `at_fd`) to hold on to. */
int open_directory(int at_fd, const std::string &path)
{
    return openat(at_fd, path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
}

/* Follows out.base in out.dir_fd through symbolic links, dangling ones
 * included, moving dir_fd and base along, and refuses the links and files
 * the kernel protects in shared sticky directories. */
bool resolve_links(output_file &out, failure &why)
{
    for (int hop = 0; hop < MAX_LINK_HOPS; ++hop) {
        struct stat status {}, dir {};
        if (fstatat(out.dir_fd, out.base.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0 || fstat(out.dir_fd, &dir) != 0)
            return true;
        if (!S_ISLNK(status.st_mode)) {
            /* fs.protected_regular: 1 guards world-writable sticky directories, 2 group-writable ones too. */
            const int regular = S_ISREG(status.st_mode) ? fs_setting("protected_regular") : 0;
            if (regular > 0 && shared_sticky(dir, regular >= 2) && foreign(status, dir))
                return fail(why, EXIT_OUTPUT,
                            "Output file " + named(out.name) + " belongs to another user in the shared directory " +
                                named(directory_of(out.final_path)) + ", so it is not replaced.");
            return true;
        }
        if (shared_sticky(dir, false) && foreign(status, dir))
            return fail(why, EXIT_OUTPUT,
                        "Output " + named(out.name) + " leads through the symbolic link " + named(out.final_path) +
                            ", which another user made in the shared directory " +
                            named(directory_of(out.final_path)) + "; it is not followed.");
        std::vector<char> text(static_cast<size_t>(status.st_size > 0 ? status.st_size : PATH_MAX) + 1);
        const ssize_t length = readlinkat(out.dir_fd, out.base.c_str(), text.data(), text.size());
        if (length <= 0 || static_cast<size_t>(length) >= text.size())
            return fail(why, EXIT_OUTPUT,
                        "Cannot follow the symbolic link " + named(out.final_path) + " that output " +
                            named(out.name) + " leads to: " +
                            std::strerror(length < 0 ? errno : length == 0 ? ENOENT : ENAMETOOLONG) + ".");
        const std::string link(text.data(), static_cast<size_t>(length));
        const int next = open_directory(link[0] == '/' ? AT_FDCWD : out.dir_fd, directory_of(link));
        const std::string path = link[0] == '/' ? link : directory_of(out.final_path) + "/" + link;
        if (next < 0)
            return fail(why, EXIT_OUTPUT, cannot_write(out.name, directory_of(path), errno));
        close(out.dir_fd);
        out.dir_fd = next;
        out.base = base_of(link);
        out.final_path = path;
    }
    return fail(why, EXIT_OUTPUT,
                "Output " + named(out.name) + " is a loop of symbolic links (more than " +
                    std::to_string(MAX_LINK_HOPS) + " in a row).");
}

/* Gives the new file what the file it replaces had: as root its owner and
 * group, then its permission bits (after the owner, which clears set-id
 * bits). A new file gets 0666 less the umask, as any program's would. */
void carry_over_owner_and_mode(int fd, const output_file &out)
{
    struct stat existing {};
    mode_t mode = 0;
    if (fstatat(out.dir_fd, out.base.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(existing.st_mode)) {
        if (geteuid() == 0) {
            const int ignored = fchown(fd, existing.st_uid, existing.st_gid);
            (void)ignored;
        }
        mode = existing.st_mode & 07777;
    } else {
        const mode_t mask = umask(0);
        umask(mask);
        mode = 0666 & ~mask;
    }
    fchmod(fd, mode);
}

/* Gives the unnamed file behind `fd` the name `name` in `dir_fd`; fails with
 * EEXIST when the name is taken. */
int link_unnamed(int fd, int dir_fd, const std::string &name)
{
    char proc_path[64];
    std::snprintf(proc_path, sizeof proc_path, "/proc/self/fd/%d", fd);
    if (linkat(AT_FDCWD, proc_path, dir_fd, name.c_str(), AT_SYMLINK_FOLLOW) == 0)
        return 0;
    const int error = errno;
    if (error != ENOENT)
        return error;
    /* Without /proc, a privileged process can link the descriptor itself. */
    if (linkat(fd, "", dir_fd, name.c_str(), AT_EMPTY_PATH) == 0)
        return 0;
    return errno == ENOENT ? error : errno;
}

/* Puts an unnamed file in place. A new OUTPUT is linked directly, so it
 * appears whole or not at all. An existing one cannot be replaced by a link,
 * so the file gets a hidden name first and is renamed over it; the signals
 * that remove files are held off meanwhile. */
int place_unnamed(output_file &out)
{
    int error = link_unnamed(out.fd, out.dir_fd, out.base);
    if (error != EEXIST)
        return error;
    const std::string prefix = hidden_prefix(out.dir_fd, out.base, 6);
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string temp = prefix + random_suffix();
        error = link_unnamed(out.fd, out.dir_fd, temp);
        if (error == EEXIST)
            continue;
        if (error != 0)
            return error;
        arm_interrupt_cleanup(out.dir_fd, temp.c_str());
        if (renameat(out.dir_fd, temp.c_str(), out.dir_fd, out.base.c_str()) == 0)
            return 0;
        error = errno;
        unlinkat(out.dir_fd, temp.c_str(), 0);
        return error;
    }
    return EEXIST;
}

/* Whether the name the file goes to is now the input itself (the directory
 * was rearranged during the render): it is checked again just before the
 * file is put in place. */
bool became_input(const output_file &out)
{
    struct stat status {};
    return out.guard_input && fstatat(out.dir_fd, out.base.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
           status.st_dev == out.input_dev && status.st_ino == out.input_ino;
}

/* What a failure leaves: nothing of a file, but on standard output
 * whatever was written before. */
std::string what_is_left(const output_file &out)
{
    return out.to_stdout ? "what reached standard output before stays there"
                         : "the unfinished file was removed";
}

/* Whether standard output (behind `fd`) must be written as a stream: a pipe,
 * a device, or a file opened to append or not at its start, which libsndfile
 * cannot seek back in to finish the header. */
bool needs_stream(int fd)
{
    struct stat status {};
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode))
        return true;
    const int flags = fcntl(fd, F_GETFL);
    return flags < 0 || (flags & O_APPEND) != 0 || lseek(fd, 0, SEEK_CUR) != 0;
}

bool create_stdout(output_file &out, SF_INFO &info, failure &why)
{
    out.fd = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0);
    if (out.fd < 0)
        return fail(why, EXIT_OUTPUT, std::string("Cannot write standard output: ") + std::strerror(errno) + ".");
    out.streaming = needs_stream(out.fd);
    if (out.streaming) {
        out.stream = output_stream{};
        out.stream.fd = out.fd;
        out.stream.major = info.format & SF_FORMAT_TYPEMASK;
        SF_VIRTUAL_IO io = stream_callbacks();
        out.file = sf_open_virtual(&io, SFM_WRITE, &info, &out.stream);
    } else {
        out.file = sf_open_fd(out.fd, SFM_WRITE, &info, SF_FALSE);
    }
    return true;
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

/* The unnamed (or named temporary) file beside OUTPUT, with the replaced
 * file's mode and owner, opened for libsndfile. */
bool create_file(output_file &out, SF_INFO &info, failure &why)
{
    block_interrupts();
    out.fd = openat(out.dir_fd, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    int create_error = errno;
    if (out.fd >= 0) {
        out.unnamed = true;
        arm_interrupt_cleanup(out.dir_fd, nullptr);
    } else if (create_error == EOPNOTSUPP || create_error == EISDIR || create_error == EINVAL) {
        /* No unnamed files here (or an old kernel): a hidden temporary file,
         * which the signal handlers remove. */
        const std::string prefix = hidden_prefix(out.dir_fd, out.base, 6);
        for (int attempt = 0; attempt < 100 && out.fd < 0; ++attempt) {
            const std::string temp = prefix + random_suffix();
            out.fd = openat(out.dir_fd, temp.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, 0600);
            create_error = errno;
            if (out.fd >= 0) {
                out.temp_name = temp;
                arm_interrupt_cleanup(out.dir_fd, out.temp_name.c_str());
            } else if (create_error != EEXIST) {
                break;
            }
        }
    }
    unblock_interrupts();
    if (out.fd < 0)
        return fail(why, EXIT_OUTPUT, cannot_write(out.name, directory_of(out.final_path), create_error));
    carry_over_owner_and_mode(out.fd, out);
    out.file = sf_open_fd(out.fd, SFM_WRITE, &info, SF_FALSE);
    return true;
}

}  // namespace

bool check_output_path(const std::string &name, int held_dir, output_file &out, failure &why)
{
    out = output_file{};
    out.name = name;
    if (name == "-") {
        out.to_stdout = true;
        struct stat status {};
        if (fstat(STDOUT_FILENO, &status) != 0)
            return fail(why, EXIT_OUTPUT, "Standard output is closed, so the audio has nowhere to go.");
        if (isatty(STDOUT_FILENO))
            return fail(why, EXIT_OUTPUT,
                        "Standard output is a terminal; send the audio to a file or a pipe ('> out.wav' or "
                        "'| sox -t wav - out.flac').");
        return true;
    }
    out.final_path = name;
    out.base = base_of(name);
    if (out.base.empty() || out.base == "." || out.base == "..")
        return fail(why, EXIT_OUTPUT, "Output " + named(name) + " is a directory; give a file name.");
    out.dir_fd = held_dir >= 0 ? fcntl(held_dir, F_DUPFD_CLOEXEC, 0) : open_directory(AT_FDCWD, directory_of(name));
    if (out.dir_fd < 0)
        return fail(why, EXIT_OUTPUT, cannot_write(name, directory_of(name), errno));
    if (!resolve_links(out, why))
        return false;
    struct stat status {};
    if (fstatat(out.dir_fd, out.base.c_str(), &status, 0) == 0) {
        if (S_ISDIR(status.st_mode))
            return fail(why, EXIT_OUTPUT, "Output " + named(name) + " is a directory; give a file name.");
        if (!S_ISREG(status.st_mode))
            return fail(why, EXIT_OUTPUT, "Output " + named(name) + " is not a regular file.");
        if (faccessat(out.dir_fd, out.base.c_str(), W_OK, 0) != 0)
            return fail(why, EXIT_OUTPUT, "Output file " + named(name) + " is write-protected.");
    }
    const size_t limit = name_limit(out.dir_fd);
    if (limit > 0 && out.base.size() > limit)
        return fail(why, EXIT_OUTPUT,
                    "Cannot write output file " + named(name) + ": its name is " + std::to_string(out.base.size()) +
                        " bytes long, and the file system takes at most " + std::to_string(limit) + ".");
    return true;
}

bool check_not_input(output_file &out, int input_fd, const std::string &input_name, failure &why)
{
    struct stat input {}, output {};
    /* Only a file can be replaced; pipes and devices are shared freely. */
    if (input_fd < 0 || fstat(input_fd, &input) != 0 || !S_ISREG(input.st_mode))
        return true;
    const bool exists = out.to_stdout ? fstat(STDOUT_FILENO, &output) == 0
                                      : fstatat(out.dir_fd, out.base.c_str(), &output, AT_SYMLINK_NOFOLLOW) == 0;
    if (exists && output.st_dev == input.st_dev && output.st_ino == input.st_ino)
        return fail(why, EXIT_USAGE,
                    (out.to_stdout ? std::string("Standard output") : "Output file " + named(out.name)) +
                        (input_name == "-" ? std::string(" is standard input")
                                           : " is the input file " + named(input_name)) +
                        "; give the output another name.");
    out.guard_input = true;
    out.input_dev = input.st_dev;
    out.input_ino = input.st_ino;
    return true;
}

bool create_output(output_file &out, const output_plan &plan, int32_t rate, int32_t channels, failure &why)
{
    out.plan = plan;
    out.channels = channels;
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = plan.sf_format;

    if (out.to_stdout) {
        if (!create_stdout(out, info, why))
            return false;
    } else if (!create_file(out, info, why)) {
        return false;
    }
    if (out.file == nullptr) {
        const std::string reason = without_period(sf_strerror(nullptr));
        discard_output(out);
        return fail(why, EXIT_OUTPUT,
                    "Cannot write " + output_target(out.name) + " as " + plan.description + ": " + reason + ".");
    }
    /* The PEAK chunk of float files carries a time stamp; leaving it out
     * keeps the output the same from run to run. */
    sf_command(out.file, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
    /* The speakers go where the container has room for them (WAVE_FORMAT_EXTENSIBLE,
     * CAF, AIFF); elsewhere libsndfile declines and the order alone stays. */
    if (!plan.channel_map.empty())
        sf_command(out.file, SFC_SET_CHANNEL_MAP_INFO, const_cast<int *>(plan.channel_map.data()),
                   static_cast<int>(sizeof(int) * plan.channel_map.size()));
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
    /* The first samples are out: a pipe gets the header, then each write. */
    if (written == frames && out.streaming && !start_stream(out.stream))
        written = 0;
    if (written != frames) {
        const int error = out.streaming && out.stream.error != 0 ? out.stream.error : errno;
        const std::string reason = without_period(sf_strerror(out.file));
        const std::string left = what_is_left(out);
        discard_output(out);
        return fail(why, EXIT_OUTPUT,
                    "Writing " + output_target(out.name) + " failed (" +
                        (error != 0 ? std::strerror(error) : reason.c_str()) + "); " + left + ".");
    }
    return true;
}

bool finish_output(output_file &out, failure &why)
{
    if (out.to_stdout) {
        const int closed = sf_close(out.file);
        out.file = nullptr;
        if (closed == 0 && !out.streaming) {
            /* Standard output may be open for writing only ('> out.wav'); the
             * header is read back through a descriptor of our own. */
            const int both = open("/proc/self/fd/1", O_RDWR | O_CLOEXEC);
            if (both >= 0) {
                extend_float_fmt_in_file(both);
                close(both);
            }
        }
        const bool sent = !out.streaming || end_stream(out.stream);
        const int error = out.streaming ? out.stream.error : 0;
        close(out.fd);
        out.fd = -1;
        if (closed != 0 || !sent)
            return fail(why, EXIT_OUTPUT,
                        "Finishing standard output failed (" +
                            std::string(closed != 0 ? sf_error_number(closed) : std::strerror(error)) + "); " +
                            what_is_left(out) + ".");
        return true;
    }
    const int closed = sf_close(out.file);
    out.file = nullptr;
    if (closed == 0)
        extend_float_fmt_in_file(out.fd);
    const bool synced = fsync(out.fd) == 0;
    const int error = errno;
    if (closed != 0 || !synced) {
        const std::string reason = closed != 0 ? sf_error_number(closed) : std::strerror(error);
        discard_output(out);
        return fail(why, EXIT_OUTPUT,
                    "Finishing output file " + named(out.name) + " failed (" + reason + "); " +
                        what_is_left(out) + ".");
    }
    block_interrupts();
    /* A stop signal that came meanwhile (a batch's parent gone, say) wins:
     * the file is not put in place, and the handler ends the tool below. */
    if (interrupt_waiting()) {
        discard_output(out);
        unblock_interrupts();
        return fail(why, EXIT_INTERRUPTED, "Interrupted; " + what_is_left(out) + ".");
    }
    if (became_input(out)) {
        discard_output(out);
        unblock_interrupts();
        return fail(why, EXIT_USAGE,
                    "Output file " + named(out.name) + " became the input file during the render, so it was "
                    "left alone; " + what_is_left(out) + ".");
    }
    int place_error = 0;
    if (out.unnamed)
        place_error = place_unnamed(out);
    else if (renameat(out.dir_fd, out.temp_name.c_str(), out.dir_fd, out.base.c_str()) != 0)
        place_error = errno;
    if (place_error == 0) {
        disarm_interrupt_cleanup();
        out.temp_name.clear();
        out.unnamed = false;
    }
    unblock_interrupts();
    if (place_error != 0) {
        discard_output(out);
        return fail(why, EXIT_OUTPUT,
                    "Cannot put output file " + named(out.name) + " in place: " + std::strerror(place_error) +
                        ".");
    }
    close(out.fd);
    out.fd = -1;
    close(out.dir_fd);
    out.dir_fd = -1;
    return true;
}

void discard_output(output_file &out)
{
    if (out.file != nullptr)
        sf_close(out.file);
    out.file = nullptr;
    if (out.to_stdout) {
        if (out.fd >= 0)
            close(out.fd);
        out.fd = -1;
        return;
    }
    block_interrupts();
    if (!out.temp_name.empty())
        unlinkat(out.dir_fd, out.temp_name.c_str(), 0);
    if (out.fd >= 0)
        close(out.fd); /* an unnamed file goes with its last descriptor */
    out.fd = -1;
    out.temp_name.clear();
    out.unnamed = false;
    disarm_interrupt_cleanup();
    unblock_interrupts();
    if (out.dir_fd >= 0)
        close(out.dir_fd);
    out.dir_fd = -1;
}
