/* Per-voice filter state: open, the three preferences with their defaults and
 * limits, close. */
#include <cstring>

#include "filter_entries.h"
#include "provider.h"

namespace {

constexpr int32_t UNKNOWN_TOKEN = -1;
constexpr uint32_t FLOAT_QUIET_BIT = 0x00400000u;

int32_t float_bits(float value)
{
    int32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

/* A signalling NaN is stored in its quiet form; every other value as it is. */
float quieted(float value)
{
    if (value != value) {
        uint32_t bits;
        std::memcpy(&bits, &value, sizeof bits);
        bits |= FLOAT_QUIET_BIT;
        std::memcpy(&value, &bits, sizeof value);
    }
    return value;
}

float *preference_field(sample_state *sample, int32_t token)
{
    switch (token) {
    case TOKEN_FREQ:
        return &sample->freq;
    case TOKEN_MODE:
        return &sample->mode;
    case TOKEN_MIX:
        return &sample->mix;
    default:
        return nullptr;
    }
}

}  // namespace

extern "C" sample_state *ZOT_CALL FLTSMP_open_sample(driver_state *driver, uintptr_t host_sample)
{
    if (driver == nullptr)
        return nullptr;
    auto *sample = static_cast<sample_state *>(PUV_mem_alloc_lock(sizeof(sample_state)));
    if (sample == nullptr) {
        set_error("Out of memory");
        return nullptr;
    }
    std::memset(sample, 0, sizeof *sample);
    sample->host_sample = host_sample;
    sample->driver = driver;
    sample->output_rate = driver->output_rate;
    sample->freq = 2.0f;
    sample->mode = 1.0f;
    sample->mix = 0.5f;
    sample->frame_count = 0;
    return sample;
}

extern "C" int32_t ZOT_CALL FLTSMP_sample_attribute(sample_state *sample, int32_t token)
{
    const float *field = preference_field(sample, token);
    return field != nullptr ? float_bits(*field) : UNKNOWN_TOKEN;
}

/* Out-of-range values are clamped, never refused. Both tests are ordered
 * comparisons, so a NaN passes neither and is stored; the upper test comes
 * first, which decides when the frequency's upper limit lies below 1.0. The
 * frequency's limit is read from the driver at every set. */
extern "C" int32_t ZOT_CALL FLTSMP_set_sample_preference(sample_state *sample, int32_t token,
                                                         const float *value)
{
    float *field = preference_field(sample, token);
    if (field == nullptr || value == nullptr)
        return UNKNOWN_TOKEN;

    const int32_t previous = float_bits(*field);
    const float wanted = quieted(*value);
    const float lower = token == TOKEN_FREQ ? 1.0f : 0.0f;
    const float upper = token == TOKEN_FREQ ? sample->driver->output_rate * 0.5f : 1.0f;

    if (wanted > upper)
        *field = upper;
    else if (wanted < lower)
        *field = lower;
    else
        *field = wanted;
    return previous;
}

extern "C" int32_t ZOT_CALL FLTSMP_close_sample(sample_state *sample)
{
    PUV_mem_free_lock(sample);
    return 0;
}
