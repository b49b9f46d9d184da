/* The output names and directory of a many-files run, and its worker count. */
#include "batch_plan.h"

#include <sched.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <map>

namespace {

std::string without_trailing_slashes(std::string path)
{
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

bool make_output_dir(const std::string &dir, failure &why)
{
    struct stat status {};
    if (stat(dir.c_str(), &status) != 0) {
        if (errno == ENOENT && mkdir(dir.c_str(), 0777) == 0)
            return true;
        const int error = errno;
        return fail(why, EXIT_OUTPUT,
                    "Cannot make output directory " + named(dir) + ": " + std::strerror(error) + ".");
    }
    if (!S_ISDIR(status.st_mode))
        return fail(why, EXIT_OUTPUT, "Output directory " + named(dir) + " is not a directory.");
    return true;
}

}  // namespace

std::string batch_output_name(const std::string &dir, const std::string &input, const std::string &suffix)
{
    const std::string file = without_trailing_slashes(input);
    const size_t slash = file.find_last_of('/');
    std::string name = slash == std::string::npos ? file : file.substr(slash + 1);
    /* A leading dot starts a hidden name, not an extension. */
    const size_t dot = name.find_last_of('.');
    if (dot == std::string::npos || dot == 0)
        name += suffix;
    else
        name.insert(dot, suffix);
    const std::string base = without_trailing_slashes(dir);
    return (base == "/" ? base : base + "/") + name;
}

bool plan_batch(const tool_options &options, std::vector<batch_item> &items, failure &why)
{
    items.clear();
    std::map<std::string, std::string> writers; /* output -> the FILE that writes it */
    for (const std::string &input : options.inputs) {
        if (input == "-")
            return fail(why, EXIT_USAGE,
                        "Standard input ('-') cannot be one of the FILEs of --output-dir; give file names.");
        const std::string output = batch_output_name(options.output_dir, input, options.suffix);
        const auto taken = writers.emplace(output, input);
        if (!taken.second)
            return fail(why, EXIT_USAGE,
                        "Files " + named(taken.first->second) + " and " + named(input)
                            + " would both be written to " + named(output) + "; rename one of them.");
        items.push_back({input, output});
    }
    return make_output_dir(options.output_dir, why);
}

int32_t batch_jobs(const tool_options &options, size_t files)
{
    int32_t jobs = options.jobs;
    if (jobs <= 0) {
        cpu_set_t cpus;
        CPU_ZERO(&cpus);
        jobs = sched_getaffinity(0, sizeof cpus, &cpus) == 0 ? CPU_COUNT(&cpus) : 1;
        if (jobs < 1)
            jobs = 1;
    }
    if (files < static_cast<size_t>(jobs))
        jobs = static_cast<int32_t>(files);
    return jobs;
}
