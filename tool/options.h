/* The command line of the tool: what the user asked for, parsed and checked
 * as far as it can be before any file is opened. */
#ifndef RINGMOD_TOOL_OPTIONS_H
#define RINGMOD_TOOL_OPTIONS_H

#include <cstdint>
#include <string>
#include <vector>

#include "failure.h"

/* Output sample formats a user can ask for; SAMPLE_AS_INPUT keeps the input's. */
enum sample_choice { SAMPLE_AS_INPUT, SAMPLE_PCM16, SAMPLE_PCM24, SAMPLE_FLOAT };

/* Sample encodings of a headerless (--type raw) input, little-endian. */
enum raw_encoding { RAW_NONE, RAW_S8, RAW_U8, RAW_S16, RAW_S24, RAW_S32, RAW_FLOAT, RAW_DOUBLE };

/* How to read a headerless input: all three are needed with --type raw. */
struct raw_layout {
    bool given = false; /* INPUT has --type raw */
    int32_t rate = 0;
    int32_t channels = 0;
    raw_encoding encoding = RAW_NONE;
};

/* A preference the user may set; unset ones keep the module's default. */
struct preference_request {
    bool given = false;
    float value = 0.0f;
    std::string text; /* as typed, for messages */
};

/* What the user asked for: filled by parse_options, read by main. */
struct tool_options {
    bool demo = false;
    bool play = false;  /* to the default audio device, not OUTPUT */
    std::string input;  /* empty with --demo; "-" for standard input */
    std::string output; /* empty with --play; "-" for standard output */
    raw_layout raw;     /* INPUT is headerless audio */
    std::string output_type; /* --type before OUTPUT (its container); empty: by extension */
    std::string module_path; /* empty: the module installed beside the tool */
    preference_request freq, mode, mix;
    int32_t block_frames = 1024;
    sample_choice format = SAMPLE_AS_INPUT;
    bool quiet = false;
    /* The many-files form (--output-dir): each of `inputs` is rendered to
     * `output_dir` under its own name, with `suffix` before the extension,
     * by up to `jobs` worker processes at once (0: one per core). */
    std::string output_dir; /* empty: the one-file form */
    std::vector<std::string> inputs;
    std::string suffix;
    int32_t jobs = 0;
    /* Not an option: in a batch's worker, the output directory the parent
     * holds open, so every file lands in the directory that was checked. */
    int output_dir_fd = -1;
};

enum parse_result { PARSE_RUN, PARSE_DONE, PARSE_FAILED };

/* Called once by main. PARSE_DONE: --help or --version was printed and the
 * tool should exit 0; PARSE_FAILED: `why` says what is wrong (EXIT_USAGE). */
parse_result parse_options(int argc, char **argv, tool_options &options, failure &why);

#endif
