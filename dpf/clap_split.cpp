/* The CLAP module's entry: DPF's CLAP plug-in, with its process call split at
 * every parameter event's sample and given the transport's position. DPF
 * applies all of a block's events before it runs the block, and takes the
 * host's steady sample counter for the position; this entry hands DPF one
 * piece per event time instead, each with only that time's events, and the
 * song position in frames where the steady counter was. */
#include <clap/entry.h>
#include <clap/plugin-factory.h>

#include <cmath>
#include <cstring>
#include <new>

extern "C" const clap_plugin_entry_t ringmod_dpf_clap_entry;

namespace {

constexpr uint32_t MAX_CHANNELS = 2;

/* The plug-in the host holds: DPF's callbacks, with DPF's own instance data,
 * so that DPF's extensions work on it unchanged; process, activate and
 * destroy are this file's. */
struct split_plugin {
    clap_plugin_t plugin;
    const clap_plugin_t *inner;
    double rate;
};

/* The events of one time, seen as a list of their own. */
struct event_window {
    const clap_input_events_t *all;
    uint32_t first;
    uint32_t count;
};

uint32_t window_size(const clap_input_events_t *list)
{
    return static_cast<const event_window *>(list->ctx)->count;
}

const clap_event_header_t *window_get(const clap_input_events_t *list, uint32_t index)
{
    const auto *window = static_cast<const event_window *>(list->ctx);
    if (index >= window->count)
        return nullptr;
    return window->all->get(window->all, window->first + index);
}

const split_plugin *outer(const clap_plugin_t *plugin)
{
    return reinterpret_cast<const split_plugin *>(plugin);
}

bool split_activate(const clap_plugin_t *plugin, double rate, uint32_t min_frames, uint32_t max_frames)
{
    split_plugin *self = const_cast<split_plugin *>(outer(plugin));
    self->rate = rate;
    return self->inner->activate(plugin, rate, min_frames, max_frames);
}

void split_destroy(const clap_plugin_t *plugin)
{
    const split_plugin *self = outer(plugin);
    self->inner->destroy(self->inner);
    delete self;
}

/* Events are sorted by time; one beyond the block counts at its end. */
uint32_t event_time(const clap_input_events_t *events, uint32_t index, uint32_t frames)
{
    const clap_event_header_t *event = events->get(events, index);
    return event->time < frames ? event->time : frames;
}

/* The transport's frame at the block's start, when it rolls on a seconds
 * timeline at or after 0; otherwise the block is run as on a stopped
 * transport. */
bool rolling_frame(const clap_process_t *process, double rate, int64_t *frame)
{
    const clap_event_transport_t *transport = process->transport;
    if (transport == nullptr || (transport->flags & CLAP_TRANSPORT_IS_PLAYING) == 0 ||
        (transport->flags & CLAP_TRANSPORT_IS_WITHIN_PRE_ROLL) != 0 ||
        (transport->flags & CLAP_TRANSPORT_HAS_SECONDS_TIMELINE) == 0 || transport->song_pos_seconds < 0)
        return false;
    const double seconds = static_cast<double>(transport->song_pos_seconds) / static_cast<double>(CLAP_SECTIME_FACTOR);
    *frame = std::llround(seconds * rate);
    return true;
}

clap_process_status split_process(const clap_plugin_t *plugin, const clap_process_t *process)
{
    const split_plugin *self = outer(plugin);
    const uint32_t frames = process->frames_count;
    const clap_input_events_t *events = process->in_events;
    const uint32_t event_count = events != nullptr ? events->size(events) : 0;

    int64_t frame = 0;
    const bool rolling = rolling_frame(process, self->rate, &frame);
    clap_event_transport_t transport{};
    if (rolling)
        transport = *process->transport;

    clap_audio_buffer_t inputs[1], outputs[1];
    float *input_channels[MAX_CHANNELS], *output_channels[MAX_CHANNELS];
    const bool audio_fits = process->audio_inputs_count <= 1 && process->audio_outputs_count <= 1 &&
                            (process->audio_inputs_count == 0 || process->audio_inputs[0].channel_count <= MAX_CHANNELS) &&
                            (process->audio_outputs_count == 0 || process->audio_outputs[0].channel_count <= MAX_CHANNELS);
    if (!audio_fits)
        return CLAP_PROCESS_ERROR;

    event_window window{events, 0, 0};
    const clap_input_events_t window_list{&window, window_size, window_get};
    clap_process_t piece = *process;
    piece.in_events = &window_list;
    piece.transport = rolling ? &transport : nullptr;
    piece.audio_inputs = process->audio_inputs_count != 0 ? inputs : nullptr;
    piece.audio_outputs = process->audio_outputs_count != 0 ? outputs : nullptr;

    uint32_t next = 0;
    uint32_t at = 0;
    do {
        /* The events at this time, then the frames up to the next event's. */
        window.first = next;
        while (next < event_count && event_time(events, next, frames) <= at)
            ++next;
        window.count = next - window.first;
        const uint32_t end = next < event_count ? event_time(events, next, frames) : frames;

        for (uint32_t p = 0; p < process->audio_inputs_count; ++p) {
            inputs[p] = process->audio_inputs[p];
            for (uint32_t c = 0; c < inputs[p].channel_count; ++c)
                input_channels[c] = process->audio_inputs[p].data32[c] + at;
            inputs[p].data32 = input_channels;
        }
        for (uint32_t p = 0; p < process->audio_outputs_count; ++p) {
            outputs[p] = process->audio_outputs[p];
            for (uint32_t c = 0; c < outputs[p].channel_count; ++c)
                output_channels[c] = process->audio_outputs[p].data32[c] + at;
            outputs[p].data32 = output_channels;
        }
        piece.frames_count = end - at;
        /* DPF reads the position from the steady counter. */
        piece.steady_time = rolling ? frame + at : -1;
        const clap_process_status status = self->inner->process(plugin, &piece);
        if (status == CLAP_PROCESS_ERROR)
            return status;
        at = end;
    } while (at < frames || next < event_count);
    return CLAP_PROCESS_CONTINUE;
}

const clap_plugin_t *create_plugin(const clap_plugin_factory_t *factory, const clap_host_t *host,
                                   const char *plugin_id)
{
    const auto *inner_factory = static_cast<const clap_plugin_factory_t *>(
        ringmod_dpf_clap_entry.get_factory(CLAP_PLUGIN_FACTORY_ID));
    (void)factory;
    const clap_plugin_t *inner = inner_factory->create_plugin(inner_factory, host, plugin_id);
    if (inner == nullptr)
        return nullptr;
    auto *self = new (std::nothrow) split_plugin{*inner, inner, 44100.0};
    if (self == nullptr) {
        inner->destroy(inner);
        return nullptr;
    }
    self->plugin.activate = split_activate;
    self->plugin.destroy = split_destroy;
    self->plugin.process = split_process;
    return &self->plugin;
}

uint32_t plugin_count(const clap_plugin_factory_t *)
{
    return 1;
}

const clap_plugin_descriptor_t *plugin_descriptor(const clap_plugin_factory_t *, uint32_t index)
{
    const auto *inner_factory = static_cast<const clap_plugin_factory_t *>(
        ringmod_dpf_clap_entry.get_factory(CLAP_PLUGIN_FACTORY_ID));
    return inner_factory->get_plugin_descriptor(inner_factory, index);
}

const clap_plugin_factory_t FACTORY = {plugin_count, plugin_descriptor, create_plugin};

bool entry_init(const char *path)
{
    return ringmod_dpf_clap_entry.init(path);
}

void entry_deinit()
{
    ringmod_dpf_clap_entry.deinit();
}

const void *entry_factory(const char *id)
{
    return std::strcmp(id, CLAP_PLUGIN_FACTORY_ID) == 0 ? &FACTORY : nullptr;
}

}  // namespace

extern "C" CLAP_EXPORT const clap_plugin_entry_t clap_entry = {CLAP_VERSION, entry_init, entry_deinit, entry_factory};
