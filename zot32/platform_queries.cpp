/* The host's answers to a module's questions about the platform: a driver's
 * output configuration and the processor's fast mixing instructions. */
#include "host_internal.h"

namespace {
int32_t mmx_answer = 0;
int32_t mmx_queries = 0;
int32_t configuration_queries = 0;
// Zero is a rate that can be forced, so "no override" has to be a negative value.
int32_t rate_override = -1;
}  // namespace

extern "C" int32_t ZOT_CALL PUV_digital_configuration(uintptr_t host_driver, int32_t *rate,
                                                      int32_t *format, char *description)
{
    // Counted before the handle is looked up, so queries that fail or that the override answers
    // count too.
    configuration_queries += 1;
    if (rate_override >= 0) {
        if (rate != nullptr)
            *rate = rate_override;
        return 0;
    }
    int32_t driver_rate = 0;
    // Failure returns before any output is written, so the caller's variables keep their values.
    if (!host_driver_rate(host_driver, &driver_rate))
        return -1;
    if (rate != nullptr)
        *rate = driver_rate;
    if (format != nullptr)
        *format = 32;
    if (description != nullptr)
        description[0] = '\0';
    return 0;
}

extern "C" int32_t ZOT_CALL PUV_MMX_available(void)
{
    mmx_queries += 1;
    return mmx_answer;
}

extern "C" void ZOT_CALL ZOT_set_mmx_answer(int32_t answer)
{
    // Stored as given, not reduced to 0 or 1; the query count carries on.
    mmx_answer = answer;
}

extern "C" int32_t ZOT_CALL ZOT_mmx_query_count(void)
{
    return mmx_queries;
}

extern "C" void ZOT_CALL ZOT_override_configuration_rate(int32_t rate)
{
    rate_override = rate;
}

extern "C" int32_t ZOT_CALL ZOT_configuration_query_count(void)
{
    // Nothing resets this count, so compare readings taken before and after.
    return configuration_queries;
}
