/* Chooses what the output file is: its container from the file name's
 * extension, its sample format from the input's or from --format, and the
 * host output format the render delivers for it. */
#ifndef RINGMOD_TOOL_OUTPUT_FORMAT_H
#define RINGMOD_TOOL_OUTPUT_FORMAT_H

#include <cstdint>
#include <string>
#include <vector>

#include "failure.h"
#include "options.h"

/* How rendered values reach libsndfile. */
enum write_kind {
    WRITE_SHORT,       /* ZOT_OUT_PCM16 frames through sf_writef_short */
    WRITE_INT,         /* ZOT_OUT_PCM24_IN_32 frames through sf_writef_int */
    WRITE_INT_AS_8BIT, /* the same, rounded to 8 bits first (libsndfile would truncate) */
    WRITE_FLOAT        /* ZOT_OUT_FLOAT32 frames through sf_writef_float */
};

struct output_plan {
    int sf_format = 0;         /* libsndfile container | sample format */
    int32_t render_format = 0; /* ZOT_OUT_PCM16, ZOT_OUT_PCM24_IN_32 or ZOT_OUT_FLOAT32 */
    write_kind kind = WRITE_SHORT;
    std::string description; /* e.g. "16-bit WAV" */
    std::vector<int> channel_map; /* the input's speakers, written where the container holds them; may be empty */
};

/* How messages name the output: "standard output" for "-", else "output file 'NAME'". */
std::string output_target(const std::string &path);

/* The container (libsndfile's major format) that `type` names (--type before
 * OUTPUT), or else the output file's extension; a usage failure naming the
 * file or type. Standard output ("-") needs a type, one that can be written
 * as a stream. Called before the input is opened. */
bool output_container(const std::string &path, const std::string &type, int &major, failure &why);

/* The full plan for a container, the input's libsndfile format, what the user
 * asked for, the stream's shape and the input's channel map (empty for
 * none); a usage failure when the container cannot hold the asked sample
 * format. A WAV of more than two channels with a map is written with the
 * extensible header, which holds the map. */
bool plan_output(const std::string &path, int major, int input_format, sample_choice choice, int32_t channels,
                 int32_t rate, const std::vector<int> &channel_map, output_plan &plan, failure &why);

#endif
