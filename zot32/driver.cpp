/* Output drivers and their voices: routing voices through a filter module,
 * rendering a block, and converting the build buffer to output frames. Every
 * handle an application passes in is looked up among the open drivers and
 * voices before anything is read, so a null, stale or foreign one is refused. */
#include <cmath>
#include <cstring>

#include "host_internal.h"
#include "sample_convert.h"

namespace {

/* A driver's filter: the module's entries and its per-driver state. */
struct filter_link {
    zot_module *module;
    // Non-null exactly while the driver has a filter, which is what the rest of the code tests.
    // All the entries below are then filled in.
    driver_state *state;
    FLT_SHUTDOWN shutdown;
    FLT_ERROR error;
    FLT_CLOSE_DRIVER close_driver;
    FLT_PREMIX_PROCESS premix;
    FLT_POSTMIX_PROCESS postmix;
    FLTSMP_OPEN_SAMPLE open_sample;
    FLTSMP_CLOSE_SAMPLE close_sample;
    FLTSMP_SAMPLE_PROCESS process;
    FLTSMP_SAMPLE_ATTRIBUTE attribute;
    FLTSMP_SET_SAMPLE_PREFERENCE set_preference;
};

}  // namespace

// Allocated zeroed by host_alloc, so a new driver starts with no voices and no filter. It owns its
// build buffer and its voices, and ZOT_close_driver releases both.
struct driver_record {
    uintptr_t handle;  /* what the application holds, as a zot_driver pointer */
    int32_t rate;
    int32_t channels;
    int32_t max_block_frames;
    // Holds max_block_frames times channels values: 512 stereo frames take 1024.
    int32_t *build;
    voice_record *voices;
    filter_link filter;
    driver_record *next;
};

namespace {

// Linked through next, newest first. A handle counts as valid only if it is found from here.
driver_record *open_drivers = nullptr;

// The handle is compared and never dereferenced, so a stale value is simply not found.
driver_record *driver_of(uintptr_t handle)
{
    if (handle == 0)
        return nullptr;
    for (driver_record *d = open_drivers; d != nullptr; d = d->next)
        if (d->handle == handle)
            return d;
    return nullptr;
}

driver_record *driver_of(const zot_driver *driver)
{
    return driver_of(reinterpret_cast<uintptr_t>(driver));
}

voice_record *voice_of(const zot_voice *voice)
{
    return host_voice_record(reinterpret_cast<uintptr_t>(voice));
}

// Needs the driver's filter still open. Clearing the pointer makes a second call do nothing.
void close_voice_filter(voice_record *voice)
{
    if (voice->filter_sample != nullptr) {
        voice->driver->filter.close_sample(voice->filter_sample);
        voice->filter_sample = nullptr;
    }
}

// The filter closes its side while the voice is still linked, so the handle it was given can still
// be looked up during that call. The voice leaves the list before its memory is freed.
void close_voice(voice_record *voice)
{
    close_voice_filter(voice);
    host_unlink(&voice->driver->voices, voice);
    host_free(voice);
}

/* Renders one voice into the build buffer, through its filter when it has
 * one. The filter renders at most its scratch area per call, so it is called
 * until the span is full or the voice has nothing more. */
int64_t render_voice(driver_record *driver, voice_record *voice, int32_t frames)
{
    // The stereo flag describes the driver's output; the voice's own channel count plays no part
    // here.
    const uint32_t flags = driver->channels == 2 ? ZOT_FLAG_STEREO : 0;
    // Each voice starts at the front of the same buffer, which is why ZOT_render clears it once
    // before the first voice and not between voices. The mixer or filter moves the cursor past
    // what it has written.
    int32_t *cursor = driver->build;
    int32_t *const end = driver->build + static_cast<ptrdiff_t>(frames) * driver->channels;
    const intptr_t self = static_cast<intptr_t>(voice->handle);
    if (voice->filter_sample == nullptr) {
        ZOT_mixer_ops()->mix(self, 0, 0, &cursor, end, 0, 0, 0, 0, 0, flags, PUV_MMX_available());
    } else {
        while (cursor < end) {
            int32_t *const before = cursor;
            driver->filter.process(voice->filter_sample, self, 0, 0, &cursor, end, 0, 0, 0, 0, 0, 0,
                                   ZOT_mixer_ops(), flags);
            // A call that writes nothing means the voice has run out. Without this exit, a voice
            // shorter than the block would keep the loop going for ever.
            if (cursor == before)
                break;
        }
    }
    // The cursor counts values, the result frames: 256 values written for a stereo driver are 128
    // frames.
    return (cursor - driver->build) / driver->channels;
}

/* The filtered voice behind a handle and the token of its attribute or
 * preference row, by name; the status says why when there is none. */
int32_t voice_value_token(const char *function, const zot_voice *handle, const char *name, int32_t kind,
                          voice_record **voice, int32_t *token)
{
    *voice = voice_of(handle);
    // On a bad handle *voice is left null, so callers must look at the status before they use it.
    if (*voice == nullptr)
        return host_bad_handle(function, "voice", handle);
    if ((*voice)->filter_sample == nullptr)
        return host_fail(ZOT_ERR_ARGUMENT, "%s: the voice is not filtered", function);
    // Tokens have a meaning only within one module, so the name is looked up in the tables of the
    // module that filters this voice.
    return ZOT_find_value(ZOT_module_provider((*voice)->driver->filter.module), ZOT_SAMPLE_INTERFACE, name,
                          kind, token, nullptr);
}

/* The filter's text for its last failure, for the host's own message. */
const char *filter_reason(const filter_link &filter)
{
    const char *message = filter.error();
    return message != nullptr ? message : "no reason given";
}

/* One loop per output format, over a local copy of the build pointer, so
 * that the compiler can vectorise each. */
void convert_build(const driver_record *driver, void *out, int32_t out_format, int32_t frames)
{
    // Widened before the multiplication, so that frames times channels is not computed in 32 bits.
    const ptrdiff_t count = static_cast<ptrdiff_t>(frames) * driver->channels;
    const int32_t *const build = driver->build;
    if (out_format == ZOT_OUT_PCM16) {
        int16_t *const samples = static_cast<int16_t *>(out);
        for (ptrdiff_t i = 0; i < count; ++i)
            samples[i] = pcm16_from_build(build[i]);
    } else if (out_format == ZOT_OUT_PCM24_IN_32) {
        int32_t *const samples = static_cast<int32_t *>(out);
        for (ptrdiff_t i = 0; i < count; ++i)
            samples[i] = pcm24_in_32_from_build(build[i]);
    } else {
        // ZOT_render admits three formats only, so what is left here is ZOT_OUT_FLOAT32.
        float *const samples = static_cast<float *>(out);
        for (ptrdiff_t i = 0; i < count; ++i)
            samples[i] = float_from_build(build[i]);
    }
}

}  // namespace

// Leaves *rate untouched when the handle is not that of an open driver.
bool host_driver_rate(uintptr_t handle, int32_t *rate)
{
    const driver_record *driver = driver_of(handle);
    if (driver == nullptr)
        return false;
    *rate = driver->rate;
    return true;
}

// Searches the voices of all open drivers, so the cost grows with their total number. The record
// stays valid until the voice or its driver is closed.
voice_record *host_voice_record(uintptr_t handle)
{
    if (handle == 0)
        return nullptr;
    for (driver_record *driver = open_drivers; driver != nullptr; driver = driver->next)
        for (voice_record *v = driver->voices; v != nullptr; v = v->next)
            if (v->handle == handle)
                return v;
    return nullptr;
}

// Each comparison adds 0 or 1, giving the number of open drivers whose filter comes from this
// module.
int32_t host_drivers_using(const zot_module *module)
{
    int32_t users = 0;
    for (const driver_record *driver = open_drivers; driver != nullptr; driver = driver->next)
        users += driver->filter.state != nullptr && driver->filter.module == module;
    return users;
}

extern "C" zot_driver *ZOT_CALL ZOT_open_driver(int32_t rate, int32_t channels,
                                                int32_t max_block_frames)
{
    if (rate <= 0 || (channels != 1 && channels != 2) || max_block_frames <= 0) {
        host_fail(ZOT_ERR_ARGUMENT, "a driver needs a positive rate, 1 or 2 channels and a positive block");
        return nullptr;
    }
    auto *driver = static_cast<driver_record *>(host_alloc(sizeof(driver_record)));
    int32_t *build = nullptr;
    if (driver != nullptr)
        build = static_cast<int32_t *>(host_alloc(static_cast<size_t>(max_block_frames) *
                                                  static_cast<size_t>(channels) * sizeof(int32_t)));
    // When the first allocation fails the second is not tried, so build is null in either case and
    // only the driver may need freeing. host_free accepts null.
    if (driver == nullptr || build == nullptr) {
        host_free(driver);
        host_fail(ZOT_ERR_MEMORY, "out of memory opening a driver of %d frames", max_block_frames);
        return nullptr;
    }
    driver->handle = host_new_handle();
    driver->rate = rate;
    driver->channels = channels;
    driver->max_block_frames = max_block_frames;
    driver->build = build;
    // Linked in only once the fields are set and nothing can fail any more.
    driver->next = open_drivers;
    open_drivers = driver;
    // The result is a handle in the shape of a pointer; the application must not read through it.
    return reinterpret_cast<zot_driver *>(driver->handle);
}

extern "C" uintptr_t ZOT_CALL ZOT_driver_handle(const zot_driver *handle)
{
    const driver_record *driver = driver_of(handle);
    if (driver == nullptr) {
        host_bad_handle("ZOT_driver_handle", "driver", handle);
        return 0;
    }
    return driver->handle;
}

extern "C" int32_t ZOT_CALL ZOT_driver_use_filter(zot_driver *handle, zot_module *module)
{
    driver_record *driver = driver_of(handle);
    if (driver == nullptr)
        return host_bad_handle("ZOT_driver_use_filter", "driver", handle);
    // Checked before ZOT_module_provider is given the module.
    if (!host_module_live(module))
        return host_bad_handle("ZOT_driver_use_filter", "module", module);
    // A driver keeps its filter until it is closed. Replacing the link here would lose the old
    // state and the samples that voices have opened in it.
    if (driver->filter.state != nullptr)
        return host_fail(ZOT_ERR_ARGUMENT, "ZOT_driver_use_filter: the driver already has a filter");

    const uintptr_t provider = ZOT_module_provider(module);
    // The link is built in a local and copied to the driver only after everything succeeded, so a
    // failure leaves the driver unfiltered and free to try again.
    filter_link link{};
    FLT_STARTUP startup = nullptr;
    FLT_OPEN_DRIVER open_driver = nullptr;
    // Stops at the first entry the module lacks. Nothing in the module has been started by then,
    // so there is nothing to undo.
    const bool complete =
        ZOT_find_entry(provider, ZOT_FILTER_INTERFACE, "FLT_startup", &startup) &&
        ZOT_find_entry(provider, ZOT_FILTER_INTERFACE, "FLT_shutdown", &link.shutdown) &&
        ZOT_find_entry(provider, ZOT_FILTER_INTERFACE, "FLT_error", &link.error) &&
        ZOT_find_entry(provider, ZOT_FILTER_INTERFACE, "FLT_open_driver", &open_driver) &&
        ZOT_find_entry(provider, ZOT_FILTER_INTERFACE, "FLT_close_driver", &link.close_driver) &&
        ZOT_find_entry(provider, ZOT_FILTER_INTERFACE, "FLT_premix_process", &link.premix) &&
        ZOT_find_entry(provider, ZOT_FILTER_INTERFACE, "FLT_postmix_process", &link.postmix) &&
        ZOT_find_entry(provider, ZOT_SAMPLE_INTERFACE, "FLTSMP_open_sample", &link.open_sample) &&
        ZOT_find_entry(provider, ZOT_SAMPLE_INTERFACE, "FLTSMP_close_sample", &link.close_sample) &&
        ZOT_find_entry(provider, ZOT_SAMPLE_INTERFACE, "FLTSMP_sample_process", &link.process) &&
        ZOT_find_entry(provider, ZOT_SAMPLE_INTERFACE, "FLTSMP_sample_attribute", &link.attribute) &&
        ZOT_find_entry(provider, ZOT_SAMPLE_INTERFACE, "FLTSMP_set_sample_preference", &link.set_preference);
    if (!complete)
        return ZOT_ERR_NOT_FOUND;

    startup();
    link.module = module;
    // The filter receives the handle, not the record. The driver is already in the open list, so
    // host_driver_rate can answer for that handle during this call.
    link.state = open_driver(driver->handle, 0, 0);
    if (link.state == nullptr) {
        // The reason is asked for before the shutdown that balances the startup call above.
        const char *message = filter_reason(link);
        link.shutdown();
        return host_fail(ZOT_ERR_FILTER, "the filter could not open a driver: %s", message);
    }
    driver->filter = link;
    return ZOT_OK;
}

extern "C" int32_t ZOT_CALL ZOT_close_driver(zot_driver *handle)
{
    if (handle == nullptr)
        return ZOT_OK;
    driver_record *driver = driver_of(handle);
    if (driver == nullptr)
        return host_bad_handle("ZOT_close_driver", "driver", handle);
    // close_voice unlinks the voice it is given, so the list head moves on by itself until the
    // list is empty. Voices go first because their filter samples were opened from the filter
    // state closed below.
    while (driver->voices != nullptr)
        close_voice(driver->voices);
    if (driver->filter.state != nullptr) {
        driver->filter.close_driver(driver->filter.state);
        driver->filter.shutdown();
    }
    // Unlinked only now, so the driver's handle still resolves while the filter closes its part.
    host_unlink(&open_drivers, driver);
    host_free(driver->build);
    host_free(driver);
    return ZOT_OK;
}

extern "C" zot_voice *ZOT_CALL ZOT_open_voice(zot_driver *handle, const void *data, int32_t format,
                                              int32_t channels, int64_t frames, int32_t volume)
{
    driver_record *driver = driver_of(handle);
    if (driver == nullptr) {
        host_bad_handle("ZOT_open_voice", "driver", handle);
        return nullptr;
    }
    // Null data is accepted with 0 frames: such a voice is silent until ZOT_voice_set_source gives
    // it something to play.
    if ((data == nullptr && frames > 0) || frames < 0 || (format != ZOT_PCM16 && format != ZOT_FLOAT32) ||
        (channels != 1 && channels != 2)) {
        host_fail(ZOT_ERR_ARGUMENT,
                  "ZOT_open_voice: a voice needs PCM16 or FLOAT32 data for its frames and 1 or 2 channels");
        return nullptr;
    }
    auto *voice = static_cast<voice_record *>(host_alloc(sizeof(voice_record)));
    if (voice == nullptr) {
        host_fail(ZOT_ERR_MEMORY, "out of memory opening a voice");
        return nullptr;
    }
    voice->handle = host_new_handle();
    voice->driver = driver;
    // Only the pointer is stored. The caller must keep the samples alive until the voice is closed
    // or gets another source.
    voice->data = data;
    voice->format = format;
    voice->channels = channels;
    voice->frames = frames;
    voice->volume = volume;
    // Added at the head, so the newest voice is rendered first. Its position is 0 from the zeroed
    // allocation.
    voice->next = driver->voices;
    driver->voices = voice;
    return reinterpret_cast<zot_voice *>(voice->handle);
}

/* Refused like ZOT_open_voice refuses: a null source with frames, or a
 * negative count. The voice keeps its old source then. */
extern "C" int32_t ZOT_CALL ZOT_voice_set_source(zot_voice *handle, const void *data, int64_t frames)
{
    voice_record *voice = voice_of(handle);
    if (voice == nullptr)
        return host_bad_handle("ZOT_voice_set_source", "voice", handle);
    if (frames < 0 || (data == nullptr && frames > 0))
        return host_fail(ZOT_ERR_ARGUMENT, "ZOT_voice_set_source: %lld frames need source data",
                         static_cast<long long>(frames));
    // Format, channel count and volume stay as they were at opening, so the new data must have the
    // same layout. Playback restarts at its first frame.
    voice->data = data;
    voice->frames = frames;
    voice->position = 0;
    return ZOT_OK;
}

extern "C" int64_t ZOT_CALL ZOT_voice_remaining(const zot_voice *handle)
{
    const voice_record *voice = voice_of(handle);
    if (voice == nullptr) {
        host_bad_handle("ZOT_voice_remaining", "voice", handle);
        return -1;
    }
    // A voice that has played to its end gives 0, which keeps it apart from the -1 for a bad
    // handle.
    return voice->frames - voice->position;
}

extern "C" int32_t ZOT_CALL ZOT_voice_use_filter(zot_voice *handle)
{
    voice_record *voice = voice_of(handle);
    if (voice == nullptr)
        return host_bad_handle("ZOT_voice_use_filter", "voice", handle);
    const filter_link &filter = voice->driver->filter;
    if (filter.state == nullptr)
        return host_fail(ZOT_ERR_ARGUMENT, "ZOT_voice_use_filter: the voice's driver has no filter");
    // A repeated call keeps the sample already open; opening another would lose the first one.
    if (voice->filter_sample != nullptr)
        return ZOT_OK;
    // A failure leaves this pointer null, so the voice goes on playing through the plain mixer
    // path.
    voice->filter_sample = filter.open_sample(filter.state, voice->handle);
    if (voice->filter_sample == nullptr)
        return host_fail(ZOT_ERR_FILTER, "the filter could not open the voice: %s", filter_reason(filter));
    return ZOT_OK;
}

extern "C" int32_t ZOT_CALL ZOT_voice_set_preference(zot_voice *handle, const char *name, float value,
                                                     float *stored)
{
    voice_record *voice = nullptr;
    int32_t token = 0;
    const int32_t status =
        voice_value_token("ZOT_voice_set_preference", handle, name, ZOT_ENTRY_PREFERENCE, &voice, &token);
    if (status != ZOT_OK)
        return status;
    voice->driver->filter.set_preference(voice->filter_sample, token, &value);
    // Reads back the attribute of the same name, which shows what the filter made of the value. If
    // the module has no such attribute, the call returns that error although the preference has
    // already been passed on.
    return stored != nullptr ? ZOT_voice_attribute(handle, name, stored) : ZOT_OK;
}

extern "C" int32_t ZOT_CALL ZOT_voice_attribute(zot_voice *handle, const char *name, float *value)
{
    voice_record *voice = nullptr;
    int32_t token = 0;
    const int32_t status =
        voice_value_token("ZOT_voice_attribute", handle, name, ZOT_ENTRY_ATTRIBUTE, &voice, &token);
    if (status != ZOT_OK)
        return status;
    const int32_t bits = voice->driver->filter.attribute(voice->filter_sample, token);
    // The filter returns the bit pattern of a float in an integer, so the bytes are copied and not
    // converted: 1.0 arrives as 1065353216, and a cast would yield that number as the value.
    if (value != nullptr)
        std::memcpy(value, &bits, sizeof *value);
    return ZOT_OK;
}

extern "C" int32_t ZOT_CALL ZOT_close_voice(zot_voice *handle)
{
    if (handle == nullptr)
        return ZOT_OK;
    voice_record *voice = voice_of(handle);
    if (voice == nullptr)
        return host_bad_handle("ZOT_close_voice", "voice", handle);
    close_voice(voice);
    return ZOT_OK;
}

extern "C" int32_t ZOT_CALL ZOT_render(zot_driver *handle, void *out, int32_t out_format, int32_t frames)
{
    driver_record *driver = driver_of(handle);
    if (driver == nullptr) {
        host_bad_handle("ZOT_render", "driver", handle);
        return -1;
    }
    // The upper limit keeps the voices inside the build buffer, which was sized when the driver
    // was opened. Zero frames are allowed, even with a null output.
    if (frames < 0 || frames > driver->max_block_frames || (out == nullptr && frames > 0) ||
        (out_format != ZOT_OUT_PCM16 && out_format != ZOT_OUT_PCM24_IN_32 && out_format != ZOT_OUT_FLOAT32)) {
        host_fail(ZOT_ERR_ARGUMENT, "ZOT_render: bad render arguments");
        return -1;
    }
    // Clears only the part this block uses; values beyond it stay from earlier, longer blocks.
    std::memset(driver->build, 0, static_cast<size_t>(frames) * static_cast<size_t>(driver->channels) * sizeof(int32_t));
    // The filter's premix and postmix calls enclose all the voices of a block, filtered or not,
    // and happen even when there are none.
    if (driver->filter.state != nullptr)
        driver->filter.premix(driver->filter.state);
    int64_t played = 0;
    for (voice_record *voice = driver->voices; voice != nullptr; voice = voice->next) {
        const int64_t frames_played = render_voice(driver, voice, frames);
        // The result is the longest span any voice filled: voices that gave 512 and 100 frames
        // return 512. A 0 tells the caller that no voice had anything left.
        played = frames_played > played ? frames_played : played;
    }
    if (driver->filter.state != nullptr)
        driver->filter.postmix(driver->filter.state);
    // Converts the whole block, so frames that no voice reached are written out too and not left
    // as the caller had them.
    convert_build(driver, out, out_format, frames);
    return static_cast<int32_t>(played);
}

// Gives the mix of the last render before its conversion. The next render overwrites it, and
// closing the driver frees it.
extern "C" const int32_t *ZOT_CALL ZOT_build_buffer(const zot_driver *handle)
{
    const driver_record *driver = driver_of(handle);
    if (driver == nullptr) {
        host_bad_handle("ZOT_build_buffer", "driver", handle);
        return nullptr;
    }
    return driver->build;
}
