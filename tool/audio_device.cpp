/* Playback through PortAudio's blocking interface. PortAudio and the sound
 * systems below it print notes of their own while they look for devices;
 * those are kept off stderr, and every failure gets one sentence of ours. */
#include "audio_device.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "interrupt.h"

namespace {

/* Frames per blocking write: a signal is acted on within one such piece. */
constexpr int64_t PIECE_FRAMES = 2048;

/* Sends stderr to /dev/null around calls into the audio system, and back. */
void mute_stderr(audio_device &device)
{
    if (device.stderr_fd < 0) {
        device.stderr_fd = dup(STDERR_FILENO);
        device.null_fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
    }
    std::fflush(stderr);
    if (device.stderr_fd >= 0 && device.null_fd >= 0)
        dup2(device.null_fd, STDERR_FILENO);
}

void restore_stderr(audio_device &device)
{
    if (device.stderr_fd >= 0)
        dup2(device.stderr_fd, STDERR_FILENO);
}

/* PortAudio's ALSA part stops the process on an internal check (abort) when
 * the ALSA configuration lists devices it cannot count, an empty one for
 * instance. While the audio system looks for devices, such an abort is
 * turned into the tool's no-device failure. */
volatile sig_atomic_t abort_stderr_fd = STDERR_FILENO;
struct sigaction abort_before;

void on_audio_abort(int)
{
    const char *text = "ringmod: No audio output device was found to play on (the audio system "
                       "failed while it listed the devices).\n";
    ssize_t ignored = write(abort_stderr_fd, text, std::strlen(text));
    (void)ignored;
    _exit(EXIT_OUTPUT);
}

void catch_audio_abort(const audio_device &device)
{
    abort_stderr_fd = device.stderr_fd >= 0 ? device.stderr_fd : STDERR_FILENO;
    struct sigaction action {};
    action.sa_handler = on_audio_abort;
    sigemptyset(&action.sa_mask);
    sigaction(SIGABRT, &action, &abort_before);
}

void release_audio_abort()
{
    sigaction(SIGABRT, &abort_before, nullptr);
}

std::string error_text(PaError error)
{
    if (error == paUnanticipatedHostError) {
        const PaHostErrorInfo *host = Pa_GetLastHostErrorInfo();
        if (host != nullptr && host->errorText != nullptr && host->errorText[0] != '\0')
            return without_period(host->errorText);
    }
    return without_period(Pa_GetErrorText(error));
}

std::string seconds_text(int64_t frames, int32_t rate)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.2f s", static_cast<double>(frames) / rate);
    return text;
}

std::string position_text(const audio_device &device)
{
    return seconds_text(device.written, device.rate) +
           (device.total_frames > 0 ? " of " + seconds_text(device.total_frames, device.rate) : std::string());
}

}  // namespace

bool open_device(audio_device &device, int32_t rate, int32_t channels, int64_t total_frames, failure &why)
{
    device.rate = rate;
    device.channels = channels;
    device.total_frames = total_frames;
    device.written = 0;
    /* Looking for a sound server must not start one. */
    setenv("JACK_NO_START_SERVER", "1", 0);

    mute_stderr(device);
    catch_audio_abort(device);
    const PaError started = Pa_Initialize();
    release_audio_abort();
    restore_stderr(device);
    if (started != paNoError)
        return fail(why, EXIT_OUTPUT, "The audio system cannot be started (" + error_text(started) + ").");
    device.initialized = true;

    const PaDeviceIndex index = Pa_GetDefaultOutputDevice();
    const PaDeviceInfo *info = index == paNoDevice ? nullptr : Pa_GetDeviceInfo(index);
    if (info == nullptr) {
        close_device(device);
        return fail(why, EXIT_OUTPUT, "No audio output device was found to play on.");
    }
    device.name = info->name != nullptr ? info->name : "default";
    if (info->maxOutputChannels < channels) {
        close_device(device);
        return fail(why, EXIT_OUTPUT,
                    "The audio device " + named(device.name) + " plays at most " +
                        std::to_string(info->maxOutputChannels) + " channels, and the input has " +
                        std::to_string(channels) + ".");
    }

    PaStreamParameters output{};
    output.device = index;
    output.channelCount = channels;
    output.sampleFormat = paFloat32;
    output.suggestedLatency = info->defaultHighOutputLatency;
    mute_stderr(device);
    PaError error = Pa_OpenStream(&device.stream, nullptr, &output, rate, paFramesPerBufferUnspecified,
                                  paNoFlag, nullptr, nullptr);
    if (error == paNoError) {
        error = Pa_StartStream(device.stream);
    }
    restore_stderr(device);
    if (error != paNoError) {
        close_device(device);
        return fail(why, EXIT_OUTPUT,
                    "The audio device " + named(device.name) + " cannot play " + std::to_string(channels) +
                        (channels == 1 ? " channel" : " channels") + " at " + std::to_string(rate) + " Hz (" +
                        error_text(error) + ").");
    }
    /* From here a signal stops the playback at the next piece: it is only
     * recorded, since the render and the device are in the middle of work. */
    defer_interrupts(true, device.stderr_fd >= 0 ? device.stderr_fd : STDERR_FILENO);
    return true;
}

bool write_device(void *target, void *frames, int64_t count, failure &why)
{
    audio_device &device = *static_cast<audio_device *>(target);
    const float *samples = static_cast<const float *>(frames);
    for (int64_t done = 0; done < count;) {
        const int64_t piece = count - done < PIECE_FRAMES ? count - done : PIECE_FRAMES;
        PaError error = paNoError;
        mute_stderr(device);
        if (pending_interrupt() == 0)
            error = Pa_WriteStream(device.stream, samples + done * device.channels,
                                   static_cast<unsigned long>(piece));
        if (pending_interrupt() != 0)
            Pa_AbortStream(device.stream);
        restore_stderr(device);
        if (pending_interrupt() != 0)
            return fail(why, 128 + pending_interrupt(),
                        "Interrupted: playback stopped at " + position_text(device) + ".");
        /* An underflow (the device ran dry for a moment) is heard as a gap,
         * not a reason to stop. */
        const bool played = error == paNoError || error == paOutputUnderflowed;
        if (played)
            device.written += piece;
        if (!played)
            return fail(why, EXIT_OUTPUT,
                        "Playing on the audio device " + named(device.name) + " failed at " +
                            position_text(device) + " (" + error_text(error) + ").");
        done += piece;
        if (device.progress != nullptr)
            update_progress(*device.progress, device.written);
    }
    return true;
}

bool finish_device(audio_device &device, failure &why)
{
    mute_stderr(device);
    const PaError error = pending_interrupt() != 0 ? Pa_AbortStream(device.stream) : Pa_StopStream(device.stream);
    restore_stderr(device);
    if (pending_interrupt() != 0)
        return fail(why, 128 + pending_interrupt(),
                    "Interrupted: playback stopped at " + position_text(device) + ".");
    if (error != paNoError)
        return fail(why, EXIT_OUTPUT,
                    "The audio device " + named(device.name) + " failed to play the end of the signal (" +
                        error_text(error) + ").");
    return true;
}

void close_device(audio_device &device)
{
    defer_interrupts(false);
    mute_stderr(device);
    if (device.stream != nullptr) {
        if (Pa_IsStreamStopped(device.stream) == 0)
            Pa_AbortStream(device.stream);
        Pa_CloseStream(device.stream);
        device.stream = nullptr;
    }
    if (device.initialized) {
        Pa_Terminate();
        device.initialized = false;
    }
    restore_stderr(device);
    if (device.stderr_fd >= 0)
        close(device.stderr_fd);
    if (device.null_fd >= 0)
        close(device.null_fd);
    device.stderr_fd = device.null_fd = -1;
}
