/* The module side of the zot32 host: what a filter module imports from the
 * host, the records that cross between the two, and the shapes of the entries
 * the module registers. C linkage throughout. A host application's own calls
 * are in zot32/zot_application_api.h. */
#ifndef ZOT_MODULE_API_H
#define ZOT_MODULE_API_H

#include <stdint.h>

/* The one calling convention of every function that crosses the boundary. */
#if defined(_WIN32) && !defined(_WIN64)
#define ZOT_CALL __cdecl
#else
#define ZOT_CALL
#endif

/* Functions of the host library: exported by zot32 itself, imported by modules. */
#if defined(_WIN32)
#if defined(ZOT32_BUILDING)
#define ZOT_HOST_API __declspec(dllexport)
#else
#define ZOT_HOST_API __declspec(dllimport)
#endif
#elif defined(ZOT32_BUILDING)
#define ZOT_HOST_API __attribute__((visibility("default")))
#else
#define ZOT_HOST_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Kinds of a registration row. */
enum {
    ZOT_ENTRY_FUNCTION = 0,   /* token holds the entry's address */
    ZOT_ENTRY_ATTRIBUTE = 1,  /* a value the host reads */
    ZOT_ENTRY_PREFERENCE = 2  /* a value the host sets */
};

/* Subtypes: the form of an attribute's or preference's value. */
enum {
    ZOT_VALUE_NONE = 0,
    ZOT_VALUE_INT32 = 3,
    ZOT_VALUE_FLOAT = 4,  /* read back as its 32-bit pattern, set through a float pointer */
    ZOT_VALUE_TEXT = 7
};

/* One row of a registration table. On a 32-bit build this is 16 bytes. */
typedef struct interface_entry {
    int32_t kind;
    const char *name;  /* constant text, lives as long as the module */
    intptr_t token;    /* kind 0: function address; otherwise the signed token */
    int32_t subtype;
} interface_entry;

#if UINTPTR_MAX == 0xFFFFFFFFu
#ifdef __cplusplus
static_assert(sizeof(interface_entry) == 16, "a registration row is 16 bytes");
#else
_Static_assert(sizeof(interface_entry) == 16, "a registration row is 16 bytes");
#endif
#endif

/* Bit 0 of a processing call's operation flags: the block is stereo, two
 * values per frame interleaved; clear, it is mono. */
#define ZOT_FLAG_STEREO 1u

/* The host's mix operation, called by a filter once per processing call:
 * renders one voice's block as signed 32-bit values from *dest on, never at
 * or past dest_end, and leaves *dest just past the last value written; it
 * writes nothing at or beyond that position. source_1 to source_3 and
 * mixing_1 to mixing_5 are the host's own values, handed through the filter
 * unchanged; flags are the processing call's operation flags (ZOT_FLAG_STEREO);
 * mmx is what PUV_MMX_available answered. Its result is not used. */
typedef int32_t(ZOT_CALL *zot_mix_operation)(intptr_t source_1, intptr_t source_2,
                                            intptr_t source_3, int32_t **dest, int32_t *dest_end,
                                            intptr_t mixing_1, intptr_t mixing_2,
                                            intptr_t mixing_3, intptr_t mixing_4,
                                            intptr_t mixing_5, uint32_t flags, int32_t mmx);

/* The host's table of mixer operations. A filter uses only the second slot;
 * the first (and any a host appends) belong to the host. */
typedef struct mixer_ops {
    void(ZOT_CALL *host_operation)(void);
    zot_mix_operation mix;
} mixer_ops;

/* Called by a module while its process-attach runs: the handle the host gave
 * the module it is loading. Outside a load it returns 0. */
ZOT_HOST_API uintptr_t ZOT_CALL HOQ_provider_library_handle(void);

/* Called by a module at attach, once per interface: the host copies the rows
 * during the call and may keep the name texts, which must be constant. */
ZOT_HOST_API int32_t ZOT_CALL HOQ_register_interface(uintptr_t provider, const char *name,
                                                     int32_t count, const interface_entry *rows);

/* Called by a module at detach. A null name withdraws every interface of the
 * provider; count and rows are not read. */
ZOT_HOST_API int32_t ZOT_CALL HOQ_unregister_interface(uintptr_t provider, const char *name,
                                                       int32_t count, const interface_entry *rows);

/* Locked-memory allocator for a module's records: a block of that size, or
 * null. Its contents are arbitrary. Not for the per-block path. */
ZOT_HOST_API void *ZOT_CALL PUV_mem_alloc_lock(uint32_t bytes);

/* Releases a block from PUV_mem_alloc_lock; null is ignored. */
ZOT_HOST_API void ZOT_CALL PUV_mem_free_lock(void *block);

/* Writes the output rate (Hz) of a host driver through rate; format and
 * description may be null. Called by a filter once, when it opens a driver. */
ZOT_HOST_API int32_t ZOT_CALL PUV_digital_configuration(uintptr_t host_driver, int32_t *rate,
                                                        int32_t *format, char *description);

/* Whether the processor has the host's fast mixing instructions; a filter
 * passes the answer on to the mix operation. Allocates nothing, takes no lock. */
ZOT_HOST_API int32_t ZOT_CALL PUV_MMX_available(void);

/* Opaque to the host: a filter's per-driver and per-voice records. */
typedef struct driver_state driver_state;
typedef struct sample_state sample_state;

/* Shapes of the entries a filter registers; the host casts a function row's
 * token to these. A host calls them one at a time, never two at once. None
 * of them takes a lock. */

/* "PROVIDER_query_attribute": called by the host at any time with an
 * attribute token of the provider table; the text address for
 * ZOT_PROVIDER_NAME_TOKEN, the number for ZOT_PROVIDER_VERSION_TOKEN, 0 for
 * any other token. Allocates nothing. */
typedef intptr_t(ZOT_CALL *PROVIDER_QUERY_ATTRIBUTE)(int32_t token);

/* "FLT_startup": called by the host before it uses the provider, balanced by
 * one FLT_shutdown whatever it returned. 0, or 2 with "Already started" in
 * FLT_error when the provider was started already. Allocates nothing. */
typedef int32_t(ZOT_CALL *FLT_STARTUP)(void);

/* "FLT_shutdown": called by the host once per FLT_startup. 0, or 8 with "Not
 * initialized" in FLT_error when the provider was not started. Allocates
 * nothing; leaves open drivers and their scratch area alone. */
typedef int32_t(ZOT_CALL *FLT_SHUTDOWN)(void);

/* "FLT_error": called by the host after a failing entry: the last failure's
 * message, or null when there is none. The text lives in the module and
 * stays until another failure or a first FLT_startup replaces it; the call
 * does not clear it. */
typedef const char *(ZOT_CALL *FLT_ERROR)(void);

/* "FLT_set_provider_preference": the provider has no preferences; always -1,
 * and value is not read. */
typedef int32_t(ZOT_CALL *FLT_SET_PROVIDER_PREFERENCE)(int32_t token, const void *value);

/* "FLT_open_driver": called by the host once per output driver it routes
 * through the filter, before any voice of it; needs no FLT_startup. Allocates
 * the driver's record (and the scratch area, if none exists) and asks the
 * host for the driver's rate through PUV_digital_configuration. open_value_2
 * and open_value_3 are the host's own, stored and never read. Null, with
 * "Out of memory" in FLT_error, when the host refuses either allocation. */
typedef driver_state *(ZOT_CALL *FLT_OPEN_DRIVER)(uintptr_t host_driver, intptr_t open_value_2,
                                                  intptr_t open_value_3);

/* "FLT_close_driver": called by the host after it closed every voice of the
 * driver. Frees the record, and the scratch area with the last open driver.
 * Always 0. */
typedef int32_t(ZOT_CALL *FLT_CLOSE_DRIVER)(driver_state *driver);

/* "FLT_premix_process" and "FLT_postmix_process": called by the host around
 * a driver's mix; one function that does nothing. */
typedef void(ZOT_CALL *FLT_PREMIX_PROCESS)(driver_state *driver);
typedef void(ZOT_CALL *FLT_POSTMIX_PROCESS)(driver_state *driver);

/* "FLTSMP_open_sample": called by the host once per voice it routes through
 * the filter, on an open driver. Allocates the voice's record with the
 * preferences at their defaults and the carrier at frame 0; host_sample is
 * the host's own, stored and never read. Null when the allocation is refused,
 * with "Out of memory" in FLT_error. */
typedef sample_state *(ZOT_CALL *FLTSMP_OPEN_SAMPLE)(driver_state *driver, uintptr_t host_sample);

/* "FLTSMP_close_sample": called by the host when the voice stops using the
 * filter, before its driver closes. Frees the record; always 0. */
typedef int32_t(ZOT_CALL *FLTSMP_CLOSE_SAMPLE)(sample_state *sample);

/* "FLTSMP_sample_attribute": called by the host at any time between open and
 * close: the bit pattern of the float the preference of `token` holds, or -1
 * for an unknown token. Changes nothing, allocates nothing. */
typedef int32_t(ZOT_CALL *FLTSMP_SAMPLE_ATTRIBUTE)(sample_state *sample, int32_t token);

/* "FLTSMP_set_sample_preference": called by the host between processing
 * calls; the value takes effect with the next block. Reads *value once,
 * clamps it to the preference's limits (never refuses it) and returns the
 * bit pattern the preference held before; -1 for an unknown token, without
 * reading value. Allocates nothing. */
typedef int32_t(ZOT_CALL *FLTSMP_SET_SAMPLE_PREFERENCE)(sample_state *sample, int32_t token,
                                                        const float *value);

/* "FLTSMP_sample_process": called by the host once per block of a filtered
 * voice, while the voice's driver is open, never overlapping another call.
 * Calls ops->mix once to render the block into the filter's scratch area,
 * with source_1 to source_3, mixing_1 to mixing_5 and flags handed through
 * unchanged, then adds the modulated block into the host's build buffer from
 * *dest on and moves *dest past the values rendered. The span from *dest to
 * dest_end is at most ZOT_FILTER_SCRATCH_BYTES. host_value is not read.
 * Always 0. Allocates nothing, takes no lock: the per-block path. */
typedef int32_t(ZOT_CALL *FLTSMP_SAMPLE_PROCESS)(sample_state *sample, intptr_t source_1,
                                                 intptr_t source_2, intptr_t source_3,
                                                 int32_t **dest, int32_t *dest_end,
                                                 intptr_t mixing_1, intptr_t mixing_2,
                                                 intptr_t mixing_3, intptr_t mixing_4,
                                                 intptr_t mixing_5, intptr_t host_value,
                                                 const mixer_ops *ops, uint32_t flags);

/* Interface names and attribute tokens a filter module registers. */
#define ZOT_FILTER_INTERFACE "ZOT pipeline filter"
#define ZOT_SAMPLE_INTERFACE "Pipeline filter sample services"
#define ZOT_PROVIDER_NAME_TOKEN (-100)
#define ZOT_PROVIDER_VERSION_TOKEN (-101)

/* The names of the filter's per-voice preferences, each registered both as an
 * attribute and as a preference: carrier frequency in Hz, mode (0.0 gives
 * both channels of a stereo frame a sine carrier), and the share of the
 * modulated signal. */
#define ZOT_PREFERENCE_FREQ "Ring Mod Freq"
#define ZOT_PREFERENCE_MODE "Ring Mod Mode"
#define ZOT_PREFERENCE_MIX "Ring Mod Mix"

/* The filter's one scratch area, in bytes: 128,000 values, 64,000 stereo
 * frames. One processing call renders at most this much, so a host gives no
 * longer span. */
#define ZOT_FILTER_SCRATCH_BYTES 512000u

#ifdef __cplusplus
}
#endif

#endif
