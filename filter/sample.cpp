/* Per-voice filter state: open, the three preferences with their defaults and
 * limits, close. */
#include <cstring>

#include "filter_entries.h"
#include "filter_record.h"

namespace {

constexpr int32_t UNKNOWN_TOKEN = -1;
constexpr uint32_t FLOAT_SIGN_BIT = 0x80000000u;
constexpr uint32_t FLOAT_QUIET_BIT = 0x00400000u;
constexpr uint32_t FLOAT_INFINITY_BITS = 0x7F800000u;

/* Preferences move as bit patterns only: a float that passes through a
 * floating-point register may be changed by the mode in force (a denormal
 * read as zero), so every store, read-back and comparison here works on the
 * 32 bits. */
uint32_t bits_at(const float *field)
{
    uint32_t bits;
    std::memcpy(&bits, field, sizeof bits);
    return bits;
}

void store_bits(float *field, uint32_t bits)
{
    std::memcpy(field, &bits, sizeof bits);
}

bool is_nan(uint32_t bits)
{
    return (bits & ~FLOAT_SIGN_BIT) > FLOAT_INFINITY_BITS;
}

/* A number that orders as the float does, for bits that are no NaN: both
 * zeros give 0, and a negative float the negative of its magnitude. */
int64_t order_of(uint32_t bits)
{
    const int64_t magnitude = static_cast<int64_t>(bits & ~FLOAT_SIGN_BIT);
    return (bits & FLOAT_SIGN_BIT) != 0 ? -magnitude : magnitude;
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
    sample_state *sample = new_record<sample_state>();
    if (sample == nullptr)
        return nullptr;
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
    return field != nullptr ? static_cast<int32_t>(bits_at(field)) : UNKNOWN_TOKEN;
}

/* Out-of-range values are clamped, never refused. Both tests are the ordered
 * comparisons of the floats, so a NaN passes neither and is stored (a
 * signalling one in its quiet form); the upper test comes first, which
 * decides when the frequency's upper limit lies below 1.0. The frequency's
 * limit is read from the driver at every set, not from the voice's copy of
 * the rate (which only the carrier step uses): half of an output rate that is
 * a whole number is exact in every rounding mode and never a denormal. */
extern "C" int32_t ZOT_CALL FLTSMP_set_sample_preference(sample_state *sample, int32_t token,
                                                         const float *value)
{
    float *field = preference_field(sample, token);
    if (field == nullptr || value == nullptr)
        return UNKNOWN_TOKEN;

    const uint32_t previous = bits_at(field);
    uint32_t wanted = bits_at(value);
    const float upper_value = token == TOKEN_FREQ ? sample->driver->output_rate * 0.5f : 1.0f;
    const float lower_value = token == TOKEN_FREQ ? 1.0f : 0.0f;
    const uint32_t upper = bits_at(&upper_value);
    const uint32_t lower = bits_at(&lower_value);

    if (is_nan(wanted))
        wanted |= FLOAT_QUIET_BIT;
    else if (order_of(wanted) > order_of(upper))
        wanted = upper;
    else if (order_of(wanted) < order_of(lower))
        wanted = lower;
    store_bits(field, wanted);
    return static_cast<int32_t>(previous);
}

extern "C" int32_t ZOT_CALL FLTSMP_close_sample(sample_state *sample)
{
    PUV_mem_free_lock(sample);
    return 0;
}
