// The page's own WAV reading and writing (site/wav.js) in Node: the layouts
// of real files (padding, a stream's data size, a file cut short, the
// extensible header), every sample depth against the values k / 2^(bits-1),
// the files it refuses, and the files it writes read back. Needs
// RINGMOD_SITE.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { pathToFileURL } from 'node:url';
import { parseWav } from './wav_files.mjs';

const { readWav, floatWav, pcm16Wav } = await import(pathToFileURL(path.join(process.env.RINGMOD_SITE, 'wav.js')));

const u16 = (v) => Buffer.from(new Uint16Array([v]).buffer);
const u32 = (v) => Buffer.from(new Uint32Array([v]).buffer);
const chunk = (id, body, size = body.length) =>
  Buffer.concat([Buffer.from(id), u32(size), body, body.length & 1 ? Buffer.alloc(1) : Buffer.alloc(0)]);
const fmt = (format, channels, rate, bytes, extra = Buffer.alloc(0)) =>
  chunk('fmt ', Buffer.concat([u16(format), u16(channels), u32(rate), u32(rate * channels * bytes),
                               u16(channels * bytes), u16(bytes * 8), extra]));
const riff = (...chunks) => {
  const body = Buffer.concat([Buffer.from('WAVE'), ...chunks]);
  return Buffer.concat([Buffer.from('RIFF'), u32(body.length), body]);
};
const extensible = (tag, bits, mask) =>
  Buffer.concat([u16(22), u16(bits), u32(mask), u16(tag), Buffer.from('000000001000800000aa00389b71', 'hex')]);
const bytes = (...values) => Buffer.from(values);
const read = (file) => readWav(file.buffer.slice(file.byteOffset, file.byteOffset + file.length));

test('layouts of WAV files', () => {
  const pcm16 = bytes(1, 0, 0xff, 0x7f, 0, 0x80);
  const cases = [
    { name: 'an odd-sized chunk before the data, padded', file: riff(fmt(1, 1, 8000, 2), chunk('LIST', bytes(1, 2, 3)), chunk('data', pcm16)),
      want: { rate: 8000, channels: 1, samples: [[1 / 32768, 32767 / 32768, -1]] } },
    { name: 'a stream\'s data size, read to the end of the file', file: riff(fmt(1, 2, 44100, 2), chunk('data', pcm16.subarray(0, 4), 0xffffffff)),
      want: { rate: 44100, channels: 2, samples: [[1 / 32768], [32767 / 32768]] } },
    { name: 'a file cut short in its last frame', file: riff(fmt(1, 2, 44100, 2), chunk('data', pcm16.subarray(0, 5), 8)).subarray(0, 49),
      want: { rate: 44100, channels: 2, samples: [[1 / 32768], [32767 / 32768]] } },
    { name: 'the extensible header: sub-format and speakers', file: riff(fmt(0xfffe, 3, 48000, 2, extensible(1, 16, 0x60b)), chunk('data', Buffer.alloc(6))),
      want: { rate: 48000, channels: 3, speakers: [0, 1, 3], samples: [[0], [0], [0]] } },
    { name: 'more channels than the mask names', file: riff(fmt(0xfffe, 3, 48000, 2, extensible(1, 16, 0x4)), chunk('data', Buffer.alloc(6))),
      want: { channels: 3, speakers: [2, -1, -1] } },
    { name: 'a plain header names no speakers', file: riff(fmt(1, 2, 8000, 2), chunk('data', Buffer.alloc(4))),
      want: { speakers: null } },
  ];
  for (const c of cases) {
    const got = read(c.file);
    for (const [field, value] of Object.entries(c.want)) {
      const actual = field === 'samples' ? got.samples.map((x) => Array.from(x)) : got[field];
      assert.deepEqual(actual, value, `${c.name}: ${field}`);
    }
  }
});

test('every sample depth as k / 2^(bits-1), rounded to a 32-bit float', () => {
  const f64 = Buffer.alloc(16);
  f64.writeDoubleLE(0.1, 0);
  f64.writeDoubleLE(-3.5, 8);
  const f32 = Buffer.alloc(8);
  f32.writeFloatLE(1.5, 0);
  f32.writeFloatLE(-1e-40, 4);
  const cases = [
    { name: '8-bit, unsigned', format: 1, bytes: 1, data: bytes(0, 128, 255), want: [-1, 0, 127 / 128] },
    { name: '24-bit', format: 1, bytes: 3, data: bytes(0, 0, 0x80, 0xff, 0xff, 0xff, 0xff, 0xff, 0x7f), want: [-1, -1 / 8388608, 8388607 / 8388608] },
    { name: '32-bit, rounded to float', format: 1, bytes: 4, data: Buffer.concat([u32(0x7fffffff), u32(0x80000000), u32(0x01000001)]),
      want: [1, -1, Math.fround(0x01000001) / 2 ** 31] },
    { name: '32-bit float as stored', format: 3, bytes: 4, data: f32, want: [1.5, Math.fround(-1e-40)] },
    { name: '64-bit float, rounded to float', format: 3, bytes: 8, data: f64, want: [Math.fround(0.1), -3.5] },
  ];
  for (const c of cases) {
    const got = read(riff(fmt(c.format, 1, 8000, c.bytes), chunk('data', c.data)));
    assert.deepEqual(Array.from(got.samples[0]), c.want, c.name);
  }
});

test('files the page refuses say why', () => {
  const cases = [
    { name: 'not RIFF at all', file: Buffer.from('ID3 and then some more bytes'), want: null },
    { name: 'no format chunk', file: riff(chunk('data', Buffer.alloc(4))), want: 'has no format chunk' },
    { name: 'no data chunk', file: riff(fmt(1, 1, 8000, 2)), want: 'has no data chunk' },
    { name: 'A-law samples', file: riff(fmt(6, 1, 8000, 1), chunk('data', Buffer.alloc(4))),
      want: 'holds format 6 samples, which the page does not read' },
    { name: 'no channels', file: riff(fmt(1, 0, 8000, 2), chunk('data', Buffer.alloc(4))), want: 'gives 0 channels at 8000 Hz in frames of 0 bytes' },
    { name: 'no frames', file: riff(fmt(1, 2, 8000, 2), chunk('data', Buffer.alloc(2))), want: 'holds no samples' },
  ];
  for (const c of cases) {
    if (c.want === null) assert.equal(read(c.file), null, c.name);
    else assert.throws(() => read(c.file), { message: c.want }, c.name);
  }
});

test('written files read back with their samples and sizes', () => {
  const floats = [Float32Array.from([0.5, -0.25, 2 ** -23, 3]), Float32Array.from([-1, 1, 0, -0.125])];
  const ints = [Int16Array.from([500, -250, 1, 32767]), Int16Array.from([-32768, 1000, 0, -125])];
  const view = (wav, Type) => Array.from(new Type(wav.data.buffer.slice(wav.data.byteOffset, wav.data.byteOffset + wav.data.length)));
  const cases = [
    { name: '32-bit float', file: Buffer.from(floatWav(floats, 96000)), format: 3, bits: 32, Type: Float32Array,
      want: [0.5, -1, -0.25, 1, 2 ** -23, 0, 3, -0.125] },
    { name: '16-bit', file: Buffer.from(pcm16Wav(ints, 96000)), format: 1, bits: 16, Type: Int16Array,
      want: [500, -32768, -250, 1000, 1, 0, 32767, -125] },
  ];
  for (const c of cases) {
    assert.equal(c.file.readUInt32LE(4), c.file.length - 8, `${c.name}: RIFF size`);
    const wav = parseWav(c.file);
    assert.deepEqual([wav.format, wav.channels, wav.rate, wav.bits], [c.format, 2, 96000, c.bits], c.name);
    assert.deepEqual(view(wav, c.Type), c.want, `${c.name}: samples, interleaved`);
  }
});
