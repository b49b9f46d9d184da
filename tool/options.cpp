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

// Turns argv into a filled tool_options, or into one sentence in `why` with EXIT_USAGE. CLI11 only
// splits the command line: values that need converting land as text in option_texts, while flags
// and plain names go straight into the options. After the parse, read_values converts the texts,
// and then either the many-files or the one-file checks run, depending on whether --output-dir was
// typed. The order matters, since later checks rely on what earlier ones stored: the file count
// must be right before files are indexed, and the --type words must be assigned before the raw
// options are judged.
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
    // Empty because make_description already prints the usage; returning CLI11's own text would
    // show a second one.
    std::string make_usage(const CLI::App *, std::string) const override { return ""; }
    std::string make_description(const CLI::App *app) const override
    {
        // get_description gives back the DESCRIPTION text that parse_options passed to the app's
        // constructor.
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

// The exit codes and defaults quoted here and in the help lines are plain text, not derived from
// the constants, so a change to either has to be made in both places.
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

// Converts one preference value and marks it as given. `out` is written only after every check has
// passed, so a refused value leaves it untouched.
bool parse_real(const std::string &option, const std::string &text, preference_request &out, failure &why)
{
    // strtod sets errno on a range error but never clears it, so a stale ERANGE would spoil the
    // infinity test below.
    errno = 0;
    char *end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    // The whole text must be consumed: "440" passes, while "440Hz" stops at the H and is refused,
    // as is a text with no digits.
    if (text.empty() || end == text.c_str() || *end != '\0')
        return fail(why, EXIT_USAGE, option + " needs a number, not " + named(text) + ".");
    // An infinity has two sources. A typed "inf" leaves errno at 0 and is refused here as not
    // finite; "1e999" overflows to infinity with ERANGE and goes on to the next check, which tells
    // the user about the range instead. A number too small for a double also sets ERANGE, but it
    // is not infinite, so it is accepted as zero or nearly zero.
    if (std::isnan(value) || (std::isinf(value) && errno != ERANGE))
        return fail(why, EXIT_USAGE, option + " needs a finite number, not " + named(text) + ".");
    /* Preferences are 32-bit floats; a larger number would become infinite. */
    if (std::fabs(value) > FLT_MAX)
        return fail(why, EXIT_USAGE,
                    option + " " + text + " is beyond the range of a 32-bit float (at most " +
                        "3.4028234e+38 either way).");
    // The text is kept beside the converted value because the narrowing to float can change it:
    // 0.1 is no longer exactly 0.1.
    out.given = true;
    out.value = static_cast<float>(value);
    out.text = text;
    return true;
}

/* What read_whole made of a text. */
enum whole_reading { WHOLE_OK, WHOLE_NOT_A_NUMBER, WHOLE_OUT_OF_RANGE };

/* The whole number `text` spells, from 1 to `largest`, into `out`. */
whole_reading read_whole(const std::string &text, long long largest, int32_t &out)
{
    // Cleared for the same reason as in parse_real: only a fresh ERANGE tells an overflow from a
    // legitimate extreme value.
    errno = 0;
    char *end = nullptr;
    const long long value = std::strtoll(text.c_str(), &end, 10);
    // Tested before the range, so "12x" counts as not a number and "99999999999999999999" as out
    // of range. "1.5" stops at the point and is not a whole number either.
    if (text.empty() || end == text.c_str() || *end != '\0')
        return WHOLE_NOT_A_NUMBER;
    if (errno == ERANGE || value < 1 || value > largest)
        return WHOLE_OUT_OF_RANGE;
    // The cast loses nothing as long as `largest` fits in 32 bits; the callers pass at most
    // INT32_MAX. On the other two results `out` keeps its old value.
    out = static_cast<int32_t>(value);
    return WHOLE_OK;
}

/* "128000 frames (64000 for stereo and more channels)": the block sizes the
 * scratch area holds. */
std::string block_limits()
{
    // Asked of max_block_frames rather than written out, so the message follows the real limits.
    return std::to_string(max_block_frames(1)) + " frames (" + std::to_string(max_block_frames(2)) +
           " for stereo and more channels)";
}

// Checks only against the mono limit, the largest there is, because the channel count is unknown
// until the input is open. With limits of 128000 and 64000, "--block 100000" passes here even for
// a stereo file; main calls check_block_size once the source is known.
bool parse_block(const std::string &text, int32_t &out, failure &why)
{
    switch (read_whole(text, max_block_frames(1), out)) {
    case WHOLE_OK: return true;
    case WHOLE_NOT_A_NUMBER:
        return fail(why, EXIT_USAGE, "--block needs a whole number of frames, not " + named(text) + ".");
    // Leaves the switch for the message below, which quotes the number as typed; text that is no
    // number gets the different sentence above.
    case WHOLE_OUT_OF_RANGE: break;
    }
    return fail(why, EXIT_USAGE, "--block " + text + " is out of range: it must be between 1 and " + block_limits() + ".");
}

/* A count from 1 to `largest` of `unit` (-j, --rate, --channels). */
bool parse_count(const std::string &option, const std::string &text, long long largest, const char *unit,
                 int32_t &out, failure &why)
{
    // Both kinds of failure share one message, since it states the expected form and the range
    // together: "-j 0" and "-j many" each get "a whole number of worker processes from 1 to 1024".
    if (read_whole(text, largest, out) == WHOLE_OK)
        return true;
    return fail(why, EXIT_USAGE,
                option + " needs a whole number of " + unit + " from 1 to " + std::to_string(largest) + ", not " +
                    named(text) + ".");
}

bool parse_encoding(const std::string &text, raw_encoding &out, failure &why)
{
    // The names match exactly, case included. An encoding added here must also go into the error
    // sentence below and the --encoding help line, which list the names by hand.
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

// Called only when --format was typed; otherwise the choice keeps the default from tool_options,
// which the help describes as following the input.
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
    // Strips every trailing period, space and newline, so "File is missing.\n" becomes "File is
    // missing (see 'ringmod --help')." with a single period at the end.
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ' || out.back() == '.'))
        out.pop_back();
    return out + " (see 'ringmod --help').";
}

/* The many-files form's own checks; its FILEs go to `options.inputs`. */
bool check_many_files(tool_options &options, const std::vector<std::string> &files, failure &why)
{
    // Reached when --output-dir was typed with an empty value. main picks the many-files form by a
    // non-empty output_dir, so letting this through would send the run to the one-file form.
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
    // Stored only once every name has passed, so a refused command line leaves the list as it was.
    options.inputs = files;
    return true;
}

/* Gives each --type to the file name that follows it on the command line:
 * INPUT's may only be raw, OUTPUT's names its container. */
bool assign_types(const CLI::App &app, const CLI::Option *type_option, const CLI::Option *files_option,
                  const std::vector<std::string> &types, tool_options &options, failure &why)
{
    // `next_type` walks through the --type values in the order typed, and `next_file` counts the
    // file names met so far. `pending` points at a --type word still waiting for its file, and is
    // null when there is none.
    size_t next_type = 0, next_file = 0;
    const std::string *pending = nullptr;
    /* INPUT comes first unless --demo, OUTPUT last unless --play. */
    std::vector<std::string> type_of_file((options.demo ? 0 : 1) + (options.play ? 0 : 1));
    // parse_order lists the options as they were typed, with one entry for each --type and one for
    // each file name; the separate value lists alone could not tell which came before which. For
    // "-t raw in.raw -t wav -" it runs type, file, type, file, so type_of_file becomes {"raw",
    // "wav"}.
    for (const CLI::Option *option : app.parse_order()) {
        if (option == type_option) {
            if (pending != nullptr)
                return fail(why, EXIT_USAGE,
                            sentence("--type " + *pending + " is followed by another --type, not by the file "
                                     "it applies to"));
            // Points into the caller's vector, which must not change while the loop runs.
            pending = &types[next_type++];
        } else if (option == files_option) {
            if (pending != nullptr && next_file < type_of_file.size())
                type_of_file[next_file] = *pending;
            // A type serves one file only: in "-t raw in.raw out.wav" the second name gets no type
            // and its container comes from the extension.
            pending = nullptr;
            ++next_file;
        }
    }
    // Catches a --type typed after the last file name, which would otherwise be dropped without a
    // word.
    if (pending != nullptr)
        return fail(why, EXIT_USAGE,
                    sentence("--type " + *pending +
                             " must come before the file it applies to, e.g. 'ringmod in.wav --type wav -'"));
    // Under --demo there is no INPUT, so element 0 would be OUTPUT's type, or would not exist at
    // all with --demo --play. The test of `demo` therefore has to come first.
    if (!options.demo && !type_of_file[0].empty()) {
        if (type_of_file[0] != "raw")
            return fail(why, EXIT_USAGE,
                        "--type " + type_of_file[0] +
                            " cannot apply to INPUT: only raw can, since libsndfile tells other formats by "
                            "their header.");
        options.raw.given = true;
    }
    // Under --play the last element is INPUT's type or the vector is empty, so back() may be used
    // only when there is an OUTPUT. The word itself is not checked here; main hands it to
    // output_container.
    if (!options.play)
        options.output_type = type_of_file.back();
    return true;
}

/* --rate, --channels and --encoding describe a raw INPUT, and it needs all three. */
bool check_raw(const CLI::App &app, tool_options &options, failure &why)
{
    const char *const RAW_OPTIONS[] = {"--rate", "--channels", "--encoding"};
    // Collects every absent option, so one message names them all: with only --rate typed it ends
    // in "missing: --channels, --encoding".
    std::string missing;
    for (const char *option : RAW_OPTIONS) {
        // An absent option is merely noted, because without a raw INPUT that is the normal case; a
        // present one without a raw INPUT is refused at once.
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

/* The options' texts as CLI11 stores them, converted by read_values. */
struct option_texts {
    // An option that was not typed leaves its text empty, which looks the same as an empty value.
    // The checks therefore ask app.count whether it was typed instead of testing the text.
    std::string freq, mode, mix, block, format, jobs, rate, channels, encoding;
    std::vector<std::string> files, types;
    // Both pointers belong to the CLI::App and are valid only while it lives. assign_types
    // compares them with the entries of parse_order. The type option takes exactly one value each
    // time it is typed, so that "-t wav out.wav" leaves out.wav to the file names.
    CLI::Option *type_option = nullptr;  /* -t, --type */
    CLI::Option *files_option = nullptr; /* INPUT, OUTPUT or FILE... */
};

/* Every option, with its help line. */
void declare_options(CLI::App &app, tool_options &options, option_texts &texts)
{
    // Installed before the column width is set, since the width belongs to the formatter in use
    // and would be lost with the one replaced here.
    app.formatter(std::make_shared<usage_formatter>());
    app.get_formatter()->column_width(19);
    app.footer(FOOTER);
    // RINGMOD_VERSION is joined to the neighbouring literals by the preprocessor's rules, so it
    // must be defined as a quoted string.
    app.set_version_flag("--version", std::string(RINGMOD_VERSION),
                         "Print the version (" RINGMOD_VERSION ") and exit");
    // CLI11 keeps references to the variables named here and writes to them during the parse, so
    // `options` and `texts` must outlive the app's use. Numbers are bound as strings on purpose:
    // bound to a number, a bad value would fail inside CLI11 with its own wording.
    app.add_option("--freq", texts.freq, "Carrier frequency in Hz, 1 to half the sample rate (default 2)")
        ->type_name("HZ");
    app.add_option("--mode", texts.mode, "0: sine on both channels; 1: cosine on the second (default 1)")
        ->type_name("X");
    app.add_option("--mix", texts.mix, "Share of the modulated signal, 0 to 1 (default 0.5)")->type_name("X");
    app.add_option("--format", texts.format, "Output samples: pcm16, pcm24 or float (default: as input)")
        ->type_name("FORMAT");
    app.add_option("--block", texts.block,
                   "Frames per render block (default 1024; at most " + std::to_string(max_block_frames(1)) +
                       ",\n" + std::to_string(max_block_frames(2)) +
                       " for 2 channels or more); the output does not\n"
                       "depend on it")
        ->type_name("FRAMES");
    // Needs no conversion, so it is written straight into the options, like the flags,
    // --output-dir and --suffix.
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
    app.add_option("-j,--jobs", texts.jobs,
                   "With --output-dir: files rendered at once, each by\n"
                   "a worker process (default: one per core)")
        ->type_name("N");
    /* Each --type applies to the file name after it, so it may be given twice. */
    texts.type_option = app.add_option("-t,--type", texts.types,
                                       "Before OUTPUT: its container, wav, flac, ogg, aiff,\n"
                                       "au, caf or w64 (needed for '-'); before INPUT: raw")
                            ->type_name("T")
                            ->type_size(1)
                            ->expected(1)
                            ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
                            ->allow_extra_args(false);
    app.add_option("--rate", texts.rate, "Sample rate of a raw INPUT in Hz")->type_name("HZ");
    app.add_option("--channels", texts.channels, "Channel count of a raw INPUT")->type_name("N");
    app.add_option("--encoding", texts.encoding,
                   "Samples of a raw INPUT, little-endian: s8, u8,\n"
                   "s16, s24, s32, float or double")
        ->type_name("E");
    /* INPUT and OUTPUT are explained in the description, not as a group. */
    texts.files_option = app.add_option("files", texts.files)->group("");
}

/* CLI11's parse: PARSE_DONE after --help or --version, PARSE_FAILED with
 * one sentence for a malformed command line. */
parse_result run_parser(CLI::App &app, int argc, char **argv, failure &why)
{
    // The order of the handlers matters: Success and ArgumentMismatch both derive from ParseError,
    // so the general handler has to come last or it would take --help for a mistake.
    try {
        app.parse(argc, argv);
    } catch (const CLI::Success &done) {
        // Prints the help or the version text. Its return value is not needed, because main turns
        // PARSE_DONE into EXIT_OK.
        app.exit(done);
        return PARSE_DONE;
    } catch (const CLI::ArgumentMismatch &error) {
        /* CLI11 says "--freq: 1 required HZ missing". */
        const std::string text = error.what();
        // Only a message of the quoted shape is rewritten: "--freq: 1 required HZ missing" becomes
        // "--freq needs a value". Other mismatches, such as too many values, keep CLI11's text.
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
    return PARSE_RUN;
}

/* The numbers and names the options carry, and the options --play cannot take. */
bool read_values(const CLI::App &app, const option_texts &texts, tool_options &options, failure &why)
{
    // Each parser runs only for an option that was typed, so the others keep their defaults. The
    // chain stops at the first failure, and `why` then holds that one message. With several bad
    // values the order here decides, not the order typed: "--mix x --freq y" complains about
    // --freq.
    if ((app.count("--freq") && !parse_real("--freq", texts.freq, options.freq, why)) ||
        (app.count("--mode") && !parse_real("--mode", texts.mode, options.mode, why)) ||
        (app.count("--mix") && !parse_real("--mix", texts.mix, options.mix, why)) ||
        (app.count("--block") && !parse_block(texts.block, options.block_frames, why)) ||
        (app.count("--format") && !parse_format(texts.format, options.format, why)))
        return false;
    // An empty module_path means the default search to find_module, so an empty value typed by
    // mistake would quietly load another module than the user meant.
    if (app.count("--module") && options.module_path.empty())
        return fail(why, EXIT_USAGE, "--module needs a file name, not an empty one.");
    if (app.count("--jobs") && !parse_count("-j", texts.jobs, MAX_JOBS, "worker processes", options.jobs, why))
        return false;
    // main looks at `play` before `output_dir`, so without this refusal --output-dir would be
    // ignored in silence. When both options are typed, the message names --format.
    if (options.play && (app.count("--format") || app.count("--output-dir")))
        return fail(why, EXIT_USAGE,
                    sentence(std::string(app.count("--format") ? "--format sets an output file's samples"
                                                               : "--output-dir names where files go") +
                             "; --play writes no file"));
    // Only the values are checked here. Whether these options fit the chosen form is decided
    // later, by check_batch_form or check_raw, so a bad number is reported before a misplaced
    // option.
    return (!app.count("--rate") || parse_count("--rate", texts.rate, INT32_MAX, "Hz", options.raw.rate, why)) &&
           (!app.count("--channels") ||
            parse_count("--channels", texts.channels, MAX_RAW_CHANNELS, "channels", options.raw.channels, why)) &&
           (!app.count("--encoding") || parse_encoding(texts.encoding, options.raw.encoding, why));
}

/* The many-files form: no option of the one-file form, then its own checks. */
bool check_batch_form(const CLI::App &app, const option_texts &texts, tool_options &options, failure &why)
{
    // These describe a single INPUT or OUTPUT and have no clear meaning for a list of files.
    for (const char *option : {"--type", "--rate", "--channels", "--encoding"})
        if (app.count(option) != 0)
            return fail(why, EXIT_USAGE, sentence(std::string(option) + " applies only to the one-file form"));
    return check_many_files(options, texts.files, why);
}

/* What is wrong with the count of file names the one-file forms got. */
std::string file_count_mistake(const tool_options &options, const std::vector<std::string> &files)
{
    // Called only when the count is already known to be wrong; the wording below relies on that.
    const std::string count = std::to_string(files.size());
    // Must come before the two single tests: with both flags set no file is wanted, and either of
    // them could ask for one.
    if (options.play && options.demo)
        return "--demo --play takes no file, but " + count + " were given";
    if (options.play)
        return files.empty() ? "--play needs an INPUT file, e.g. 'ringmod --play in.wav'"
                             : "--play takes only an INPUT file, but " + count + " files were given";
    if (options.demo)
        return files.empty() ? "--demo needs an OUTPUT file name, e.g. 'ringmod --demo demo.wav'"
                             : "--demo takes only an OUTPUT file, but " + count + " files were given";
    if (files.empty())
        return "Give an INPUT and an OUTPUT file, or --demo and an OUTPUT file";
    if (files.size() == 1)
        return "An OUTPUT file is missing after INPUT " + named(files[0]);
    // Reached with three names or more, since none and one are handled above and two is the right
    // count.
    return "Expected INPUT and OUTPUT, but " + count + " files were given";
}

/* The one-file forms: INPUT unless --demo, OUTPUT unless --play, and each --type's file. */
bool check_one_file_form(const CLI::App &app, const option_texts &texts, tool_options &options, failure &why)
{
    if (app.count("--suffix") || app.count("--jobs")) {
        // Reports the short form -j, the name used in the other messages about the worker count.
        const std::string option = app.count("--suffix") ? "--suffix" : "-j";
        return fail(why, EXIT_USAGE, sentence(option + " applies only with --output-dir DIR"));
    }
    const std::vector<std::string> &files = texts.files;
    // Two names in the plain form, one with either --demo or --play, none with both. The count is
    // checked before anything is indexed, which is what makes files[0] and back() below valid.
    const size_t wanted = (options.demo ? 0 : 1) + (options.play ? 0 : 1);
    if (files.size() != wanted)
        return fail(why, EXIT_USAGE, sentence(file_count_mistake(options, files)));
    // With --demo the only name is OUTPUT, with --play it is INPUT, so first and last element fit
    // every form. The side that is not used stays empty.
    options.input = options.demo ? std::string() : files[0];
    options.output = options.play ? std::string() : files.back();
    if ((!options.play && options.output.empty()) || (!options.demo && options.input.empty()))
        return fail(why, EXIT_USAGE, "A file name is empty.");
    // assign_types sets raw.given, which check_raw reads, so the two cannot change places.
    return assign_types(app, texts.type_option, texts.files_option, texts.types, options, why) &&
           check_raw(app, options, why);
}

}  // namespace

// On PARSE_FAILED `why` holds the message, and `options` may be partly filled and should not be
// used.
parse_result parse_options(int argc, char **argv, tool_options &options, failure &why)
{
    CLI::App app{DESCRIPTION, "ringmod"};
    option_texts texts;
    declare_options(app, options, texts);
    const parse_result parsed = run_parser(app, argc, argv, why);
    // Passes on both PARSE_DONE and PARSE_FAILED; after --help no further check may run, since the
    // command line may be incomplete.
    if (parsed != PARSE_RUN)
        return parsed;
    if (!read_values(app, texts, options, why))
        return PARSE_FAILED;
    // Asks whether the option was typed, not whether its value is non-empty, so that --output-dir
    // "" gets its own error instead of being read as the one-file form.
    const bool ok = app.count("--output-dir") ? check_batch_form(app, texts, options, why)
                                              : check_one_file_form(app, texts, options, why);
    return ok ? PARSE_RUN : PARSE_FAILED;
}
