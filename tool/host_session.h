/* The stand-in host as the tool drives it: the loaded filter module and, for
 * each group of the input's channels (a stereo pair or a single channel, see
 * channel_layout.h), a driver at the input's rate with one filtered voice on it. */
#ifndef RINGMOD_TOOL_HOST_SESSION_H
#define RINGMOD_TOOL_HOST_SESSION_H

#include <cstdint>
#include <string>
#include <vector>

#include "channel_layout.h"
#include "failure.h"
#include "options.h"
#include "zot_application_api.h"

/* One group of the input's channels (see channel_layout.h) as a voice on a
 * driver of its own. */
struct host_lane {
    zot_driver *driver = nullptr;
    zot_voice *voice = nullptr;
    int32_t channel[2] = {0, 0}; /* the input's channels it carries, counted from 0 */
    int32_t channels = 0;        /* 1 or 2 */
};

struct host_session {
    std::string module_name; /* as the user gave it or as found, for messages */
    zot_module *module = nullptr;
    std::vector<host_lane> lanes; /* in channel order; one for a mono or stereo input */
};

/* Loads the module at `module_path` (`module_name` is how messages name it) once, and for each of
 * `groups` opens a driver (rate, 1 or 2 channels, largest block) routed through its filter and a voice of
 * `voice_format` data on it. Called once by main; on failure everything opened is closed again. */
bool open_host(const std::string &module_path, const std::string &module_name, int32_t rate,
               const std::vector<channel_group> &groups, int32_t block_frames, int32_t voice_format,
               host_session &host, failure &why);

/* The voice's three preferences as the module holds them. */
struct filter_settings {
    float freq = 0.0f, mode = 0.0f, mix = 0.0f;
};

/* Sets the preferences the user gave on every voice and reads all three back
 * from the first. When the module stored something other than what was asked
 * (it clamps), a note for stderr is appended to `notes`, one line each. */
bool apply_preferences(host_session &host, const tool_options &options, int32_t rate,
                       filter_settings &settings, std::string &notes, failure &why);

/* The start a file render and playback share: finds the module (--module or
 * the default place), opens the host for a source of `rate`, channel
 * `groups` and `voice_format` with open_host, and applies the user's
 * preferences, writing the module's notes to stderr unless --quiet. Called
 * once per run. */
bool start_filter(const tool_options &options, int32_t rate, const std::vector<channel_group> &groups,
                  int32_t voice_format, host_session &host, filter_settings &settings, failure &why);

/* Closes every driver (and its voice), then unloads the module. */
void close_host(host_session &host);

#endif
