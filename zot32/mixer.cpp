/* The host's mixer: its mix operation adds a voice's next frames, at the
 * voice's volume, into a buffer of build-scale values. */
#include "host_internal.h"
#include "sample_convert.h"

namespace {

/* A voice's fields as the mix loop reads them: copied out of the record so
 * that the stores into the destination cannot be taken to change them. */
struct source_view {
    const void *data;
    int32_t format;
    int32_t channels;
    int32_t volume;
};

int32_t to_build_scale(const source_view &source, int64_t index)
{
    if (source.format == ZOT_PCM16)
        return static_cast<const int16_t *>(source.data)[index] * 256;
    return build_from_float(static_cast<const float *>(source.data)[index]);
}

int32_t at_volume(int32_t value, int32_t volume)
{
    if (volume == ZOT_VOLUME_UNITY)
        return value;
    const int64_t scaled = (static_cast<int64_t>(value) * volume) / ZOT_VOLUME_UNITY;
    return static_cast<int32_t>(scaled);
}

void add_to(int32_t *dest, int32_t value)
{
    *dest = static_cast<int32_t>(static_cast<uint32_t>(*dest) + static_cast<uint32_t>(value));
}

/* source_1 is the voice; the other host values are unused. A mono source
 * feeds both channels of a stereo block; a stereo source is averaged into
 * mono. A source_1 that is no open voice renders nothing. */
int32_t ZOT_CALL mix_voice(intptr_t source_1, intptr_t, intptr_t, int32_t **dest, int32_t *dest_end,
                           intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, uint32_t flags,
                           int32_t)
{
    voice_record *voice = host_voice_record(static_cast<uintptr_t>(source_1));
    if (voice == nullptr || dest == nullptr || *dest == nullptr) {
        host_bad_handle("the mix operation", "voice", reinterpret_cast<const void *>(source_1));
        return 0;
    }
    const int32_t out_channels = (flags & ZOT_FLAG_STEREO) ? 2 : 1;
    const ptrdiff_t room = dest_end > *dest ? dest_end - *dest : 0;
    int64_t frames = static_cast<int64_t>(room / out_channels);
    if (frames > voice->frames - voice->position)
        frames = voice->frames - voice->position;

    const source_view source = {voice->data, voice->format, voice->channels, voice->volume};
    int32_t *out = *dest;
    if (source.format == ZOT_PCM16 && source.volume == ZOT_VOLUME_UNITY && source.channels == out_channels) {
        /* The common case in one loop the compiler can vectorise. */
        const int16_t *in = static_cast<const int16_t *>(source.data) + voice->position * source.channels;
        const int64_t count = frames * out_channels;
        for (int64_t i = 0; i < count; ++i)
            add_to(&out[i], in[i] * 256);
        out += count;
    } else {
        for (int64_t f = 0; f < frames; ++f) {
            const int64_t at = (voice->position + f) * source.channels;
            const int32_t first = at_volume(to_build_scale(source, at), source.volume);
            const int32_t second =
                source.channels == 2 ? at_volume(to_build_scale(source, at + 1), source.volume) : first;
            if (out_channels == 2) {
                add_to(out++, first);
                add_to(out++, second);
            } else {
                const int64_t mono = source.channels == 2
                                         ? (static_cast<int64_t>(first) + second) / 2
                                         : first;
                add_to(out++, static_cast<int32_t>(mono));
            }
        }
    }
    voice->position += frames;
    *dest = out;
    return static_cast<int32_t>(frames);
}

void ZOT_CALL no_host_operation(void)
{
}

const mixer_ops host_mixer = {no_host_operation, mix_voice};

}  // namespace

extern "C" const mixer_ops *ZOT_CALL ZOT_mixer_ops(void)
{
    return &host_mixer;
}
