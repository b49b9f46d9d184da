/* Shared inside the stand-in host library: error text and the driver lookup
 * behind the configuration query. */
#ifndef ZOT_HOST_INTERNAL_H
#define ZOT_HOST_INTERNAL_H

#include "zot_host.h"

/* A voice: interleaved source data that the mixer reads in place. */
struct zot_voice {
    zot_driver *driver;
    const void *data;
    int32_t format;    /* ZOT_PCM16 or ZOT_FLOAT32 */
    int32_t channels;  /* 1 or 2 */
    int64_t frames;
    int64_t position;  /* next frame to play */
    int32_t volume;    /* Q16 */
    sample_state *filter_sample;  /* null when the voice is not filtered */
    zot_voice *next;
};

/* Formats the text ZOT_error returns and returns `status`. */
int32_t host_fail(int32_t status, const char *format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 2, 3)))
#endif
    ;

/* The open driver behind a handle a filter passed back, or null. */
zot_driver *host_driver_from_handle(uintptr_t handle);

/* The output rate of an open driver. */
int32_t host_driver_rate(const zot_driver *driver);

#endif
