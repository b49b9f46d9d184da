/* The default audio output device, reached through PortAudio: a blocking
 * stream of interleaved float frames, for --play. */
#ifndef RINGMOD_TOOL_AUDIO_DEVICE_H
#define RINGMOD_TOOL_AUDIO_DEVICE_H

#include <portaudio.h>

#include <cstdint>
#include <string>

#include "failure.h"
#include "progress.h"

struct audio_device {
    bool initialized = false; /* PortAudio is started and must be terminated */
    PaStream *stream = nullptr;
    std::string name; /* the device's name, for messages */
    int32_t rate = 0;
    int32_t channels = 0;
    int64_t written = 0;                /* frames handed to the device so far */
    int64_t total_frames = -1;          /* the source's length, -1 when unknown */
    progress_line *progress = nullptr;  /* redrawn while the device plays, if set */
    int null_fd = -1;                   /* /dev/null, stderr while the audio system works */
    int stderr_fd = -1;                 /* the real stderr meanwhile */
};

/* Starts PortAudio and opens a stream of `channels` float channels at `rate`
 * on the default output device. No device, or one that cannot play this
 * stream, is an output failure naming the device. Called once, before the
 * render; on failure nothing stays open. From its success to close_device,
 * the first handled signal is deferred (see interrupt.h) and stops the
 * playback at the next write or at finish_device. */
bool open_device(audio_device &device, int32_t rate, int32_t channels, int64_t total_frames, failure &why);

/* Plays `count` interleaved float frames in short pieces, waiting while the
 * device's buffer is full. After a signal the stream is aborted, dropping
 * what it holds, and the failure says where it stopped (exit code 128 + the
 * signal). Allocates nothing; matches render_sink's write. */
bool write_device(void *device, void *frames, int64_t count, failure &why);

/* Waits until everything written has been played and stops the stream (or
 * aborts it after a signal, as write_device does). */
bool finish_device(audio_device &device, failure &why);

/* Aborts a stream that is still open and stops PortAudio; safe at any point. */
void close_device(audio_device &device);

#endif
