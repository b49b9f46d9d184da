/* The filter as the web page runs it: the plug-ins' instance behind plain C
 * functions that a standalone WebAssembly module exports, with the float
 * buffers the page's scripts write and read in the module's memory. */
#ifndef RINGMOD_WEB_FILTER_EXPORTS_H
#define RINGMOD_WEB_FILTER_EXPORTS_H

#include <cstdint>

#if defined(__EMSCRIPTEN__)
#define WEB_EXPORT extern "C" __attribute__((used, visibility("default")))
#else
#define WEB_EXPORT extern "C"
#endif

/* One or two channels through one plug-in instance. */
struct web_filter;

/* Frames one ringmod_web_run takes at most, and the size of each channel's
 * buffers and of the conversion buffers. */
WEB_EXPORT uint32_t ringmod_web_block_frames();

/* Called once per channel pair when a render, a playback or a live run
 * starts: a filter for 1 or 2 channels at rate frames per second, its
 * controls at the plug-ins' defaults, its carrier at frame 0; null for
 * another channel count, a rate that is no positive finite float, or no
 * memory. Allocates. */
WEB_EXPORT web_filter *ringmod_web_open(double rate, uint32_t channels);

/* The filter's input and output samples of a channel, block_frames floats
 * each: the script writes the input, runs, reads the output. Null for a
 * channel the filter does not have. */
WEB_EXPORT float *ringmod_web_input(web_filter *filter, uint32_t channel);
WEB_EXPORT float *ringmod_web_output(web_filter *filter, uint32_t channel);

/* Sets the three controls for the runs that follow; the instance holds them
 * to the plug-ins' limits as it reads them. Allocates nothing. */
WEB_EXPORT void ringmod_web_controls(web_filter *filter, float freq, float mode, float mix);

/* The carrier's next frame: the page starts at 0 (the first frame of the file
 * or of the live run); tests start elsewhere. A whole number below 2^53;
 * anything else (a negative number, NaN) starts at 0. */
WEB_EXPORT void ringmod_web_start(web_filter *filter, double frame);

/* Runs the first `frames` frames of the input buffers (at most block_frames)
 * into the output buffers, the carrier running on from the last run. Returns
 * the frames run. Allocates nothing, takes no lock: the AudioWorklet calls it
 * once per render quantum. */
WEB_EXPORT uint32_t ringmod_web_run(web_filter *filter, uint32_t frames);

/* Frees the filter. */
WEB_EXPORT void ringmod_web_close(web_filter *filter);

/* The 16-bit copy of a rendered channel: the script writes up to
 * block_frames float samples into the conversion input, and
 * ringmod_web_pcm16 turns the first n of them into 16-bit samples in the
 * conversion output, as the host's 16-bit output turns the same build-scale
 * values. */
WEB_EXPORT float *ringmod_web_pcm16_input();
WEB_EXPORT int16_t *ringmod_web_pcm16_output();
WEB_EXPORT void ringmod_web_pcm16(uint32_t n);

#endif
