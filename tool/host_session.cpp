/* Opening the host's driver and voice for the tool, and setting the filter's
 * preferences with a note when the module clamps a value. */
#include "host_session.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "module_path.h"

namespace {

const char *const FREQ = ZOT_PREFERENCE_FREQ;
const char *const MODE = ZOT_PREFERENCE_MODE;
const char *const MIX = ZOT_PREFERENCE_MIX;

// The failure exit while the host is being opened: closes whatever is open so far and returns
// false. Callers build `message`, including the text of ZOT_error(), before this runs, so the
// calls made while closing cannot change it.
bool refuse(host_session &host, failure &why, const std::string &message)
{
    close_host(host);
    return fail(why, EXIT_MODULE, message);
}

// Nine significant digits are enough to tell any two floats apart, and %g drops trailing zeros, so
// 0.5 prints as "0.5" and 22050 as "22050".
std::string number(double value)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.9g", value);
    return text;
}

/* The host's load failure without the file name it repeats (the loader's
 * text starts with "cannot load module PATH: " and the system's with "PATH: "). */
std::string load_reason(const std::string &path)
{
    std::string reason = ZOT_error();
    const std::string prefixes[] = {"cannot load module " + path + ": ", path + ": "};
    // The order matters: the loader's prefix is outermost, and only once it is gone can the
    // system's stand at the front. "cannot load module m.so: m.so: no such file" loses both and
    // leaves "no such file".
    for (const std::string &prefix : prefixes)
        if (reason.compare(0, prefix.size(), prefix) == 0)
            reason.erase(0, prefix.size());
    return reason;
}

// Compares representations, not values: a NaN stored unchanged counts as the same, which == would
// deny, while 0 and -0 count as different.
bool same_bits(float a, float b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

/* Why the module changed a value, for the note: the limit it was brought
 * to. At rates below 2 Hz half the rate lies below 1 Hz, so only the side
 * the value moved to is named. */
std::string range_of(const char *name, int32_t rate, bool lowered)
{
    // Every name other than FREQ gets the 0 to 1 wording, so a new preference with another range
    // needs a case of its own. For FREQ the upper limit follows the rate: 44100 gives 22050 Hz.
    if (std::strcmp(name, FREQ) != 0)
        return lowered ? "the module keeps it at or below 1" : "the module keeps it at or above 0";
    return lowered ? "the module keeps it at or below half the sample rate (" + number(rate * 0.5) + " Hz)"
                   : std::string("the module keeps it at or above 1 Hz");
}

/* Sets one preference on one voice; `notes` is null for the voices after the
 * first, which store what the first did. */
bool set_one(host_session &host, zot_voice *voice, const char *name, const char *option, const char *unit,
             const preference_request &request, int32_t rate, std::string *notes, failure &why)
{
    // An option the user left out is not sent, so the voice keeps the module's own value, which
    // read_one later reports.
    if (!request.given)
        return true;
    float stored = 0.0f;
    const int32_t status = ZOT_voice_set_preference(voice, name, request.value, &stored);
    // Tested ahead of the general failure so the message can name the option that has no
    // counterpart in this module.
    if (status == ZOT_ERR_NOT_FOUND)
        return fail(why, EXIT_MODULE,
                    "Module " + named(host.module_name) + " has no preference '" + name + "', so " + option +
                        " cannot be set.");
    if (status != ZOT_OK)
        return fail(why, EXIT_MODULE, std::string("Setting '") + name + "' failed: " + ZOT_error() + ".");
    // A clamped value is a success with a note. If --mix 1.5 is stored as 1, the line reads
    // "ringmod: note: --mix 1.5 became 1: the module keeps it at or below 1."
    if (notes != nullptr && !same_bits(stored, request.value))
        *notes += std::string("ringmod: note: ") + option + " " + request.text + " became " + number(stored) +
                 unit + ": " + range_of(name, rate, stored < request.value) + ".\n";
    return true;
}

// Reads from the first lane only, so the host must have at least one; every lane was sent the same
// requests.
bool read_one(host_session &host, const char *name, float &value, failure &why)
{
    if (ZOT_voice_attribute(host.lanes[0].voice, name, &value) != ZOT_OK)
        return fail(why, EXIT_MODULE,
                    "Module " + named(host.module_name) + " has no attribute '" + name + "'.");
    return true;
}

/* Opens one lane's driver and voice, both routed through the module's filter. */
bool open_lane(host_session &host, host_lane &lane, int32_t rate, int32_t block_frames, int32_t voice_format,
               failure &why)
{
    const std::string &module_name = host.module_name;
    // The driver goes straight into the lane, which is already in host.lanes, so refuse() can
    // close it if a later step fails. Refusing also clears that vector, after which `lane` must
    // not be touched.
    lane.driver = ZOT_open_driver(rate, lane.channels, block_frames);
    if (lane.driver == nullptr)
        return refuse(host, why,
                      "The host cannot open a driver at " + std::to_string(rate) + " Hz with " +
                          std::to_string(lane.channels) + " channels (" + ZOT_error() + ").");

    const int32_t status = ZOT_driver_use_filter(lane.driver, host.module);
    if (status == ZOT_ERR_NOT_FOUND)
        return refuse(host, why,
                      "Module " + named(module_name) +
                          " is not a ring modulator filter: it does not "
                          "provide the interfaces '" ZOT_FILTER_INTERFACE "' and '" ZOT_SAMPLE_INTERFACE
                          "'.");
    if (status != ZOT_OK)
        return refuse(host, why,
                      "The filter in module " + named(module_name) + " refused the driver (" + ZOT_error() +
                          ").");

    lane.voice = ZOT_open_voice(lane.driver, nullptr, voice_format, lane.channels, 0, ZOT_VOLUME_UNITY);
    if (lane.voice == nullptr)
        return refuse(host, why, std::string("The host cannot open a voice (") + ZOT_error() + ").");
    if (ZOT_voice_use_filter(lane.voice) != ZOT_OK)
        return refuse(host, why,
                      "The filter in module " + named(module_name) + " refused the voice (" + ZOT_error() +
                          ").");
    return true;
}

}  // namespace

bool open_host(const std::string &module_path, const std::string &module_name, int32_t rate,
               const std::vector<channel_group> &groups, int32_t block_frames, int32_t voice_format,
               host_session &host, failure &why)
{
    // Starts from an empty session without closing anything, so a host that is still open must go
    // through close_host first or its handles are lost.
    host = host_session{};
    host.module_name = module_name;
    host.module = ZOT_load_module(module_path.c_str());
    if (host.module == nullptr)
        return refuse(host, why,
                      "Cannot load the filter module " + named(module_name) + ": " +
                          load_reason(module_path) + ".");

    for (const channel_group &group : groups) {
        host_lane lane;
        lane.channel[0] = group.channel[0];
        lane.channel[1] = group.channel[1];
        lane.channels = group.count;
        // The lane joins the vector before it is opened, and open_lane fills that element, not the
        // local copy. Otherwise a failure halfway would leave close_host unaware of the new
        // driver.
        host.lanes.push_back(lane);
        if (!open_lane(host, host.lanes.back(), rate, block_frames, voice_format, why))
            return false;
    }
    return true;
}

// Unlike open_host, this leaves the host open when it fails; closing it remains with the caller.
bool apply_preferences(host_session &host, const tool_options &options, int32_t rate,
                       filter_settings &settings, std::string &notes, failure &why)
{
    for (size_t i = 0; i < host.lanes.size(); ++i) {
        zot_voice *const voice = host.lanes[i].voice;
        std::string *const lane_notes = i == 0 ? &notes : nullptr;
        // Stops at the first failure, so `why` describes that one and later preferences stay
        // unset. Voices handled before it keep their new values.
        if (!set_one(host, voice, FREQ, "--freq", " Hz", options.freq, rate, lane_notes, why) ||
            !set_one(host, voice, MODE, "--mode", "", options.mode, rate, lane_notes, why) ||
            !set_one(host, voice, MIX, "--mix", "", options.mix, rate, lane_notes, why))
            return false;
    }
    // Read back only after all the setting is done, so `settings` holds the values in effect after
    // clamping, and the module's own for options not given.
    return read_one(host, FREQ, settings.freq, why) && read_one(host, MODE, settings.mode, why) &&
           read_one(host, MIX, settings.mix, why);
}

bool start_filter(const tool_options &options, int32_t rate, const std::vector<channel_group> &groups,
                  int32_t voice_format, host_session &host, filter_settings &settings, failure &why)
{
    std::string module_path;
    if (!find_module(options.module_path, module_path, why))
        return false;
    // Messages repeat the path as the user typed it, or the found one when --module was absent;
    // loading uses the resolved `module_path` either way.
    const std::string &module_name = options.module_path.empty() ? module_path : options.module_path;
    if (!open_host(module_path, module_name, rate, groups, options.block_frames, voice_format, host, why))
        return false;
    std::string notes;
    if (!apply_preferences(host, options, rate, settings, notes, why))
        return false;
    // Reached only when every preference was set and read back, so a failed start prints no notes
    // before its error.
    if (!options.quiet)
        std::fputs(notes.c_str(), stderr);
    return true;
}

// Drivers go first because their voices run through the module's filter, whose code must stay
// loaded until they are closed. A lane whose driver failed to open holds null and is skipped.
void close_host(host_session &host)
{
    for (host_lane &lane : host.lanes)
        if (lane.driver != nullptr)
            ZOT_close_driver(lane.driver);
    if (host.module != nullptr)
        ZOT_unload_module(host.module);
    // Forgetting the handles makes a second call harmless, for instance when a caller closes a
    // host that refuse() has already closed.
    host.lanes.clear();
    host.module = nullptr;
}
