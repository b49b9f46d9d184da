/* Parses the command line with CLI11; numbers are converted here so that a
 * bad value gets a sentence naming the option and what was typed. */
#include "options.h"

#include <CLI/CLI.hpp>

#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "render_limits.h"

namespace {

const char *const USAGE = "Usage: ringmod [OPTIONS] [--type T] INPUT [--type T] OUTPUT\n"
                          "       ringmod --demo [OPTIONS] OUTPUT\n"
                          "       ringmod [OPTIONS] --output-dir DIR FILE...\n"
                          "       ringmod --play [OPTIONS] INPUT\n"
                          "       ringmod --demo --play [OPTIONS]\n";

/* Most worker processes -j accepts. */
constexpr long long MAX_JOBS = 1024;

/* Most channels libsndfile reads from a raw file. */
constexpr long long MAX_RAW_CHANNELS = 1024;

/* CLI11 prints one generic usage line after the description; the tool has
 * two forms, and the usage comes first. */
class usage_formatter : public CLI::Formatter {
public:
    std::string make_usage(const CLI::App *, std::string) const override { return ""; }
    std::string make_description(const CLI::App *app) const override
    {
        return std::string(USAGE) + "\n" + app->get_description();
    }
};

const char *const DESCRIPTION =
    "Runs an audio file through the ring-modulator filter module, loaded and driven\n"
    "by the zot32 host library, and writes the result.\n"
    "\n"
    "INPUT   any file libsndfile reads (WAV, FLAC, Ogg Vorbis, AIFF, ...), any\n"
    "        channel count, 8/16/24/32-bit integer or float samples. Each left/right\n"
    "        pair of the layout's speakers is a stereo voice on a driver of its own,\n"
    "        with the cosine on the right one at --mode 1, and every other channel\n"
    "        (centre, LFE) a mono voice; without a layout, channels 1-2, 3-4, ... pair\n"
    "        up. '-', a FIFO or a device is read as a stream (from a pipe WAV, AU or\n"
    "        Wave64, or headerless audio with --type raw before it and --rate,\n"
    "        --channels and --encoding).\n"
    "OUTPUT  the container follows the extension: .wav .flac .ogg .aiff .aif .au\n"
    "        .caf .w64, or --type before OUTPUT. The sample format is the input's\n"
    "        unless --format says otherwise; a compressed input (Ogg Vorbis) gives\n"
    "        16-bit, and FLAC, which holds no float or 32-bit samples, gets 24-bit.\n"
    "        '-' writes standard output (--type wav, au, flac, caf or w64 before\n"
    "        it); only audio goes there, notes go to standard error.\n";

const char *const FOOTER = "The carrier multiplies the signal: at --mix 1 the output is the input times\n"
                           "sin(2 pi freq t) (the second stereo channel gets the cosine at --mode 1).\n"
                           "Values outside a preference's range are clamped by the module, with a note.\n"
                           "\n"
                           "Examples:\n"
                           "  ringmod --demo demo.wav --freq 440\n"
                           "  ringmod --freq 30 --mix 0.7 voice.flac voice-ringmod.flac\n"
                           "  ringmod --freq 30 --output-dir processed -j 4 takes/*.wav\n"
                           "  sox in.flac -t wav - | ringmod --freq 440 - -t wav - | sox -t wav - out.flac\n"
                           "  ringmod --play --freq 30 voice.flac\n"
                           "\n"
                           "Exit codes:\n"
                           "  0    success\n"
                           "  2    usage error: a bad option or value, or OUTPUT (or standard output)\n"
                           "       is the INPUT file\n"
                           "  3    input error: INPUT is missing, unreadable or not audio\n"
                           "  4    output error: OUTPUT cannot be created, written or put in place,\n"
                           "       or its container cannot hold the input's sample rate; with --play,\n"
                           "       no audio device can play the signal\n"
                           "  5    module error: the filter module cannot be loaded or lacks the\n"
                           "       filter's interfaces\n"
                           "  130  interrupted (Ctrl-C); 143 for SIGTERM, 129 for SIGHUP, 131 for\n"
                           "       SIGQUIT. Other signals end the tool by the signal itself\n"
                           "With --output-dir the exit code is the highest of the files' codes, and\n"
                           "Ctrl-C stops every worker.\n"
                           "On any failure OUTPUT is left as it was: the tool writes an unnamed file in\n"
                           "OUTPUT's directory and puts it in place only when the whole render succeeded.\n"
                           "A symbolic link OUTPUT is followed: its target gets the result.\n"
                           "Standard output cannot be put in place: on a failure, what was already\n"
                           "written to '-' stays there.\n";

bool parse_real(const std::string &option, const std::string &text, preference_request &out, failure &why)
{
    errno = 0;
    char *end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    if (text.empty() || end == text.c_str() || *end != '\0')
        return fail(why, EXIT_USAGE, option + " needs a number, not " + named(text) + ".");
    if (std::isnan(value) || (std::isinf(value) && errno != ERANGE))
        return fail(why, EXIT_USAGE, option + " needs a finite number, not " + named(text) + ".");
    /* Preferences are 32-bit floats; a larger number would become infinite. */
    if (std::fabs(value) > FLT_MAX)
        return fail(why, EXIT_USAGE,
                    option + " " + text + " is beyond the range of a 32-bit float (at most " +
                        "3.4028234e+38 either way).");
    out.given = true;
    out.value = static_cast<float>(value);
    out.text = text;
    return true;
}

bool parse_block(const std::string &text, int32_t &out, failure &why)
{
    errno = 0;
    char *end = nullptr;
    const long long value = std::strtoll(text.c_str(), &end, 10);
    if (text.empty() || end == text.c_str() || *end != '\0')
        return fail(why, EXIT_USAGE, "--block needs a whole number of frames, not " + named(text) + ".");
    if (errno == ERANGE || value < 1 || value > MAX_BLOCK_FRAMES_MONO)
        return fail(why, EXIT_USAGE,
                    "--block " + text + " is out of range: it must be between 1 and " +
                        std::to_string(MAX_BLOCK_FRAMES_MONO) + " frames (" +
                        std::to_string(MAX_BLOCK_FRAMES_MONO / 2) + " for stereo and more channels).");
    out = static_cast<int32_t>(value);
    return true;
}

bool parse_jobs(const std::string &text, int32_t &out, failure &why)
{
    errno = 0;
    char *end = nullptr;
    const long long value = std::strtoll(text.c_str(), &end, 10);
    if (text.empty() || end == text.c_str() || *end != '\0' || errno == ERANGE || value < 1 ||
        value > MAX_JOBS)
        return fail(why, EXIT_USAGE,
                    "-j needs a whole number of worker processes from 1 to " + std::to_string(MAX_JOBS) +
                        ", not " + named(text) + ".");
    out = static_cast<int32_t>(value);
    return true;
}

bool parse_count(const std::string &option, const std::string &text, long long largest, const char *unit,
                 int32_t &out, failure &why)
{
    errno = 0;
    char *end = nullptr;
    const long long value = std::strtoll(text.c_str(), &end, 10);
    if (text.empty() || end == text.c_str() || *end != '\0' || errno == ERANGE || value < 1 || value > largest)
        return fail(why, EXIT_USAGE,
                    option + " needs a whole number of " + unit + " from 1 to " + std::to_string(largest) +
                        ", not " + named(text) + ".");
    out = static_cast<int32_t>(value);
    return true;
}

bool parse_encoding(const std::string &text, raw_encoding &out, failure &why)
{
    static const struct {
        const char *name;
        raw_encoding encoding;
    } ENCODINGS[] = {{"s8", RAW_S8},   {"u8", RAW_U8},       {"s16", RAW_S16},       {"s24", RAW_S24},
                     {"s32", RAW_S32}, {"float", RAW_FLOAT}, {"double", RAW_DOUBLE}};
    for (const auto &e : ENCODINGS) {
        if (text == e.name) {
            out = e.encoding;
            return true;
        }
    }
    return fail(why, EXIT_USAGE,
                "--encoding must be s8, u8, s16, s24, s32, float or double, not " + named(text) + ".");
}

bool parse_format(const std::string &text, sample_choice &out, failure &why)
{
    if (text == "pcm16")
        out = SAMPLE_PCM16;
    else if (text == "pcm24")
        out = SAMPLE_PCM24;
    else if (text == "float")
        out = SAMPLE_FLOAT;
    else
        return fail(why, EXIT_USAGE, "--format must be pcm16, pcm24 or float, not " + named(text) + ".");
    return true;
}

/* CLI11's texts end in a period or not; make each one sentence that points
 * to the usage. */
std::string sentence(const std::string &text)
{
    std::string out = text;
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ' || out.back() == '.'))
        out.pop_back();
    return out + " (see 'ringmod --help').";
}

/* The many-files form's own checks; its FILEs go to `options.inputs`. */
bool check_many_files(tool_options &options, const std::vector<std::string> &files, failure &why)
{
    if (options.output_dir.empty())
        return fail(why, EXIT_USAGE, "--output-dir needs a directory name, not an empty one.");
    if (options.demo)
        return fail(why, EXIT_USAGE, sentence("--demo and --output-dir cannot be used together"));
    if (files.empty())
        return fail(why, EXIT_USAGE,
                    sentence("--output-dir needs at least one FILE to render, e.g. 'ringmod --output-dir out "
                             "*.wav'"));
    for (const std::string &file : files)
        if (file.empty())
            return fail(why, EXIT_USAGE, "A file name is empty.");
    options.inputs = files;
    return true;
}

/* Gives each --type to the file name that follows it on the command line:
 * INPUT's may only be raw, OUTPUT's names its container. */
bool assign_types(const CLI::App &app, const CLI::Option *type_option, const CLI::Option *files_option,
                  const std::vector<std::string> &types, tool_options &options, failure &why)
{
    size_t next_type = 0, next_file = 0;
    const std::string *pending = nullptr;
    /* INPUT comes first unless --demo, OUTPUT last unless --play. */
    std::vector<std::string> type_of_file((options.demo ? 0 : 1) + (options.play ? 0 : 1));
    for (const CLI::Option *option : app.parse_order()) {
        if (option == type_option) {
            if (pending != nullptr)
                return fail(why, EXIT_USAGE,
                            sentence("--type " + *pending + " is followed by another --type, not by the file "
                                     "it applies to"));
            pending = &types[next_type++];
        } else if (option == files_option) {
            if (pending != nullptr && next_file < type_of_file.size())
                type_of_file[next_file] = *pending;
            pending = nullptr;
            ++next_file;
        }
    }
    if (pending != nullptr)
        return fail(why, EXIT_USAGE,
                    sentence("--type " + *pending +
                             " must come before the file it applies to, e.g. 'ringmod in.wav --type wav -'"));
    if (!options.demo && !type_of_file[0].empty()) {
        if (type_of_file[0] != "raw")
            return fail(why, EXIT_USAGE,
                        "--type " + type_of_file[0] +
                            " cannot apply to INPUT: only raw can, since libsndfile tells other formats by "
                            "their header.");
        options.raw.given = true;
    }
    if (!options.play)
        options.output_type = type_of_file.back();
    return true;
}

/* --rate, --channels and --encoding describe a raw INPUT, and it needs all three. */
bool check_raw(const CLI::App &app, tool_options &options, failure &why)
{
    const char *const RAW_OPTIONS[] = {"--rate", "--channels", "--encoding"};
    std::string missing;
    for (const char *option : RAW_OPTIONS) {
        if (app.count(option) == 0)
            missing += std::string(missing.empty() ? "" : ", ") + option;
        else if (!options.raw.given)
            return fail(why, EXIT_USAGE,
                        sentence(std::string(option) + " applies only to an INPUT given as --type raw"));
    }
    if (options.raw.given && !missing.empty())
        return fail(why, EXIT_USAGE,
                    sentence("A --type raw INPUT needs --rate, --channels and --encoding; missing: " +
                             missing));
    return true;
}

}  // namespace

parse_result parse_options(int argc, char **argv, tool_options &options, failure &why)
{
    CLI::App app{DESCRIPTION, "ringmod"};
    app.formatter(std::make_shared<usage_formatter>());
    app.get_formatter()->column_width(19);
    app.footer(FOOTER);
    app.set_version_flag("--version", std::string(RINGMOD_VERSION),
                         "Print the version (" RINGMOD_VERSION ") and exit");

    std::string freq_text, mode_text, mix_text, block_text, format_text, jobs_text;
    std::string rate_text, channels_text, encoding_text;
    std::vector<std::string> files, types;
    app.add_option("--freq", freq_text, "Carrier frequency in Hz, 1 to half the sample rate (default 2)")
        ->type_name("HZ");
    app.add_option("--mode", mode_text, "0: sine on both channels; 1: cosine on the second (default 1)")
        ->type_name("X");
    app.add_option("--mix", mix_text, "Share of the modulated signal, 0 to 1 (default 0.5)")->type_name("X");
    app.add_option("--format", format_text, "Output samples: pcm16, pcm24 or float (default: as input)")
        ->type_name("FORMAT");
    app.add_option("--block", block_text,
                   "Frames per render block (default 1024; at most 128000,\n"
                   "64000 for 2 channels or more); the output does not\n"
                   "depend on it")
        ->type_name("FRAMES");
    app.add_option("--module", options.module_path,
                   "Filter module to load (default: libringmod.so\n"
                   "beside the tool)")
        ->type_name("PATH");
    app.add_flag("--demo", options.demo,
                 "Render a built-in 4 s test signal (a chord, then a\n"
                 "sweep) in place of INPUT");
    app.add_flag("--play", options.play,
                 "Play the result on the default audio device in\n"
                 "place of writing OUTPUT (Ctrl-C stops it)");
    app.add_flag("-q,--quiet", options.quiet, "Print nothing but errors and warnings");
    app.add_option("--output-dir", options.output_dir,
                   "Render every FILE into DIR (made if missing) under\n"
                   "its own name")
        ->type_name("DIR");
    app.add_option("--suffix", options.suffix,
                   "With --output-dir: add TEXT to each name, before\n"
                   "the extension (a.wav -> aTEXT.wav)")
        ->type_name("TEXT");
    app.add_option("-j,--jobs", jobs_text,
                   "With --output-dir: files rendered at once, each by\n"
                   "a worker process (default: one per core)")
        ->type_name("N");
    /* Each --type applies to the file name after it, so it may be given twice. */
    CLI::Option *type_option =
        app.add_option("-t,--type", types,
                       "Before OUTPUT: its container, wav, flac, ogg, aiff,\n"
                       "au, caf or w64 (needed for '-'); before INPUT: raw")
            ->type_name("T")
            ->type_size(1)
            ->expected(1)
            ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
            ->allow_extra_args(false);
    app.add_option("--rate", rate_text, "Sample rate of a raw INPUT in Hz")->type_name("HZ");
    app.add_option("--channels", channels_text, "Channel count of a raw INPUT")->type_name("N");
    app.add_option("--encoding", encoding_text,
                   "Samples of a raw INPUT, little-endian: s8, u8,\n"
                   "s16, s24, s32, float or double")
        ->type_name("E");
    /* INPUT and OUTPUT are explained in the description, not as a group. */
    CLI::Option *files_option = app.add_option("files", files)->group("");

    try {
        app.parse(argc, argv);
    } catch (const CLI::Success &done) {
        app.exit(done);
        return PARSE_DONE;
    } catch (const CLI::ArgumentMismatch &error) {
        /* CLI11 says "--freq: 1 required HZ missing". */
        const std::string text = error.what();
        const size_t colon = text.find(": ");
        fail(why, EXIT_USAGE,
             sentence(colon != std::string::npos && text.find("required", colon) != std::string::npos
                          ? text.substr(0, colon) + " needs a value"
                          : text));
        return PARSE_FAILED;
    } catch (const CLI::ParseError &error) {
        fail(why, EXIT_USAGE, sentence(error.what()));
        return PARSE_FAILED;
    }

    if (app.count("--freq") && !parse_real("--freq", freq_text, options.freq, why))
        return PARSE_FAILED;
    if (app.count("--mode") && !parse_real("--mode", mode_text, options.mode, why))
        return PARSE_FAILED;
    if (app.count("--mix") && !parse_real("--mix", mix_text, options.mix, why))
        return PARSE_FAILED;
    if (app.count("--block") && !parse_block(block_text, options.block_frames, why))
        return PARSE_FAILED;
    if (app.count("--format") && !parse_format(format_text, options.format, why))
        return PARSE_FAILED;
    if (app.count("--module") && options.module_path.empty()) {
        fail(why, EXIT_USAGE, "--module needs a file name, not an empty one.");
        return PARSE_FAILED;
    }
    if (app.count("--jobs") && !parse_jobs(jobs_text, options.jobs, why))
        return PARSE_FAILED;
    if (options.play && (app.count("--format") || app.count("--output-dir"))) {
        fail(why, EXIT_USAGE,
             sentence(std::string(app.count("--format") ? "--format sets an output file's samples"
                                                        : "--output-dir names where files go") +
                      "; --play writes no file"));
        return PARSE_FAILED;
    }
    if (app.count("--rate") && !parse_count("--rate", rate_text, INT32_MAX, "Hz", options.raw.rate, why))
        return PARSE_FAILED;
    if (app.count("--channels") &&
        !parse_count("--channels", channels_text, MAX_RAW_CHANNELS, "channels", options.raw.channels, why))
        return PARSE_FAILED;
    if (app.count("--encoding") && !parse_encoding(encoding_text, options.raw.encoding, why))
        return PARSE_FAILED;
    if (app.count("--output-dir")) {
        for (const char *option : {"--type", "--rate", "--channels", "--encoding"}) {
            if (app.count(option) != 0) {
                fail(why, EXIT_USAGE, sentence(std::string(option) + " applies only to the one-file form"));
                return PARSE_FAILED;
            }
        }
        return check_many_files(options, files, why) ? PARSE_RUN : PARSE_FAILED;
    }
    if (app.count("--suffix") || app.count("--jobs")) {
        const std::string option = app.count("--suffix") ? "--suffix" : "-j";
        fail(why, EXIT_USAGE, sentence(option + " applies only with --output-dir DIR"));
        return PARSE_FAILED;
    }
    const size_t wanted = (options.demo ? 0 : 1) + (options.play ? 0 : 1);
    if (files.size() != wanted) {
        if (options.play)
            fail(why, EXIT_USAGE,
                 options.demo ? sentence("--demo --play takes no file, but " + std::to_string(files.size()) +
                                         " were given")
                 : files.empty()
                     ? sentence("--play needs an INPUT file, e.g. 'ringmod --play in.wav'")
                     : sentence("--play takes only an INPUT file, but " + std::to_string(files.size()) +
                                " files were given"));
        else if (options.demo)
            fail(why, EXIT_USAGE,
                 files.empty() ? sentence("--demo needs an OUTPUT file name, e.g. 'ringmod --demo demo.wav'")
                               : sentence("--demo takes only an OUTPUT file, but " +
                                          std::to_string(files.size()) + " files were given"));
        else if (files.empty())
            fail(why, EXIT_USAGE, sentence("Give an INPUT and an OUTPUT file, or --demo and an OUTPUT file"));
        else if (files.size() == 1)
            fail(why, EXIT_USAGE, sentence("An OUTPUT file is missing after INPUT " + named(files[0])));
        else
            fail(why, EXIT_USAGE,
                 sentence("Expected INPUT and OUTPUT, but " + std::to_string(files.size()) +
                          " files were given"));
        return PARSE_FAILED;
    }
    options.input = options.demo ? std::string() : files[0];
    options.output = options.play ? std::string() : files.back();
    if ((!options.play && options.output.empty()) || (!options.demo && options.input.empty())) {
        fail(why, EXIT_USAGE, "A file name is empty.");
        return PARSE_FAILED;
    }
    if (!assign_types(app, type_option, files_option, types, options, why) || !check_raw(app, options, why))
        return PARSE_FAILED;

    return PARSE_RUN;
}
