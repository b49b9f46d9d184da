/* The filter's records and entries inside the module: per-driver and
 * per-voice state, the shared scratch area, and the registered entries. */
#ifndef RINGMOD_FILTER_ENTRIES_H
#define RINGMOD_FILTER_ENTRIES_H

#include <cstdint>

#include "zot_module_api.h"

/* Size in bytes of the one scratch area: 128,000 values. */
constexpr uint32_t SCRATCH_BYTES = ZOT_FILTER_SCRATCH_BYTES;

/* Tokens of the per-voice preferences. */
enum : int32_t { TOKEN_FREQ = 0, TOKEN_MODE = 1, TOKEN_MIX = 2 };

/* One per open filter driver; unchanged after FLT_open_driver returns. The
 * host's second and third open arguments are part of the record as the host
 * hands them over: kept unchanged, read by nothing in the module. */
struct driver_state {
    uintptr_t host_driver;
    intptr_t open_value_2;
    intptr_t open_value_3;
    float output_rate;      /* frames per second */
};

/* One per filtered voice. The frame counter is a 64-bit integer so that the
 * carrier keeps running exactly for the voice's whole life. */
struct sample_state {
    uintptr_t host_sample;  /* the host's handle of the voice: kept, never read */
    driver_state *driver;   /* open for as long as the voice is; its output_rate
                               bounds "Ring Mod Freq" at every set */
    float freq;             /* "Ring Mod Freq", Hz */
    float mode;             /* "Ring Mod Mode": 0.0 gives both channels a sine */
    float mix;              /* "Ring Mod Mix": share of the modulated signal */
    float output_rate;      /* copy of the driver's rate, taken at open: the
                               carrier step is computed from it */
    uint64_t frame_count;   /* frames processed so far */
};

/* The scratch area every voice is rendered into, or null while no filter
 * driver is open; bytes at or past scratch_dirty_bytes are zero, and so are
 * the first scratch_cleared_bytes (at most scratch_dirty_bytes), the values
 * the last block's pass cleared as it read them. */
extern int32_t *scratch_buffer;
extern uint32_t scratch_dirty_bytes;
extern uint32_t scratch_cleared_bytes;

/* Called by the module entry at unload only: releases the scratch area if
 * one exists. A host that unloads the module has closed its drivers. */
void release_scratch_area();

extern "C" {
driver_state *ZOT_CALL FLT_open_driver(uintptr_t host_driver, intptr_t open_value_2,
                                       intptr_t open_value_3);
int32_t ZOT_CALL FLT_close_driver(driver_state *driver);
void ZOT_CALL FLT_driver_hook(driver_state *driver);

sample_state *ZOT_CALL FLTSMP_open_sample(driver_state *driver, uintptr_t host_sample);
int32_t ZOT_CALL FLTSMP_close_sample(sample_state *sample);
int32_t ZOT_CALL FLTSMP_sample_attribute(sample_state *sample, int32_t token);
int32_t ZOT_CALL FLTSMP_set_sample_preference(sample_state *sample, int32_t token, const float *value);
int32_t ZOT_CALL FLTSMP_sample_process(sample_state *sample, intptr_t source_1, intptr_t source_2,
                                       intptr_t source_3, int32_t **dest, int32_t *dest_end,
                                       intptr_t mixing_1, intptr_t mixing_2, intptr_t mixing_3,
                                       intptr_t mixing_4, intptr_t mixing_5, intptr_t host_value,
                                       const mixer_ops *ops, uint32_t flags);
}

#endif
