/* The application side of the stand-in zot32 host library: what a host
 * application calls to load a filter module, look up its registered entries,
 * open drivers and voices, and render. Single-threaded: an application calls these one at a time. Every function
 * that takes a module, driver or voice checks it against the open ones: a
 * null, stale (closed) or foreign handle gives ZOT_ERR_ARGUMENT (or the null,
 * 0 or -1 result named below) with the reason in ZOT_error, and a close or
 * unload of null does nothing. */
#ifndef ZOT_APPLICATION_API_H
#define ZOT_APPLICATION_API_H

#include <stddef.h>
#include <stdint.h>

#include "zot_module_api.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Build-buffer scale: full scale (1.0) is 2^23, so a 24-bit source sample is
 * kept exactly (a 16-bit one is shifted left by 8) and a signed 32-bit value
 * leaves 8 bits of headroom for mixing up to 256 full-scale voices. */
#define ZOT_BUILD_FULL_SCALE 8388608

/* Unity volume of a voice (Q16 fixed point). */
#define ZOT_VOLUME_UNITY 65536

/* Status codes of the functions below. */
enum {
    ZOT_OK = 0,
    ZOT_ERR_LOAD = 1,        /* the module file could not be loaded */
    ZOT_ERR_NOT_FOUND = 2,   /* no such provider, interface or row */
    ZOT_ERR_ARGUMENT = 3,    /* a value out of range or a null that must not be */
    ZOT_ERR_MEMORY = 4,      /* the host ran out of memory */
    ZOT_ERR_FILTER = 5,      /* the filter refused: see ZOT_error for its message */
    ZOT_ERR_BUSY = 6         /* the module still serves open drivers */
};

/* The text of the last failure of any function here; never null. */
ZOT_HOST_API const char *ZOT_CALL ZOT_error(void);

/* ---- Loader ---- */

typedef struct zot_module zot_module;

/* Loads a module file by path; its attach runs with a fresh provider handle
 * set for HOQ_provider_library_handle. Null on failure (see ZOT_error). */
ZOT_HOST_API zot_module *ZOT_CALL ZOT_load_module(const char *path);

/* The provider handle the module was given at load; 0 for a module not loaded. */
ZOT_HOST_API uintptr_t ZOT_CALL ZOT_module_provider(const zot_module *module);

/* Unloads the module (its detach runs) and frees the record; null is ignored.
 * Refused with ZOT_ERR_BUSY, naming how many, while drivers routed through
 * its filter are open: close them first. A module still loaded when the
 * process exits is unloaded by the system after the host's own state, which
 * is never destroyed, so its detach may still call the host. */
ZOT_HOST_API int32_t ZOT_CALL ZOT_unload_module(zot_module *module);

/* ---- Broker ---- */

/* Finds a function row by name in a provider's interface. */
ZOT_HOST_API int32_t ZOT_CALL ZOT_find_function(uintptr_t provider, const char *interface_name,
                                                const char *name, void **function);

/* Finds an attribute (kind 1) or preference (kind 2) row by name: its token
 * and subtype. */
ZOT_HOST_API int32_t ZOT_CALL ZOT_find_value(uintptr_t provider, const char *interface_name,
                                             const char *name, int32_t kind, int32_t *token,
                                             int32_t *subtype);

/* A copy of an interface's rows as registered: up to capacity rows into rows;
 * returns the row count, or -1 when the interface is not registered. */
ZOT_HOST_API int32_t ZOT_CALL ZOT_interface_rows(uintptr_t provider, const char *interface_name,
                                                 interface_entry *rows, int32_t capacity);

/* One call a module made to the broker, as the host saw it. */
typedef struct zot_broker_call {
    int32_t registering;  /* 1 register, 0 unregister */
    uintptr_t provider;
    int32_t named;        /* whether a name was given */
    char name[64];
    int32_t count;
    int32_t rows_given;   /* whether the rows pointer was non-null */
} zot_broker_call;

/* The broker's log since the last clear: for tests and diagnostics. */
ZOT_HOST_API int32_t ZOT_CALL ZOT_broker_call_count(void);
ZOT_HOST_API const zot_broker_call *ZOT_CALL ZOT_broker_call_at(int32_t index);
ZOT_HOST_API void ZOT_CALL ZOT_broker_clear_log(void);

/* Makes the next `count` registrations answer failure (and store nothing). */
ZOT_HOST_API void ZOT_CALL ZOT_broker_refuse_registrations(int32_t count);

/* ---- Allocator ---- */

/* Blocks from PUV_mem_alloc_lock not yet freed. */
ZOT_HOST_API int32_t ZOT_CALL ZOT_mem_live_blocks(void);

/* Allocations made so far, and the size asked by the one at index (0 = first). */
ZOT_HOST_API int32_t ZOT_CALL ZOT_mem_allocation_count(void);
ZOT_HOST_API uint32_t ZOT_CALL ZOT_mem_allocation_size(int32_t index);

/* Makes the allocation `skip` calls from now (0 = the next) answer null;
 * -1 fails none. */
ZOT_HOST_API void ZOT_CALL ZOT_mem_fail_allocation(int32_t skip);

/* Frees of a block this allocator did not hand out or had freed already:
 * they are ignored, and counted here. */
ZOT_HOST_API int32_t ZOT_CALL ZOT_mem_refused_frees(void);

/* Every allocation the host library makes, the modules' blocks and the
 * host's own records (modules, drivers, build buffers, voices) alike: the
 * count so far, and the chosen failure: the allocation `skip` allocations
 * from now (0 = the next) answers null; -1 fails none. For tests that refuse
 * each allocation of a sequence in turn.
 *
 * A program that a test runs as a child (the tool) is set up through its
 * environment instead: ZOT_REFUSE_ALLOCATION=N refuses allocation N of the
 * process (0 = the first), and ZOT_ALLOCATION_REPORT=FILE appends one line
 * to FILE at exit: "allocations A refused R live_blocks B live_host_records
 * H", where R is the index refused or -1 when none was. */
ZOT_HOST_API int32_t ZOT_CALL ZOT_mem_any_allocation_count(void);
ZOT_HOST_API void ZOT_CALL ZOT_mem_fail_any_allocation(int32_t skip);

/* The host's own records not yet freed. */
ZOT_HOST_API int32_t ZOT_CALL ZOT_mem_live_host_records(void);

/* With `on`, module blocks made from now on lie between two pages the
 * process may not touch, the block's end against the second (a size that is
 * no multiple of 16 leaves up to 15 bytes between), so that a module's write
 * past either end of a block faults at once; with 0 they come from the heap
 * again. Blocks keep the form they were made in. For the fuzz target and
 * tests. Returns whether blocks are now guarded: 0 where the system has no
 * such pages (Windows). */
ZOT_HOST_API int32_t ZOT_CALL ZOT_mem_guard_blocks(int32_t on);

/* ---- Platform queries ---- */

/* What PUV_MMX_available answers, and how many times it was asked. */
ZOT_HOST_API void ZOT_CALL ZOT_set_mmx_answer(int32_t answer);
ZOT_HOST_API int32_t ZOT_CALL ZOT_mmx_query_count(void);

/* Makes PUV_digital_configuration answer `rate` for every handle, known or
 * not (for tests of rates no driver has, 0 included); a negative rate gives
 * the drivers their own answers again. */
ZOT_HOST_API void ZOT_CALL ZOT_override_configuration_rate(int32_t rate);

/* How many times PUV_digital_configuration was asked. */
ZOT_HOST_API int32_t ZOT_CALL ZOT_configuration_query_count(void);

/* ---- Drivers, voices and rendering ---- */

typedef struct zot_driver zot_driver;
typedef struct zot_voice zot_voice;

/* Source sample formats of a voice. */
enum { ZOT_PCM16 = 1, ZOT_FLOAT32 = 2 };

/* Output formats of a render: 16-bit with clipping, 24-bit left-justified
 * in 32 bits with clipping, or float (1.0 is full scale). */
enum { ZOT_OUT_PCM16 = 1, ZOT_OUT_PCM24_IN_32 = 2, ZOT_OUT_FLOAT32 = 3 };

/* Opens an output driver: its rate (Hz), 1 or 2 output channels, and the most
 * frames one render may ask for. Null on failure. */
ZOT_HOST_API zot_driver *ZOT_CALL ZOT_open_driver(int32_t rate, int32_t channels,
                                                  int32_t max_block_frames);

/* The handle a filter sees for this driver (what PUV_digital_configuration
 * takes); 0 for a driver not open. */
ZOT_HOST_API uintptr_t ZOT_CALL ZOT_driver_handle(const zot_driver *driver);

/* Routes the driver's voices through a loaded filter module: starts the
 * provider and opens its driver state. ZOT_ERR_FILTER with the filter's own
 * message when it refuses. At most one filter per driver; call before
 * ZOT_voice_use_filter. The module cannot be unloaded until the driver is
 * closed. */
ZOT_HOST_API int32_t ZOT_CALL ZOT_driver_use_filter(zot_driver *driver, zot_module *module);

/* Closes every voice, the filter's driver state, and the driver: their
 * handles are stale from then on. */
ZOT_HOST_API int32_t ZOT_CALL ZOT_close_driver(zot_driver *driver);

/* Opens a voice that plays `frames` frames of interleaved source data (1 or 2
 * channels, ZOT_PCM16 or ZOT_FLOAT32) at a Q16 volume. The host reads the data
 * in place: it must outlive the voice. A float value is taken at 2^23 to 1.0;
 * a NaN adds nothing, and a value beyond the 32-bit range is held to it. */
ZOT_HOST_API zot_voice *ZOT_CALL ZOT_open_voice(zot_driver *driver, const void *data,
                                                int32_t format, int32_t channels,
                                                int64_t frames, int32_t volume);

/* Points a voice at new source data and rewinds it (same format and channels);
 * a streaming host calls it between renders. Null data with frames, or a
 * negative count, is refused (ZOT_ERR_ARGUMENT) and the old source kept. */
ZOT_HOST_API int32_t ZOT_CALL ZOT_voice_set_source(zot_voice *voice, const void *data,
                                                   int64_t frames);

/* Frames of the voice's source not yet played; -1 for a voice not open. */
ZOT_HOST_API int64_t ZOT_CALL ZOT_voice_remaining(const zot_voice *voice);

/* Routes the voice through its driver's filter (opens its sample state). */
ZOT_HOST_API int32_t ZOT_CALL ZOT_voice_use_filter(zot_voice *voice);

/* Sets a filter preference by name and reads back what the filter stored
 * (stored may be null). */
ZOT_HOST_API int32_t ZOT_CALL ZOT_voice_set_preference(zot_voice *voice, const char *name,
                                                       float value, float *stored);

/* Reads a filter attribute of the voice by name, as the float it holds. */
ZOT_HOST_API int32_t ZOT_CALL ZOT_voice_attribute(zot_voice *voice, const char *name,
                                                  float *value);

/* Closes the voice (and its sample state). */
ZOT_HOST_API int32_t ZOT_CALL ZOT_close_voice(zot_voice *voice);

/* Renders `frames` frames (at most the driver's block): clears the build
 * buffer, mixes every voice (through the filter where it has one) and writes
 * interleaved output frames in `out_format`. Frames past the end of every
 * voice are silence. Returns the most frames any voice played, or -1 on a bad
 * argument. Allocates nothing. */
ZOT_HOST_API int32_t ZOT_CALL ZOT_render(zot_driver *driver, void *out, int32_t out_format,
                                         int32_t frames);

/* The build buffer of the last render (frames x channels values), for tests;
 * null for a driver not open. */
ZOT_HOST_API const int32_t *ZOT_CALL ZOT_build_buffer(const zot_driver *driver);

/* The host's mixer table, whose slot 2 renders a voice: for callers that drive
 * FLTSMP_sample_process themselves. source_1 is a zot_voice, the rest unused;
 * for source_1 not an open voice the operation writes nothing and leaves *dest. */
ZOT_HOST_API const mixer_ops *ZOT_CALL ZOT_mixer_ops(void);

#ifdef __cplusplus
}

/* For C++ hosts: finds a function row by name and casts its address to the
 * entry's type F. False (reason in ZOT_error) when there is no such row. */
template <typename F>
inline bool ZOT_find_entry(uintptr_t provider, const char *interface_name, const char *name, F *entry)
{
    void *function = nullptr;
    if (ZOT_find_function(provider, interface_name, name, &function) != ZOT_OK)
        return false;
    *entry = reinterpret_cast<F>(function);
    return true;
}
#endif

#endif
