/* What DPF needs to know of each plug-in at compile time: name, channels,
 * identifiers and the features it asks of the host. RINGMOD_DPF_CHANNELS
 * (1 or 2) is set by the build for each plug-in. */
#ifndef DISTRHO_PLUGIN_INFO_H_INCLUDED
#define DISTRHO_PLUGIN_INFO_H_INCLUDED

#if RINGMOD_DPF_CHANNELS == 2
#define DISTRHO_PLUGIN_NAME "Ring modulator (stereo)"
#define DISTRHO_PLUGIN_URI "urn:ringmod:stereo"
#define DISTRHO_PLUGIN_CLAP_ID "org.ringmod.stereo"
#define DISTRHO_PLUGIN_NUM_INPUTS 2
#define DISTRHO_PLUGIN_NUM_OUTPUTS 2
#define DISTRHO_PLUGIN_VST3_CATEGORIES "Fx|Modulation|Stereo"
#define DISTRHO_PLUGIN_CLAP_FEATURES "audio-effect", "ring-modulator", "stereo"
#elif RINGMOD_DPF_CHANNELS == 1
#define DISTRHO_PLUGIN_NAME "Ring modulator (mono)"
#define DISTRHO_PLUGIN_URI "urn:ringmod:mono"
#define DISTRHO_PLUGIN_CLAP_ID "org.ringmod.mono"
#define DISTRHO_PLUGIN_NUM_INPUTS 1
#define DISTRHO_PLUGIN_NUM_OUTPUTS 1
#define DISTRHO_PLUGIN_VST3_CATEGORIES "Fx|Modulation|Mono"
#define DISTRHO_PLUGIN_CLAP_FEATURES "audio-effect", "ring-modulator", "mono"
#else
#error "RINGMOD_DPF_CHANNELS must be 1 or 2"
#endif

#define DISTRHO_PLUGIN_BRAND "ringmod"
#define DISTRHO_PLUGIN_HAS_UI 0
#define DISTRHO_PLUGIN_IS_RT_SAFE 1
#define DISTRHO_PLUGIN_WANT_TIMEPOS 1
#define DISTRHO_PLUGIN_WANT_LATENCY 0

#endif
