/* The tests' CLAP host: loading, creating, and processing in blocks. */
#include "clap_host.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "library.h"

namespace {

// Drives one plug-in through the CLAP C interface in the order it demands: load the file, init the
// entry, get the factory, create and init the plug-in, then start, process in blocks and stop. The
// caller activates in between. A failure leaves its reason in error and the structures in a state
// the close and destroy functions can release. The host and output-list records are shared
// constants without state; a block's events reach the plug-in through the input list's ctx
// pointer. No host extension is offered, so a plug-in has to work without them.
const void *host_extension(const clap_host_t *, const char *)
{
    return nullptr;
}

// Restart, process and callback requests end here alike: the caller alone decides when the plug-in
// is called.
void host_request(const clap_host_t *)
{
}

const clap_host_t HOST = {CLAP_VERSION, nullptr, "ringmod tests", "ringmod", "", "1",
                          host_extension, host_request, host_request, host_request};

uint32_t list_size(const clap_input_events_t *list)
{
    return static_cast<uint32_t>(static_cast<const block_events *>(list->ctx)->events.size());
}

// The header is the first member of the value event, so the plug-in can cast this pointer back to
// the full event. An index past the end gives null.
const clap_event_header_t *list_get(const clap_input_events_t *list, uint32_t index)
{
    const auto &events = static_cast<const block_events *>(list->ctx)->events;
    return index < events.size() ? &events[index].header : nullptr;
}

bool discard_event(const clap_output_events_t *, const clap_event_header_t *)
{
    return true;
}

const clap_output_events_t OUTPUT_EVENTS = {nullptr, discard_event};

}  // namespace

const clap_host_t *test_host()
{
    return &HOST;
}

// After a failure library still holds what was reached, so clap_library_close is needed in that
// case too.
bool clap_library_open(clap_library &library, const std::string &path, std::string &error)
{
    library.handle = library_load(path);
    if (library.handle == nullptr) {
        error = "cannot load " + path;
        return false;
    }
    library.entry = static_cast<const clap_plugin_entry_t *>(library_symbol(library.handle, "clap_entry"));
    if (library.entry == nullptr) {
        error = path + " has no clap_entry";
        return false;
    }
    if (!clap_version_is_compatible(library.entry->clap_version) || !library.entry->init(path.c_str())) {
        error = path + ": the entry refused to initialise";
        // Without this, clap_library_close would call deinit on an entry that was never
        // successfully initialised. When only the factory is missing, entry stays set, because its
        // init succeeded and has to be paired with deinit.
        library.entry = nullptr;
        return false;
    }
    library.factory = static_cast<const clap_plugin_factory_t *>(library.entry->get_factory(CLAP_PLUGIN_FACTORY_ID));
    if (library.factory == nullptr) {
        error = path + " has no plug-in factory";
        return false;
    }
    return true;
}

// The entry's code lives in the loaded file, so deinit comes before the unload. The reset makes a
// second close do nothing.
void clap_library_close(clap_library &library)
{
    if (library.entry != nullptr)
        library.entry->deinit();
    if (library.handle != nullptr)
        library_unload(library.handle);
    library = {};
}

clap_instance clap_create(const clap_library &library, std::string &error)
{
    clap_instance instance;
    if (library.factory->get_plugin_count(library.factory) == 0) {
        error = "the factory lists no plug-in";
        return instance;
    }
    const clap_plugin_descriptor_t *descriptor = library.factory->get_plugin_descriptor(library.factory, 0);
    const clap_plugin_t *plugin = library.factory->create_plugin(library.factory, &HOST, descriptor->id);
    if (plugin == nullptr) {
        error = std::string("the factory did not create ") + descriptor->id;
        return instance;
    }
    // Extensions may be asked for only after init has succeeded, and a plug-in whose init fails
    // must still be destroyed.
    if (!plugin->init(plugin)) {
        error = "the plug-in's init failed";
        plugin->destroy(plugin);
        return instance;
    }
    instance.plugin = plugin;
    instance.params = static_cast<const clap_plugin_params_t *>(plugin->get_extension(plugin, CLAP_EXT_PARAMS));
    instance.audio_ports =
        static_cast<const clap_plugin_audio_ports_t *>(plugin->get_extension(plugin, CLAP_EXT_AUDIO_PORTS));
    // channels stays 0 unless there is exactly one input port and it describes itself;
    // clap_process_whole divides by this number.
    if (instance.audio_ports != nullptr && instance.audio_ports->count(plugin, true) == 1) {
        clap_audio_port_info_t info{};
        if (instance.audio_ports->get(plugin, 0, true, &info))
            instance.channels = info.channel_count;
    }
    return instance;
}

// An active plug-in must be deactivated before it is destroyed. Clearing plugin makes a second
// call return at once.
void clap_destroy(clap_instance &instance, bool active)
{
    if (instance.plugin == nullptr)
        return;
    if (active)
        instance.plugin->deactivate(instance.plugin);
    instance.plugin->destroy(instance.plugin);
    instance.plugin = nullptr;
}

clap_process_status clap_process_block(const clap_instance &instance, float *const *in, float *const *out,
                                       uint32_t frames, const block_events &events, const host_transport &transport,
                                       int64_t steady_time)
{
    clap_audio_buffer_t input{const_cast<float **>(in), nullptr, instance.channels, 0, 0};
    clap_audio_buffer_t output{const_cast<float **>(out), nullptr, instance.channels, 0, 0};
    const clap_input_events_t in_events{const_cast<block_events *>(&events), list_size, list_get};
    clap_event_transport_t position{};
    position.header = {sizeof position, 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_TRANSPORT, 0};
    position.flags = CLAP_TRANSPORT_IS_PLAYING | CLAP_TRANSPORT_HAS_SECONDS_TIMELINE;
    position.tempo = 120.0;
    /* The song position in seconds as the fixed-point number CLAP gives,
     * rounded from the frame as a host would. */
    const double frame = static_cast<double>(transport.start_frame + steady_time);
    // Frame 96017 at 48000 Hz is 2 s and 17 frames, which becomes 4295727863 in units of 1/2^31 s.
    // One frame is about 44739 units, so the rounding stays far below a frame and the plug-in can
    // recover the exact frame.
    position.song_pos_seconds =
        static_cast<clap_sectime>(std::llround(frame / transport.rate * static_cast<double>(CLAP_SECTIME_FACTOR)));
    const clap_process_t process{steady_time, frames, transport.present ? &position : nullptr, &input, &output, 1, 1,
                                 &in_events, &OUTPUT_EVENTS};
    return instance.plugin->process(instance.plugin, &process);
}

// The instance must have 1 or 2 channels, as the buffer arrays hold two, and changes must be
// sorted by frame, because next only moves forward.
std::vector<float> clap_process_whole(const clap_instance &instance, const std::vector<float> &input, uint32_t block,
                                      const std::vector<param_change> &changes, const host_transport &transport)
{
    const uint32_t channels = instance.channels;
    const size_t frames = input.size() / channels;
    std::vector<float> output(input.size(), -5.0f);
    std::vector<float> in[2], out[2];
    float *in_ptr[2] = {nullptr, nullptr}, *out_ptr[2] = {nullptr, nullptr};
    for (uint32_t c = 0; c < channels; ++c) {
        in[c].resize(block);
        out[c].resize(block);
        in_ptr[c] = in[c].data();
        out_ptr[c] = out[c].data();
    }
    block_events events;
    events.events.reserve(changes.size());
    instance.plugin->start_processing(instance.plugin);
    size_t next = 0;
    for (size_t at = 0; at < frames; at += block) {
        const uint32_t n = static_cast<uint32_t>(std::min<size_t>(block, frames - at));
        for (uint32_t c = 0; c < channels; ++c)
            for (uint32_t i = 0; i < n; ++i)
                in[c][i] = input[(at + i) * channels + c];
        events.events.clear();
        // A change belongs to the block holding its frame. With blocks of 256, frame 255 goes out
        // in the first block at offset 255 and frame 257 in the second at offset 1. Changes at or
        // past the signal's end are not sent.
        for (; next < changes.size() && changes[next].frame < at + n; ++next) {
            clap_event_param_value_t event{};
            event.header = {sizeof event, static_cast<uint32_t>(changes[next].frame - at), CLAP_CORE_EVENT_SPACE_ID,
                            CLAP_EVENT_PARAM_VALUE, 0};
            event.param_id = changes[next].id;
            // In CLAP -1 is the wildcard: the value is meant for the whole plug-in, not for one
            // note, port, channel or key.
            event.note_id = -1;
            event.port_index = -1;
            event.channel = -1;
            event.key = -1;
            event.value = changes[next].value;
            events.events.push_back(event);
        }
        clap_process_block(instance, in_ptr, out_ptr, n, events, transport, static_cast<int64_t>(at));
        for (uint32_t c = 0; c < channels; ++c)
            for (uint32_t i = 0; i < n; ++i)
                output[(at + i) * channels + c] = out[c][i];
    }
    instance.plugin->stop_processing(instance.plugin);
    return output;
}
