// The page in headless Chromium, driven through puppeteer-core: files chosen
// and rendered (WAV of every depth read by the page, FLAC decoded by the
// browser) give the tool's samples exactly, the microphone runs through
// the filter live, and input the page cannot read gets one sentence while the
// page stays usable. The site is served from a folder of a server on
// 127.0.0.1. Needs RINGMOD_SITE and RINGMOD_NATIVE_BIN (for bin/ringmod).
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { launchChromium, serveSite } from './browser.mjs';
import { floatChannel, parseWav, readWav, writeWav } from './wav_files.mjs';

const site = process.env.RINGMOD_SITE;
const tool = path.join(process.env.RINGMOD_NATIVE_BIN ?? '', 'ringmod');
const dir = mkdtempSync(path.join(tmpdir(), 'ringmod-web-'));
const file = (name) => path.join(dir, name);
let server;
let browser;
let url;

function tone(frames, rate, freq, amplitude) {
  return Array.from({ length: frames }, (_, i) => amplitude * Math.sin((2 * Math.PI * freq * i) / rate));
}

// A sum of tones with noise on it; every value is a float sample.
function chord(frames, rate, seed, extras = []) {
  let state = seed;
  const x = tone(frames, rate, 220, 0.4).map((v, i) => {
    state = (Math.imul(state, 1103515245) + 12345) >>> 0;
    return v + 0.3 * Math.sin((2 * Math.PI * 331 * i) / rate) + 0.2 * (state / 2 ** 32 - 0.5);
  });
  extras.forEach((v, k) => { x[100 + 37 * k] = v; });
  return x;
}

// Files whose channel masks name their speakers: the tool pairs each left
// speaker with its right one and runs the others alone.
const LAYOUTS = [
  { name: '5.1 with rear speakers', input: 'rear51', channels: 6, mask: 0x3f },
  { name: '5.1 with side speakers', input: 'side51', channels: 6, mask: 0x60f },
  { name: 'top front left, centre, right', input: 'top3', channels: 3, mask: 0x7000 },
  { name: 'fewer speakers than channels', input: 'short4', channels: 4, mask: 0x3 },
  { name: 'a mask of none', input: 'none4', channels: 4, mask: 0 },
];

before(async () => {
  assert.ok(site, 'RINGMOD_SITE names the built site');
  const rate48 = 48000;
  writeWav(file('stereo48.wav'), rate48, [chord(48000, rate48, 1, [1.25, -3, NaN, 1e-40]), chord(48000, rate48, 2, [-1, 1])], 'float');
  writeWav(file('mono44.wav'), 44100, [chord(44100, 44100, 3)], 'pcm16');
  writeWav(file('tone440.wav'), 48000, [tone(48000, 48000, 440, 0.5)], 'pcm16');
  const sox = (name, rate, channels, encoding, bits, ...synth) =>
    execFileSync('sox', ['-n', '-r', rate, '-c', channels, '-e', encoding, '-b', bits, file(name), 'synth', ...synth]);
  sox('stereo96.flac', '96000', '2', 'signed-integer', '24', '1', 'sine', '300', 'sine', '500');
  sox('u8.wav', '22050', '1', 'unsigned-integer', '8', '0.5', 'sine', '300');
  sox('s24.wav', '96000', '2', 'signed-integer', '24', '0.5', 'whitenoise', 'sine', '500');
  sox('s32.wav', '44100', '2', 'signed-integer', '32', '0.5', 'whitenoise', 'whitenoise');
  sox('f64.wav', '8000', '1', 'floating-point', '64', '0.5', 'whitenoise');
  sox('three.wav', '48000', '3', 'signed-integer', '24', '0.5', 'sine', '300', 'sine', '500', 'whitenoise');
  for (const c of LAYOUTS)
    writeWav(file(`${c.input}.wav`), 44100, Array.from({ length: c.channels }, (_, k) => chord(4000, 44100, 10 + k)), 'pcm16', c.mask);
  writeFileSync(file('notes.txt'), 'These are notes, not sound.\n');
  writeFileSync(file('empty.wav'), '');
  for (const input of ['stereo48.wav', 'mono44.wav', 'stereo96.flac', 'u8.wav', 's24.wav', 's32.wav', 'f64.wav', 'three.wav',
                       ...LAYOUTS.map((c) => `${c.input}.wav`)])
    for (const format of ['float', 'pcm16'])
      execFileSync(tool, ['-q', '--freq', '1000', '--mode', '1', '--mix', '0.7', '--format', format,
                          file(input), file(`${path.parse(input).name}-${format}.wav`)]);
  server = await serveSite(site);
  url = server.url;
  browser = await launchChromium(['--use-fake-ui-for-media-stream', '--use-fake-device-for-media-stream',
                                  `--use-file-for-fake-audio-capture=${file('tone440.wav')}`]);
});

after(async () => {
  await browser?.close();
  server?.close();
  rmSync(dir, { recursive: true, force: true });
});

async function openPage() {
  const page = await browser.newPage();
  const errors = [];
  page.on('pageerror', (error) => errors.push(error.message));
  page.on('requestfailed', (request) => errors.push(`${request.url()} failed`));
  page.on('request', (request) => {
    if (!request.url().startsWith(url) && !request.url().startsWith('blob:')) errors.push(`${request.url()} is outside the site`);
  });
  await page.goto(url);
  await page.waitForFunction(() => !document.getElementById('live').disabled);
  page.errors = errors;
  return page;
}

const status = (page) => page.$eval('#status', (e) => e.textContent);

async function choose(page, name) {
  const before = await status(page);
  await (await page.$('#file')).uploadFile(file(name));
  await page.waitForFunction((was) => {
    const text = document.getElementById('status').textContent;
    return text !== was && !text.startsWith('Reading');
  }, {}, before);
  return status(page);
}

async function setControls(page, { freq, mode, mix }) {
  await page.evaluate((f, m, x) => {
    const set = (id, value) => {
      const e = document.getElementById(id);
      e.value = value;
      e.dispatchEvent(new Event('input'));
      e.dispatchEvent(new Event('change'));
    };
    set('freq', f);
    set('mode', m);
    set('mix', x);
  }, String(freq), String(mode), String(mix));
}

// The bytes behind a download link once it is offered.
async function download(page, id) {
  await page.waitForFunction((i) => document.getElementById(i).href.startsWith('blob:'), { timeout: 60000 }, id);
  const base64 = await page.evaluate(async (i) => {
    const bytes = new Uint8Array(await (await fetch(document.getElementById(i).href)).arrayBuffer());
    let text = '';
    for (let k = 0; k < bytes.length; k += 32768) text += String.fromCharCode(...bytes.subarray(k, k + 32768));
    return btoa(text);
  }, id);
  return parseWav(Buffer.from(base64, 'base64'));
}

async function renderAndCompare(page, input, what) {
  await page.click('#render');
  for (const [link, format] of [['download', 'float'], ['download-16', 'pcm16']]) {
    const got = await download(page, link);
    const want = readWav(file(`${input}-${format}.wav`));
    for (const field of ['format', 'channels', 'rate', 'bits']) assert.equal(got[field], want[field], `${what}, ${format}: ${field}`);
    assert.equal(got.data.length, want.data.length, `${what}, ${format}: data size`);
    const at = got.data.findIndex((byte, i) => byte !== want.data[i]);
    assert.equal(at, -1, `${what}, ${format}: byte ${at} of the samples differs from the tool's output`);
  }
}

test('a rendered file has the tool\'s samples, float and 16-bit', async () => {
  const cases = [
    { name: '48 kHz float stereo', input: 'stereo48', loaded: /stereo, 48,000 Hz, 32-bit float/ },
    { name: '44.1 kHz 16-bit mono', input: 'mono44', loaded: /mono, 44,100 Hz, 16-bit/ },
    { name: '96 kHz 24-bit FLAC, decoded by the browser at its own rate', input: 'stereo96', file: 'stereo96.flac',
      loaded: /stereo, 96,000 Hz, decoded by the browser, 1\.00 s/ },
    { name: '8-bit unsigned WAV', input: 'u8', loaded: /mono, 22,050 Hz, 8-bit/ },
    { name: '24-bit WAV', input: 's24', loaded: /stereo, 96,000 Hz, 24-bit/ },
    { name: '32-bit integer WAV', input: 's32', loaded: /stereo, 44,100 Hz, 32-bit,/ },
    { name: '64-bit float WAV', input: 'f64', loaded: /mono, 8,000 Hz, 64-bit float/ },
    { name: 'three channels, a stereo pair and a mono channel', input: 'three', loaded: /3 channels, 48,000 Hz, 24-bit/ },
  ];
  for (const c of cases) {
    const page = await openPage();
    assert.match(await choose(page, c.file ?? `${c.input}.wav`), c.loaded, c.name);
    await setControls(page, { freq: 1000, mode: 1, mix: 0.7 });
    await renderAndCompare(page, c.input, c.name);
    assert.match(await status(page), /^Rendered/, c.name);
    assert.deepEqual(page.errors, [], c.name);
    await page.close();
  }
});

test('input the page cannot read gets one sentence and the file chosen before stays', async () => {
  const page = await openPage();
  const cases = [
    { name: 'not audio, nothing loaded', file: 'notes.txt', want: '‘notes.txt’ is not audio this page or the browser can read.' },
    { name: 'a good file', file: 'mono44.wav', want: /^‘mono44\.wav’: mono/ },
    { name: 'not audio after it', file: 'notes.txt',
      want: '‘notes.txt’ is not audio this page or the browser can read, so ‘mono44.wav’ stays loaded.' },
    { name: 'an empty file', file: 'empty.wav', want: '‘empty.wav’ is an empty file, so ‘mono44.wav’ stays loaded.' },
  ];
  for (const c of cases) {
    const said = await choose(page, c.file);
    if (typeof c.want === 'string') assert.equal(said, c.want, c.name);
    else assert.match(said, c.want, c.name);
  }
  await setControls(page, { freq: 1000, mode: 1, mix: 0.7 });
  await renderAndCompare(page, 'mono44', 'the file that stayed loaded');
  assert.deepEqual(page.errors, []);
  await page.close();
});

test('channels are paired by the speakers a WAV file names, as the tool pairs them', async () => {
  const page = await openPage();
  for (const c of LAYOUTS) {
    assert.match(await choose(page, `${c.input}.wav`), new RegExp(`${c.channels} channels, 44,100 Hz`), c.name);
    await setControls(page, { freq: 1000, mode: 1, mix: 0.7 });
    await renderAndCompare(page, c.input, c.name);
  }
  assert.deepEqual(page.errors, []);
  await page.close();
});

// The amplitude of the component at freq Hz (Goertzel, Hann window, so that
// the strong side bands leak little into the other frequencies), over the
// frames from `from` on.
function level(x, rate, freq, from) {
  const n = x.length - from;
  const k = 2 * Math.cos((2 * Math.PI * freq) / rate);
  let s1 = 0;
  let s2 = 0;
  for (let i = 0; i < n; ++i) {
    const s0 = x[from + i] * (0.5 - 0.5 * Math.cos((2 * Math.PI * i) / n)) + k * s1 - s2;
    s2 = s1;
    s1 = s0;
  }
  return Math.sqrt(s1 * s1 + s2 * s2 - k * s1 * s2) / (n / 4);
}

test('the microphone live through the filter: side bands, no carrier-free 440 Hz', async () => {
  const page = await openPage();
  await setControls(page, { freq: 1000, mode: 1, mix: 1 });
  await page.click('#live');
  await page.waitForFunction(() => document.getElementById('status').textContent.startsWith('Live:'), { timeout: 20000 });
  await new Promise((resolve) => setTimeout(resolve, 2000));
  await page.click('#stop');
  const got = await download(page, 'download-live');
  assert.equal(got.format, 3, 'a float WAV');
  const x = floatChannel(got, 0);
  assert.ok(x.length >= 1.5 * got.rate, `${x.length} frames at ${got.rate} Hz kept`);
  const from = Math.floor(0.2 * got.rate);
  const [lower, upper, input] = [560, 1440, 440].map((f) => level(x, got.rate, f, from));
  // The fake device plays the file at its own level; ring modulation gives
  // two side bands of one amplitude, here 40 dB and more above what is left
  // at 440 Hz.
  assert.ok(lower > 0.02 && Math.abs(upper - lower) < 0.1 * lower, `side bands at 560 Hz (${lower}) and 1440 Hz (${upper})`);
  assert.ok(lower > 100 * input && upper > 100 * input, `side bands ${lower} and ${upper} against 440 Hz ${input}`);
  assert.deepEqual(page.errors, []);
  await page.close();
});
