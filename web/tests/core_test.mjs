// The filter's WebAssembly module in Node against the native build of the
// same filter (web_filter_blocks), block by block as the AudioWorklet runs
// it: every output sample bit for bit the same. Needs RINGMOD_SITE (the built
// site) and RINGMOD_NATIVE_BIN (the native build's bin folder).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { pathToFileURL } from 'node:url';

const site = process.env.RINGMOD_SITE;
const nativeBin = process.env.RINGMOD_NATIVE_BIN;
assert.ok(site && nativeBin, 'RINGMOD_SITE and RINGMOD_NATIVE_BIN name the site and the native bin folder');
const { filterCore, openFilters, runFilters, closeFilters, pcm16Samples } =
  await import(pathToFileURL(path.join(site, 'filter-core.js')));
const module = new WebAssembly.Module(readFileSync(path.join(site, 'ringmod.wasm')));
const core = filterCore(module);

const QUANTUM = 128; // frames per AudioWorklet call
const SCALE = 2 ** -23; // one build-scale step as a float sample

// Deterministic samples: noise over the full range, with values the
// conversion treats apart (full scale, beyond it, NaN, -0, a denormal).
function signal(channels, frames, seed) {
  const specials = [1, -1, 1.5, -3, NaN, -0, 1e-40, 0.5 * SCALE, 1.5 * SCALE, 2.5 * SCALE];
  let state = seed >>> 0;
  return Array.from({ length: channels }, (_, c) => {
    const x = new Float32Array(frames);
    for (let i = 0; i < frames; ++i) {
      state = (Math.imul(state, 1664525) + 1013904223) >>> 0;
      x[i] = state / 2 ** 31 - 1;
    }
    specials.forEach((v, k) => { x[(k * 97 + c * 13) % frames] = v; });
    return x;
  });
}

function runWasm(rate, controls, first, inputs) {
  const frames = inputs[0].length;
  const outputs = inputs.map(() => new Float32Array(frames));
  const filters = openFilters(core, rate, inputs.length, controls, first);
  for (let at = 0; at < frames; at += QUANTUM)
    runFilters(core, filters, inputs, outputs, Math.min(QUANTUM, frames - at), at);
  closeFilters(core, filters);
  return outputs;
}

// The native filter over 1 or 2 channels, in its own block size.
function runNative(rate, { freq, mode, mix }, first, inputs) {
  const frames = inputs[0].length;
  const planar = new Float32Array(inputs.length * frames);
  inputs.forEach((x, c) => planar.set(x, c * frames));
  const run = spawnSync(path.join(nativeBin, 'web_filter_blocks'),
    [rate, inputs.length, freq, mode, mix, first].map(String),
    { input: Buffer.from(planar.buffer), maxBuffer: 1 << 26 });
  assert.ifError(run.error); // ENOENT: the release preset is not built
  assert.equal(run.status, 0, `web_filter_blocks failed: ${run.stderr}`);
  const out = new Float32Array(run.stdout.buffer, run.stdout.byteOffset, run.stdout.length / 4);
  return inputs.map((_, c) => out.slice(c * frames, (c + 1) * frames));
}

function firstDifference(got, want) {
  const g = new Uint32Array(got.buffer, got.byteOffset, got.length);
  const w = new Uint32Array(want.buffer, want.byteOffset, want.length);
  for (let i = 0; i < w.length; ++i) if (g[i] !== w[i]) return i;
  return -1;
}

function assertSame(got, want, what) {
  assert.equal(got.length, want.length, `${what}: channel count`);
  got.forEach((g, c) => {
    const i = firstDifference(g, want[c]);
    assert.equal(i, -1, `${what}: channel ${c} frame ${i} is ${g[i]}, the native build gives ${want[c]?.[i]}`);
  });
}

const NEAR_2_24 = 2 ** 24 - 700;
const NEAR_1E9 = 1e9 - 700;
const CASES = [
  { name: 'mono from frame 0', rate: 44100, freq: 2, mode: 1, mix: 0.5, first: 0, channels: 1 },
  { name: 'stereo cosine from frame 0', rate: 48000, freq: 1000, mode: 1, mix: 0.7, first: 0, channels: 2 },
  { name: 'stereo sine on both from frame 0', rate: 44100, freq: 1000, mode: 0, mix: 1, first: 0, channels: 2 },
  { name: 'mono across 2^24', rate: 44100, freq: 440, mode: 1, mix: 0.7, first: NEAR_2_24, channels: 1 },
  { name: 'stereo across 2^24', rate: 48000, freq: 30, mode: 1, mix: 0.5, first: NEAR_2_24, channels: 2 },
  { name: 'mono near 10^9', rate: 96000, freq: 1000, mode: 1, mix: 1, first: NEAR_1E9, channels: 1 },
  { name: 'stereo near 10^9', rate: 44100, freq: 22050, mode: 1, mix: 0.3, first: NEAR_1E9, channels: 2 },
  { name: 'frequency held to half the rate', rate: 22050, freq: 24000, mode: 1, mix: 1, first: 0, channels: 2 },
  { name: 'mix below 0 held to 0', rate: 44100, freq: 1000, mode: 1, mix: -2, first: 5, channels: 2 },
  { name: 'mix beyond 1 held to 1, mode -0', rate: 44100, freq: 1000, mode: -0, mix: 7, first: 5, channels: 2 },
  { name: 'mode NaN gives the cosine', rate: 8000, freq: 3, mode: NaN, mix: 0.9, first: 12345, channels: 2 },
];

test('the WebAssembly filter gives the native build\'s samples', () => {
  for (const [k, c] of CASES.entries()) {
    const inputs = signal(c.channels, 1500, k + 1);
    assertSame(runWasm(c.rate, c, c.first, inputs), runNative(c.rate, c, c.first, inputs), c.name);
  }
});

test('three channels run as a stereo pair and a mono channel', () => {
  const controls = { freq: 1000, mode: 1, mix: 0.7 };
  const inputs = signal(3, 1000, 99);
  const want = [...runNative(48000, controls, 0, inputs.slice(0, 2)), ...runNative(48000, controls, 0, inputs.slice(2))];
  assertSame(runWasm(48000, controls, 0, inputs), want, 'three channels');
});

// Values worked out by hand at 44.1 kHz and 2 Hz (carrier step 0x39956593):
// at frame 0 the sine is 0 and the cosine 1, so at mix 0.5 a first value
// keeps half of itself (a tie to even), a second value all of itself.
test('first frames at 2 Hz, mix 0.5, worked out by hand', () => {
  const cases = [
    { name: 'mono, three values of 1,000,000', channels: 1, inputs: [[1e6, 1e6, 1e6]], want: [[500000, 500142, 500285]] },
    { name: 'stereo, two frames', channels: 2, inputs: [[1000, 1e6], [1001, -1e6]], want: [[500, 500142], [1001, -1000000]] },
    { name: 'stereo, a tie and a negative value', channels: 2, inputs: [[1001, -3], [1003, 1]], want: [[500, -2], [1003, 1]] },
  ];
  for (const c of cases) {
    const inputs = c.inputs.map((x) => Float32Array.from(x, (v) => v * SCALE));
    const got = runWasm(44100, { freq: 2, mode: 1, mix: 0.5 }, 0, inputs).map((x) => Array.from(x, (v) => v / SCALE));
    assert.deepEqual(got, c.want, c.name);
  }
});

test('16-bit samples as the host writes them', () => {
  const cases = [
    { name: 'zero', x: 0, want: 0 },
    { name: 'half a step rounds up', x: 128 * SCALE, want: 1 },
    { name: 'just below half a step', x: 127 * SCALE, want: 0 },
    { name: 'minus half a step rounds up to zero', x: -128 * SCALE, want: 0 },
    { name: 'just beyond minus half a step', x: -129 * SCALE, want: -1 },
    { name: 'largest that fits', x: 8388479 * SCALE, want: 32767 },
    { name: 'full scale held', x: 1, want: 32767 },
    { name: 'minus full scale', x: -1, want: -32768 },
    { name: 'far beyond held', x: -40, want: -32768 },
    { name: 'NaN is silence', x: NaN, want: 0 },
  ];
  const got = pcm16Samples(core, Float32Array.from(cases, (c) => c.x));
  cases.forEach((c, i) => assert.equal(got[i], c.want, c.name));
});
