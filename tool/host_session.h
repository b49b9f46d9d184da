/* The stand-in host as the tool drives it: the loaded filter module, one
 * driver at the input's rate and one filtered voice on it. */
#ifndef RINGMOD_TOOL_HOST_SESSION_H
#define RINGMOD_TOOL_HOST_SESSION_H

#include <cstdint>
#include <string>

#include "failure.h"
#include "options.h"
#include "zot_host.h"

struct host_session {
    std::string module_name; /* as the user gave it or as found, for messages */
    zot_module *module = nullptr;
    zot_driver *driver = nullptr;
    zot_voice *voice = nullptr;
};

/* Loads the module at `module_path` (`module_name` is how messages name it), opens a driver (rate, channels,
 * largest block) routed through its filter and a voice of `voice_format` data on it. Called once by main; on
 * failure everything opened is closed again. */
bool open_host(const std::string &module_path, const std::string &module_name, int32_t rate, int32_t channels,
               int32_t block_frames, int32_t voice_format, host_session &host, failure &why);

/* The voice's three preferences as the module holds them. */
struct filter_settings {
    float freq = 0.0f, mode = 0.0f, mix = 0.0f;
};

/* Sets the preferences the user gave and reads all three back. When the
 * module stored something other than what was asked (it clamps), a note for
 * stderr is appended to `notes`, one line each. */
bool apply_preferences(host_session &host, const tool_options &options, int32_t rate,
                       filter_settings &settings, std::string &notes, failure &why);

/* Closes the driver (and its voice), then unloads the module. */
void close_host(host_session &host);

#endif
