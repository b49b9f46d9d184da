/* The host sound library's declarations: what a filter module imports from
 * zot32 and the records that cross between the two. C linkage throughout. */
#ifndef ZOT32_H
#define ZOT32_H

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

/* The host's mix operation: renders one voice's block as signed 32-bit values
 * from *dest on, never at or past dest_end, and leaves *dest just past the last
 * value written. a1-a3 and a6-a10 are the host's own; flags bit 0 means stereo. */
typedef int32_t(ZOT_CALL *zot_mix_operation)(intptr_t a1, intptr_t a2, intptr_t a3,
                                            int32_t **dest, int32_t *dest_end,
                                            intptr_t a6, intptr_t a7, intptr_t a8,
                                            intptr_t a9, intptr_t a10, uint32_t flags,
                                            int32_t mmx);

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
 * token to these. */
typedef intptr_t(ZOT_CALL *PROVIDER_QUERY_ATTRIBUTE)(int32_t token);
typedef int32_t(ZOT_CALL *FLT_STARTUP)(void);
typedef int32_t(ZOT_CALL *FLT_SHUTDOWN)(void);
typedef const char *(ZOT_CALL *FLT_ERROR)(void);
typedef int32_t(ZOT_CALL *FLT_SET_PROVIDER_PREFERENCE)(int32_t token, const void *value);
typedef driver_state *(ZOT_CALL *FLT_OPEN_DRIVER)(uintptr_t host_driver, intptr_t value_2,
                                                  intptr_t value_3);
typedef int32_t(ZOT_CALL *FLT_CLOSE_DRIVER)(driver_state *driver);
typedef void(ZOT_CALL *FLT_PREMIX_PROCESS)(driver_state *driver);
typedef void(ZOT_CALL *FLT_POSTMIX_PROCESS)(driver_state *driver);
typedef sample_state *(ZOT_CALL *FLTSMP_OPEN_SAMPLE)(driver_state *driver, uintptr_t host_sample);
typedef int32_t(ZOT_CALL *FLTSMP_CLOSE_SAMPLE)(sample_state *sample);
typedef int32_t(ZOT_CALL *FLTSMP_SAMPLE_ATTRIBUTE)(sample_state *sample, int32_t token);
typedef int32_t(ZOT_CALL *FLTSMP_SET_SAMPLE_PREFERENCE)(sample_state *sample, int32_t token,
                                                        const float *value);
typedef int32_t(ZOT_CALL *FLTSMP_SAMPLE_PROCESS)(sample_state *sample, intptr_t a2, intptr_t a3,
                                                 intptr_t a4, int32_t **dest, int32_t *dest_end,
                                                 intptr_t a7, intptr_t a8, intptr_t a9,
                                                 intptr_t a10, intptr_t a11, intptr_t a12,
                                                 const mixer_ops *ops, uint32_t flags);

/* Interface names and attribute tokens a filter module registers. */
#define ZOT_FILTER_INTERFACE "ZOT pipeline filter"
#define ZOT_SAMPLE_INTERFACE "Pipeline filter sample services"
#define ZOT_PROVIDER_NAME_TOKEN (-100)
#define ZOT_PROVIDER_VERSION_TOKEN (-101)

#ifdef __cplusplus
}
#endif

#endif
