// The page: a file in (read here when it is WAV, decoded by the browser
// otherwise), the filter's controls, an offline render through the filter's
// AudioWorklet with its downloads, playback through the filter, and the
// microphone live through it.
import { decodeOther } from './decode.js';
import { channelGroups, filterCoreAsync, pcm16Samples } from './filter-core.js';
import { drawPicture } from './picture.js';
import { floatWav, pcm16Wav, readWav } from './wav.js';

const $ = (id) => document.getElementById(id);
const ui = {
  file: $('file'), drop: $('drop'), freq: $('freq'), mode: $('mode'), mix: $('mix'), mixValue: $('mix-value'),
  render: $('render'), progress: $('progress'), download: $('download'), download16: $('download-16'),
  play: $('play'), live: $('live'), stop: $('stop'), monitor: $('monitor'), downloadLive: $('download-live'),
  status: $('status'), picture: $('picture'),
};

// The plug-ins' control ports: limits and defaults.
const FREQ = { min: 1, max: 24000, fallback: 2 };
const MIX = { min: 0, max: 1, fallback: 0.5 };
const MIN_RATE = 3000; // the rates the browser's audio contexts take
const MAX_RATE = 768000;

const state = {
  module: null, // the compiled filter, handed to every AudioWorklet
  core: null, // an instance on this thread, for the 16-bit files
  audio: null, // the loaded file: { name, rate, channels, frames, samples, depth }
  run: null, // what plays or listens now: { kind, context, node, stopped, ... }
  rendering: false,
};

function say(text, error = false) {
  ui.status.textContent = text;
  ui.status.classList.toggle('error', error);
}

const count = (n) => n.toLocaleString('en-US');
const seconds = (frames, rate) => (frames / rate).toFixed(frames / rate < 10 ? 2 : 1);
const quoted = (name) => `‘${name}’`;

function held(value, { min, max, fallback }) {
  if (!Number.isFinite(value)) return fallback;
  return Math.min(max, Math.max(min, value));
}

// The controls as 32-bit floats, each held to its port's range (a field
// being typed in that holds no number yet gives the default).
function controls() {
  const freq = held(parseFloat(ui.freq.value), FREQ);
  const mix = held(parseFloat(ui.mix.value), MIX);
  ui.mixValue.value = mix.toFixed(2);
  return { freq: Math.fround(freq), mode: Number(ui.mode.value), mix: Math.fround(mix) };
}

// Once an entry is done, the frequency field shows the value held.
function frequencyEntered() {
  const freq = held(parseFloat(ui.freq.value), FREQ);
  if (parseFloat(ui.freq.value) !== freq) ui.freq.value = String(freq);
  controlsChanged();
}

function updateButtons() {
  const running = state.run !== null;
  const ready = state.module !== null;
  ui.render.disabled = !ready || !state.audio || state.rendering;
  ui.play.disabled = !ready || !state.audio || running || state.rendering;
  ui.live.disabled = !ready || running || state.rendering;
  ui.stop.disabled = !running;
  ui.file.disabled = state.rendering;
}

function offer(link, buffer, name) {
  if (link.href) URL.revokeObjectURL(link.href);
  link.href = URL.createObjectURL(new Blob([buffer], { type: 'audio/wav' }));
  link.download = name;
  link.hidden = false;
}

function withdraw(link) {
  if (link.href) URL.revokeObjectURL(link.href);
  link.removeAttribute('href');
  link.hidden = true;
}

const baseName = (name) => name.replace(/\.[^.]*$/, '') || 'sound';

// --- the file ---------------------------------------------------------------

async function audioOf(file) {
  if (file.size === 0) throw new Error(`${quoted(file.name)} is an empty file`);
  const buffer = await file.arrayBuffer();
  let audio;
  try {
    audio = readWav(buffer);
  } catch (why) {
    throw new Error(`${quoted(file.name)} is a WAV file the page cannot read: it ${why.message}`);
  }
  if (!audio) {
    try {
      audio = await decodeOther(buffer);
    } catch {
      throw new Error(`${quoted(file.name)} is not audio this page or the browser can read`);
    }
  }
  if (audio.frames === 0) throw new Error(`${quoted(file.name)} holds no samples`);
  if (audio.rate < MIN_RATE || audio.rate > MAX_RATE)
    throw new Error(`${quoted(file.name)} runs at ${count(audio.rate)} Hz, and the browser takes ` +
                    `${count(MIN_RATE)} to ${count(MAX_RATE)} Hz`);
  if (audio.channels > 32) throw new Error(`${quoted(file.name)} has ${audio.channels} channels, the browser takes 32 at most`);
  return { name: file.name, groups: channelGroups(audio.channels, audio.speakers), ...audio };
}

async function load(file) {
  if (!file || state.rendering) return;
  say(`Reading ${quoted(file.name)}…`);
  try {
    const audio = await audioOf(file);
    if (state.run && state.run.kind === 'play') stopRun();
    state.audio = audio;
    withdraw(ui.download);
    withdraw(ui.download16);
    drawPicture(ui.picture, audio.samples, null);
    const layout = audio.channels === 1 ? 'mono' : audio.channels === 2 ? 'stereo' : `${audio.channels} channels`;
    say(`${quoted(audio.name)}: ${layout}, ${count(audio.rate)} Hz, ${audio.depth}, ` +
        `${seconds(audio.frames, audio.rate)} s; press Render or Play.`);
  } catch (why) {
    const kept = state.audio ? `, so ${quoted(state.audio.name)} stays loaded` : '';
    say(`${why.message}${kept}.`, true);
  }
  updateButtons();
}

// --- the filter in an AudioWorklet --------------------------------------------

async function filterNode(context, channels, groups, record) {
  await context.audioWorklet.addModule(new URL('ringmod-processor.js', import.meta.url));
  return new AudioWorkletNode(context, 'ringmod', {
    numberOfInputs: 1,
    numberOfOutputs: 1,
    outputChannelCount: [channels],
    channelCount: channels,
    channelCountMode: 'explicit',
    channelInterpretation: 'discrete',
    processorOptions: { module: state.module, channels, groups, controls: controls(), record },
  });
}

function sourceOf(context, audio) {
  const buffer = new AudioBuffer({ length: audio.frames, numberOfChannels: audio.channels, sampleRate: audio.rate });
  audio.samples.forEach((x, c) => buffer.copyToChannel(x, c));
  return new AudioBufferSourceNode(context, { buffer });
}

// Suspends the offline render at steps of the file to move the progress bar.
function followProgress(context, frames, rate) {
  const steps = Math.min(50, Math.floor(frames / 65536));
  const seen = new Set();
  for (let i = 1; i < steps; ++i) {
    const frame = Math.floor((i * frames) / steps / 128) * 128;
    if (frame === 0 || seen.has(frame)) continue;
    seen.add(frame);
    context.suspend(frame / rate).then(() => {
      ui.progress.value = frame / frames;
      context.resume();
    });
  }
}

async function render() {
  const audio = state.audio;
  if (!audio || state.rendering) return;
  state.rendering = true;
  updateButtons();
  const settings = controls();
  say(`Rendering ${quoted(audio.name)} through the filter at ${settings.freq} Hz…`);
  ui.progress.value = 0;
  ui.progress.hidden = false;
  const started = performance.now();
  try {
    const context = new OfflineAudioContext(audio.channels, audio.frames, audio.rate);
    const node = await filterNode(context, audio.channels, audio.groups, false);
    const source = sourceOf(context, audio);
    source.connect(node).connect(context.destination);
    source.start(0);
    followProgress(context, audio.frames, audio.rate);
    const result = await context.startRendering();
    const samples = Array.from({ length: audio.channels }, (_, c) => result.getChannelData(c));
    const name = baseName(audio.name);
    offer(ui.download, floatWav(samples, audio.rate), `${name}-ringmod.wav`);
    offer(ui.download16, pcm16Wav(samples.map((x) => pcm16Samples(state.core, x)), audio.rate), `${name}-ringmod-16bit.wav`);
    drawPicture(ui.picture, audio.samples, samples);
    const took = ((performance.now() - started) / 1000).toFixed(2);
    say(`Rendered ${quoted(audio.name)}: ${count(audio.frames)} frames at ${count(audio.rate)} Hz in ${took} s, ready to download.`);
  } catch (why) {
    say(`The render of ${quoted(audio.name)} failed: ${why.message}.`, true);
  } finally {
    ui.progress.hidden = true;
    state.rendering = false;
    updateButtons();
  }
}

// --- playback and live ----------------------------------------------------------

async function play() {
  const audio = state.audio;
  if (!audio || state.run) return;
  const run = { kind: 'play' };
  state.run = run;
  updateButtons();
  try {
    run.context = new AudioContext({ sampleRate: audio.rate });
    run.node = await filterNode(run.context, audio.channels, audio.groups, false);
    if (state.run !== run) return; // stopped while the filter loaded
    const source = sourceOf(run.context, audio);
    source.connect(run.node).connect(run.context.destination);
    source.onended = () => {
      if (state.run === run) {
        stopRun();
        say(`Played ${quoted(audio.name)} through the filter.`);
      }
    };
    source.start();
    say(`Playing ${quoted(audio.name)} through the filter; the controls act at once.`);
  } catch (why) {
    if (state.run !== run) return; // stopped meanwhile
    stopRun();
    say(`${quoted(audio.name)} cannot play: ${why.message}.`, true);
  }
}

async function live() {
  if (state.run) return;
  const run = { kind: 'live', chunks: [] };
  state.run = run;
  updateButtons();
  say('Asking for the microphone…');
  try {
    run.stream = await navigator.mediaDevices.getUserMedia({
      audio: { echoCancellation: false, noiseSuppression: false, autoGainControl: false },
    });
    if (state.run !== run) {
      run.stream.getTracks().forEach((t) => t.stop()); // stopped while asking
      return;
    }
    run.context = new AudioContext();
    const source = new MediaStreamAudioSourceNode(run.context, { mediaStream: run.stream });
    const track = run.stream.getAudioTracks()[0];
    run.channels = Math.min(2, Math.max(1, (track && track.getSettings().channelCount) || 1));
    const node = await filterNode(run.context, run.channels, channelGroups(run.channels), true);
    if (state.run !== run) return; // stopped while the filter loaded: all closed
    run.node = node;
    run.node.port.onmessage = (event) => {
      if (event.data.input) run.chunks.push(event.data);
      if (event.data.flushed && run.flushed) run.flushed();
    };
    run.monitor = new GainNode(run.context, { gain: ui.monitor.checked ? 1 : 0 });
    source.connect(run.node).connect(run.monitor).connect(run.context.destination);
    withdraw(ui.downloadLive);
    say(`Live: the microphone through the filter at ${count(run.context.sampleRate)} Hz; press Stop to keep the recording.`);
  } catch (why) {
    if (state.run !== run) return; // stopped meanwhile
    stopRun();
    say(`The microphone cannot be used: ${why.message}.`, true);
  }
}

function joined(chunks, part, channels) {
  const frames = chunks.reduce((n, chunk) => n + chunk[part][0].length, 0);
  return Array.from({ length: channels }, (_, c) => {
    const x = new Float32Array(frames);
    let at = 0;
    for (const chunk of chunks) {
      x.set(chunk[part][c], at);
      at += chunk[part][c].length;
    }
    return x;
  });
}

async function stopLive(run) {
  await new Promise((resolve) => {
    run.flushed = resolve;
    run.node.port.postMessage({ flush: true });
  });
  run.stream.getTracks().forEach((t) => t.stop());
  const rate = run.context.sampleRate;
  await run.context.close();
  const input = joined(run.chunks, 'input', run.channels);
  const output = joined(run.chunks, 'output', run.channels);
  if (output[0].length === 0) {
    say('The live run stopped before the filter heard anything.');
    return;
  }
  offer(ui.downloadLive, floatWav(output, rate), 'live-ringmod.wav');
  drawPicture(ui.picture, input, output);
  say(`Live run kept: ${seconds(output[0].length, rate)} s at ${count(rate)} Hz, ready to download.`);
}

// Ends playback or the live run; the live run's recording is then offered.
function stopRun() {
  const run = state.run;
  if (!run) return;
  state.run = null;
  updateButtons();
  if (run.kind === 'live' && run.node) {
    stopLive(run).catch((why) => say(`The live recording was lost: ${why.message}.`, true)).finally(updateButtons);
    return;
  }
  if (run.stream) run.stream.getTracks().forEach((t) => t.stop());
  if (run.context) run.context.close();
  say('Stopped.');
}

function controlsChanged() {
  const settings = controls();
  if (state.run && state.run.node) state.run.node.port.postMessage({ controls: settings });
}

// --- start --------------------------------------------------------------------

function wire() {
  ui.file.addEventListener('change', () => load(ui.file.files[0]));
  for (const type of ['dragenter', 'dragover'])
    document.addEventListener(type, (event) => {
      event.preventDefault();
      ui.drop.classList.add('over');
    });
  document.addEventListener('dragleave', () => ui.drop.classList.remove('over'));
  document.addEventListener('drop', (event) => {
    event.preventDefault();
    ui.drop.classList.remove('over');
    const files = event.dataTransfer.files;
    if (files.length > 0 && !state.rendering) {
      ui.file.files = files;
      load(files[0]);
    }
  });
  for (const input of [ui.freq, ui.mode, ui.mix]) input.addEventListener('input', controlsChanged);
  ui.freq.addEventListener('change', frequencyEntered);
  ui.render.addEventListener('click', render);
  ui.play.addEventListener('click', play);
  ui.live.addEventListener('click', live);
  ui.stop.addEventListener('click', stopRun);
  ui.monitor.addEventListener('change', () => {
    if (state.run && state.run.monitor) state.run.monitor.gain.value = ui.monitor.checked ? 1 : 0;
  });
}

async function start() {
  wire();
  drawPicture(ui.picture, null, null);
  if (!window.isSecureContext || !window.AudioWorkletNode) {
    say('This page needs a secure context for its audio: open it from http://127.0.0.1, http://localhost or https.', true);
    return;
  }
  try {
    const response = await fetch(new URL('ringmod.wasm', import.meta.url));
    if (!response.ok) throw new Error(`ringmod.wasm answered ${response.status}`);
    state.module = await WebAssembly.compile(await response.arrayBuffer());
    state.core = await filterCoreAsync(state.module);
  } catch (why) {
    say(`The filter did not load: ${why.message}.`, true);
    return;
  }
  updateButtons();
  if (ui.file.files.length > 0) load(ui.file.files[0]);
  else say('Choose or drop a sound file, or press Live to run the microphone through the filter.');
}

start();
