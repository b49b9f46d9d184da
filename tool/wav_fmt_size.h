/* A float WAV's fmt chunk as readers expect it: libsndfile writes 16 bytes,
 * without the 2-byte extension size that every format other than integer
 * PCM carries, and sox warns about that on every file. The two bytes are
 * taken from the padding chunk ("PAD ") libsndfile leaves before the data,
 * so the samples stay where they are. */
#ifndef RINGMOD_TOOL_WAV_FMT_SIZE_H
#define RINGMOD_TOOL_WAV_FMT_SIZE_H

#include <cstddef>

/* Rewrites the first `size` bytes of a WAV file in place: a 16-byte fmt
 * chunk of a float format (tag 3) becomes an 18-byte one with a zero
 * extension size, and the padding chunk before the data shrinks by 2.
 * Anything else (integer PCM, no padding to take from, not a WAV) is left
 * as it is. True when it changed the bytes. */
bool extend_float_fmt(unsigned char *header, size_t size);

/* The same for the file open on `fd`, through pread and pwrite. */
bool extend_float_fmt_in_file(int fd);

#endif
