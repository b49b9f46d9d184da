// WAV files read and written by the page itself: samples as 32-bit floats
// exactly as the tool reads them (integer samples k become k / 2^(bits-1),
// 8-bit ones unsigned; 64-bit floats round to 32 bits), and the rendered
// result written back as 32-bit float or 16-bit samples.

const FORMAT_PCM = 1;
const FORMAT_FLOAT = 3;
const FORMAT_EXTENSIBLE = 0xfffe;

function tag(view, at) {
  return String.fromCharCode(view.getUint8(at), view.getUint8(at + 1), view.getUint8(at + 2), view.getUint8(at + 3));
}

// The fmt chunk's fields; an extensible header gives its sub-format's tag
// and its channel mask.
function readFormat(view, at, size) {
  if (size < 16) throw new Error('its format chunk is cut short');
  let format = view.getUint16(at, true);
  let mask = 0;
  if (format === FORMAT_EXTENSIBLE && size >= 26) {
    mask = view.getUint32(at + 20, true);
    format = view.getUint16(at + 24, true);
  }
  return {
    format,
    mask,
    format,
    channels: view.getUint16(at + 2, true),
    rate: view.getUint32(at + 4, true),
    blockAlign: view.getUint16(at + 12, true),
    bits: view.getUint16(at + 14, true),
  };
}

// How one stored sample becomes a float sample, by format and container size.
function sampleReader(fmt, bytes) {
  if (fmt.format === FORMAT_PCM && bytes === 1) return (v, at) => (v.getUint8(at) - 128) / 128;
  if (fmt.format === FORMAT_PCM && bytes === 2) return (v, at) => v.getInt16(at, true) / 32768;
  if (fmt.format === FORMAT_PCM && bytes === 3)
    return (v, at) => ((v.getInt8(at + 2) << 16) | (v.getUint8(at + 1) << 8) | v.getUint8(at)) / 8388608;
  if (fmt.format === FORMAT_PCM && bytes === 4) return (v, at) => Math.fround(v.getInt32(at, true)) * 2 ** -31;
  if (fmt.format === FORMAT_FLOAT && bytes === 4) return (v, at) => v.getFloat32(at, true);
  if (fmt.format === FORMAT_FLOAT && bytes === 8) return (v, at) => v.getFloat64(at, true);
  return null;
}

function describe(fmt, bytes) {
  if (fmt.format === FORMAT_FLOAT) return `${bytes * 8}-bit float`;
  if (fmt.format === FORMAT_PCM) return `${fmt.bits}-bit`;
  return `format ${fmt.format}`;
}

// Each channel's speaker, as its bit in the channel mask: the mask's bits
// from the lowest are the channels in order; channels beyond them have none
// (-1). Null for a file without a mask.
function speakersOf(mask, channels) {
  if (mask === 0) return null;
  const speakers = new Array(channels).fill(-1);
  for (let bit = 0, c = 0; bit < 32 && c < channels; ++bit) if (mask & (2 ** bit)) speakers[c++] = bit;
  return speakers;
}

// The audio of a RIFF WAVE file: { rate, channels, frames, samples (one
// Float32Array per channel), speakers (speakersOf), depth (words for the
// status line) }; null when
// the bytes are no RIFF WAVE file at all, an Error whose message completes
// "it ..." when they are one the page cannot read. A data chunk longer than
// the file (a stream's header) is taken to the file's end.
export function readWav(buffer) {
  const view = new DataView(buffer);
  if (buffer.byteLength < 12 || tag(view, 0) !== 'RIFF' || tag(view, 8) !== 'WAVE') return null;
  let fmt = null;
  let data = null;
  for (let at = 12; at + 8 <= buffer.byteLength && !(fmt && data);) {
    const id = tag(view, at);
    const size = view.getUint32(at + 4, true);
    const start = at + 8;
    if (id === 'fmt ') fmt = readFormat(view, start, Math.min(size, buffer.byteLength - start));
    else if (id === 'data') data = { start, size: Math.min(size, buffer.byteLength - start) };
    at = start + size + (size & 1);
  }
  if (!fmt) throw new Error('has no format chunk');
  if (!data) throw new Error('has no data chunk');
  if (fmt.channels === 0 || fmt.rate === 0 || fmt.blockAlign === 0 || fmt.blockAlign % fmt.channels !== 0)
    throw new Error(`gives ${fmt.channels} channels at ${fmt.rate} Hz in frames of ${fmt.blockAlign} bytes`);
  const bytes = fmt.blockAlign / fmt.channels;
  const read = sampleReader(fmt, bytes);
  if (!read) throw new Error(`holds ${describe(fmt, bytes)} samples, which the page does not read`);
  const frames = Math.floor(data.size / fmt.blockAlign);
  if (frames === 0) throw new Error('holds no samples');
  const samples = Array.from({ length: fmt.channels }, () => new Float32Array(frames));
  for (let i = 0, at = data.start; i < frames; ++i)
    for (let c = 0; c < fmt.channels; ++c, at += bytes) samples[c][i] = read(view, at);
  return { rate: fmt.rate, channels: fmt.channels, frames, samples, speakers: speakersOf(fmt.mask, fmt.channels),
           depth: describe(fmt, bytes) };
}

function header(view, format, channels, rate, bytes, frames) {
  const float = format === FORMAT_FLOAT;
  const fmtSize = float ? 18 : 16;
  const dataAt = 12 + 8 + fmtSize + (float ? 12 : 0);
  const dataSize = frames * channels * bytes;
  const text = (at, s) => [...s].forEach((ch, k) => view.setUint8(at + k, ch.charCodeAt(0)));
  text(0, 'RIFF');
  view.setUint32(4, dataAt - 8 + 8 + dataSize + (dataSize & 1), true);
  text(8, 'WAVE');
  text(12, 'fmt ');
  view.setUint32(16, fmtSize, true);
  view.setUint16(20, format, true);
  view.setUint16(22, channels, true);
  view.setUint32(24, rate, true);
  view.setUint32(28, rate * channels * bytes, true);
  view.setUint16(32, channels * bytes, true);
  view.setUint16(34, bytes * 8, true);
  if (float) {
    view.setUint16(36, 0, true);
    text(38, 'fact');
    view.setUint32(42, 4, true);
    view.setUint32(46, frames, true);
  }
  text(dataAt, 'data');
  view.setUint32(dataAt + 4, dataSize, true);
  return dataAt + 8;
}

// A WAV file of 32-bit float samples (one Float32Array per channel).
export function floatWav(samples, rate) {
  const channels = samples.length;
  const frames = samples[0].length;
  const buffer = new ArrayBuffer(58 + frames * channels * 4);
  const view = new DataView(buffer);
  let at = header(view, FORMAT_FLOAT, channels, rate, 4, frames);
  for (let i = 0; i < frames; ++i)
    for (let c = 0; c < channels; ++c, at += 4) view.setFloat32(at, samples[c][i], true);
  return buffer;
}

// A WAV file of 16-bit samples (one Int16Array per channel).
export function pcm16Wav(samples, rate) {
  const channels = samples.length;
  const frames = samples[0].length;
  const size = frames * channels * 2;
  const buffer = new ArrayBuffer(44 + size + (size & 1));
  const view = new DataView(buffer);
  let at = header(view, FORMAT_PCM, channels, rate, 2, frames);
  for (let i = 0; i < frames; ++i)
    for (let c = 0; c < channels; ++c, at += 2) view.setInt16(at, samples[c][i], true);
  return buffer;
}
