// Audio files other than WAV, decoded by the browser at the file's own rate:
// decodeAudioData resamples to its context's rate, so the context is made at
// the rate the file's header gives (FLAC, Ogg Vorbis, Opus, MP3).

const FALLBACK_RATE = 48000;

function text(bytes, at, s) {
  return [...s].every((ch, k) => bytes[at + k] === ch.charCodeAt(0));
}

function flacRate(b) {
  // STREAMINFO, the first metadata block: 20 bits of rate after 10 bytes.
  return b.length >= 21 && text(b, 0, 'fLaC') ? (b[18] << 12) | (b[19] << 4) | (b[20] >> 4) : 0;
}

function oggRate(b) {
  if (b.length < 28 || !text(b, 0, 'OggS')) return 0;
  const packet = 27 + b[26];
  if (text(b, packet, 'OpusHead')) return 48000; // Opus always decodes at 48 kHz
  if (b[packet] === 1 && text(b, packet + 1, 'vorbis') && b.length >= packet + 16)
    return b[packet + 12] | (b[packet + 13] << 8) | (b[packet + 14] << 16) | (b[packet + 15] << 24);
  return 0;
}

const MPEG_RATES = { 3: [44100, 48000, 32000], 2: [22050, 24000, 16000], 0: [11025, 12000, 8000] };

function mp3Rate(b) {
  let at = 0;
  if (b.length >= 10 && text(b, 0, 'ID3')) at = 10 + ((b[6] << 21) | (b[7] << 14) | (b[8] << 7) | b[9]);
  for (const end = Math.min(b.length - 4, at + 4096); at < end; ++at) {
    if (b[at] !== 0xff || (b[at + 1] & 0xe0) !== 0xe0) continue;
    const version = (b[at + 1] >> 3) & 3;
    const layer = (b[at + 1] >> 1) & 3;
    const index = (b[at + 2] >> 2) & 3;
    if (version !== 1 && layer !== 0 && index !== 3) return MPEG_RATES[version][index];
  }
  return 0;
}

// The file's rate from its header, or 0 where the page cannot tell.
export function headerRate(buffer) {
  const bytes = new Uint8Array(buffer, 0, Math.min(buffer.byteLength, 1 << 20));
  return flacRate(bytes) || oggRate(bytes) || mp3Rate(bytes);
}

// { rate, channels, frames, samples, depth } of a file the browser decodes;
// rejects when it is no audio the browser can decode. The rate is the
// header's, else 48 kHz (and `depth` says so).
export async function decodeOther(buffer) {
  const found = headerRate(buffer);
  const rate = found >= 3000 && found <= 768000 ? found : FALLBACK_RATE;
  const context = new OfflineAudioContext(1, 1, rate);
  const audio = await context.decodeAudioData(buffer.slice(0));
  const samples = Array.from({ length: audio.numberOfChannels }, (_, c) => audio.getChannelData(c));
  const depth = found === rate ? 'decoded by the browser' : `decoded by the browser at ${rate} Hz`;
  return { rate, channels: audio.numberOfChannels, frames: audio.length, samples, depth };
}
