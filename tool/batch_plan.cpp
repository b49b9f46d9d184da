/* The output names and directory of a many-files run, and its worker count. */
#include "batch_plan.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>

namespace {

// Works out where each FILE of a many-files run is written and how many workers run at once.
// plan_batch first checks the whole list, refusing standard input, existing files that are not
// regular and two FILEs with one output. Only then does it make and open the directory, and look
// there for outputs that are themselves inputs. Its items and inputs lists grow in step, so one
// index serves both.
std::string without_trailing_slashes(std::string path)
{
    // Stopping at one character keeps "/" whole; "a//" becomes "a".
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

bool make_output_dir(const std::string &dir, failure &why)
{
    struct stat status {};
    if (stat(dir.c_str(), &status) != 0) {
        // Only the last component is made: a missing parent fails in mkdir, and that errno is the
        // one reported.
        if (errno == ENOENT && mkdir(dir.c_str(), 0777) == 0)
            return true;
        // Saved first, since building the message may change errno.
        const int error = errno;
        return fail(why, EXIT_OUTPUT,
                    "Cannot make output directory " + named(dir) + ": " + std::strerror(error) + ".");
    }
    if (!S_ISDIR(status.st_mode))
        return fail(why, EXIT_OUTPUT, "Output directory " + named(dir) + " is not a directory.");
    return true;
}

/* What a FILE that is no regular file is, for the refusal. */
const char *kind_of(mode_t mode)
{
    if (S_ISDIR(mode))
        return "a directory";
    if (S_ISFIFO(mode))
        return "a FIFO";
    if (S_ISCHR(mode))
        return "a character device";
    if (S_ISBLK(mode))
        return "a block device";
    return "not a regular file";
}

/* A FILE as the batch found it: where it is, if it exists. */
struct input_identity {
    // Stays false when stat fails, which keeps the zero dev and ino below out of any comparison.
    bool exists = false;
    dev_t dev = 0;
    ino_t ino = 0;
};

/* The FILE, if any, that is the file `name` in `dir_fd` (followed through links). */
const std::string *input_at(int dir_fd, const std::string &name, const std::vector<batch_item> &items,
                            const std::vector<input_identity> &inputs)
{
    struct stat status {};
    if (fstatat(dir_fd, name.c_str(), &status, 0) != 0)
        return nullptr;
    // An inode number is unique only within its device, so both must match. This also catches hard
    // links and other spellings of the same path.
    for (size_t i = 0; i < items.size(); ++i)
        if (inputs[i].exists && inputs[i].dev == status.st_dev && inputs[i].ino == status.st_ino)
            return &items[i].input;
    return nullptr;
}

std::string base_name(const std::string &path)
{
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

// With dir "out/" and suffix "-x", "a/song.wav" gives "out/song-x.wav".
std::string batch_output_name(const std::string &dir, const std::string &input, const std::string &suffix)
{
    const std::string file = without_trailing_slashes(input);
    const size_t slash = file.find_last_of('/');
    std::string name = slash == std::string::npos ? file : file.substr(slash + 1);
    /* A leading dot starts a hidden name, not an extension. */
    const size_t dot = name.find_last_of('.');
    // Only the last dot counts: with "-x", "take.1.wav" becomes "take.1-x.wav", while ".take"
    // becomes ".take-x".
    if (dot == std::string::npos || dot == 0)
        name += suffix;
    else
        name.insert(dot, suffix);
    const std::string base = without_trailing_slashes(dir);
    return (base == "/" ? base : base + "/") + name;
}

bool plan_batch(const tool_options &options, std::vector<batch_item> &items, int &dir_fd, failure &why)
{
    items.clear();
    dir_fd = -1;
    // "a/s.wav" and "b/s.wav" meet here under one key; emplace keeps the earlier FILE, which the
    // message then names.
    std::map<std::string, std::string> writers; /* output -> the FILE that writes it */
    std::vector<input_identity> inputs;
    for (const std::string &input : options.inputs) {
        if (input == "-")
            return fail(why, EXIT_USAGE,
                        "Standard input ('-') cannot be one of the FILEs of --output-dir; give file names.");
        /* A missing or unreadable FILE fails on its own, in its worker. */
        struct stat status {};
        input_identity identity;
        if (stat(input.c_str(), &status) == 0) {
            if (!S_ISREG(status.st_mode))
                return fail(why, EXIT_USAGE,
                            "File " + named(input) + " is " + kind_of(status.st_mode) +
                                ", and --output-dir takes only regular files; give it alone as INPUT to "
                                "read it as a stream.");
            identity = {true, status.st_dev, status.st_ino};
        }
        const std::string output = batch_output_name(options.output_dir, input, options.suffix);
        const auto taken = writers.emplace(output, input);
        if (!taken.second)
            return fail(why, EXIT_USAGE,
                        "Files " + named(taken.first->second) + " and " + named(input)
                            + " would both be written to " + named(output) + "; rename one of them.");
        items.push_back({input, output});
        inputs.push_back(identity);
    }
    // Made after the loop, so a refused list leaves no new directory behind.
    if (!make_output_dir(options.output_dir, why))
        return false;
    // O_PATH suffices for fstatat and needs no read permission on the directory. On success the
    // descriptor stays open for the caller.
    dir_fd = open(options.output_dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (dir_fd < 0)
        return fail(why, EXIT_OUTPUT,
                    "Cannot open output directory " + named(options.output_dir) + ": " + std::strerror(errno) + ".");
    // A second pass, because an output may hit a FILE later in the list: with "-x", song.wav would
    // overwrite song-x.wav in the same directory.
    for (const batch_item &item : items)
        if (const std::string *input = input_at(dir_fd, base_name(item.output), items, inputs)) {
            const std::string message = "The output of " + named(item.input) + ", " + named(item.output) +
                                        ", is the input file " + named(*input) +
                                        "; choose another --output-dir or --suffix.";
            close(dir_fd);
            // The caller must not be left holding the number of a closed descriptor.
            dir_fd = -1;
            return fail(why, EXIT_USAGE, message);
        }
    return true;
}

int32_t batch_jobs(const tool_options &options, size_t files)
{
    int32_t jobs = options.jobs;
    if (jobs <= 0) {
        cpu_set_t cpus;
        CPU_ZERO(&cpus);
        // Counts the CPUs this process may run on, not all in the machine; if that fails, one
        // worker runs.
        jobs = sched_getaffinity(0, sizeof cpus, &cpus) == 0 ? CPU_COUNT(&cpus) : 1;
        if (jobs < 1)
            jobs = 1;
    }
    // Three files on eight CPUs give 3 jobs, and no files give 0. jobs is at least 1 here, so the
    // cast to size_t cannot wrap.
    if (files < static_cast<size_t>(jobs))
        jobs = static_cast<int32_t>(files);
    return jobs;
}
