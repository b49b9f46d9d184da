// WAV files for the page's tests, written and read here apart from the
// page's own code: integer and float samples, interleaved.
import { readFileSync, writeFileSync } from 'node:fs';

// Writes a WAV file of `channels` (arrays of samples in [-1, 1] for 16-bit,
// any floats for 'float') at `rate`; with a channel `mask`, in the extensible
// format that carries it.
export function writeWav(file, rate, channels, encoding, mask = null) {
  const float = encoding === 'float';
  const bytes = float ? 4 : 2;
  const frames = channels[0].length;
  const data = Buffer.alloc(frames * channels.length * bytes);
  for (let i = 0, at = 0; i < frames; ++i)
    for (const x of channels) {
      if (float) data.writeFloatLE(x[i], at);
      else data.writeInt16LE(Math.max(-32768, Math.min(32767, Math.round(x[i] * 32768))), at);
      at += bytes;
    }
  const fmt = Buffer.alloc(mask === null ? 16 : 40);
  fmt.writeUInt16LE(mask === null ? (float ? 3 : 1) : 0xfffe, 0);
  fmt.writeUInt16LE(channels.length, 2);
  fmt.writeUInt32LE(rate, 4);
  fmt.writeUInt32LE(rate * channels.length * bytes, 8);
  fmt.writeUInt16LE(channels.length * bytes, 12);
  fmt.writeUInt16LE(bytes * 8, 14);
  if (mask !== null) {
    fmt.writeUInt16LE(22, 16);
    fmt.writeUInt16LE(bytes * 8, 18);
    fmt.writeUInt32LE(mask, 20);
    fmt.writeUInt16LE(float ? 3 : 1, 24);
    Buffer.from('000000001000800000aa00389b71', 'hex').copy(fmt, 26);
  }
  const chunk = (id, body) => Buffer.concat([Buffer.from(id), Buffer.from(new Uint32Array([body.length]).buffer), body]);
  const body = Buffer.concat([Buffer.from('WAVE'), chunk('fmt ', fmt), chunk('data', data)]);
  writeFileSync(file, Buffer.concat([Buffer.from('RIFF'), Buffer.from(new Uint32Array([body.length]).buffer), body]));
}

// { format (1 integer, 3 float), channels, rate, bits, data (the data
// chunk's bytes) } of a WAV file's bytes.
export function parseWav(bytes) {
  const b = Buffer.from(bytes);
  if (b.toString('latin1', 0, 4) !== 'RIFF' || b.toString('latin1', 8, 12) !== 'WAVE') throw new Error('not a WAV file');
  const wav = {};
  for (let at = 12; at + 8 <= b.length;) {
    const id = b.toString('latin1', at, at + 4);
    const size = b.readUInt32LE(at + 4);
    if (id === 'fmt ') {
      wav.format = b.readUInt16LE(at + 8);
      if (wav.format === 0xfffe) wav.format = b.readUInt16LE(at + 8 + 24);
      wav.channels = b.readUInt16LE(at + 10);
      wav.rate = b.readUInt32LE(at + 12);
      wav.bits = b.readUInt16LE(at + 22);
    } else if (id === 'data') {
      wav.data = b.subarray(at + 8, at + 8 + size);
    }
    at += 8 + size + (size & 1);
  }
  return wav;
}

export const readWav = (file) => parseWav(readFileSync(file));

// Channel c of a parsed float WAV as numbers.
export function floatChannel(wav, c) {
  const all = new Float32Array(wav.data.buffer.slice(wav.data.byteOffset, wav.data.byteOffset + wav.data.length));
  return all.filter((_, i) => i % wav.channels === c);
}
