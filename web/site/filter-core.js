// The filter's WebAssembly module from a script: the plug-ins' instance, one
// per channel pair, run block by block over float samples. Used by the
// AudioWorklet processor, by the page for its 16-bit files, and by the tests.

// The module's one import: its exit, reached only when it aborts.
const IMPORTS = {
  wasi_snapshot_preview1: {
    proc_exit(code) {
      throw new Error(`the filter's WebAssembly module stopped (code ${code})`);
    },
  },
};

function started(instance) {
  instance.exports._initialize(); // the core's static constructors
  return instance.exports;
}

// The exports of a new instance of the compiled module, made at once: for
// the AudioWorklet's constructor and for Node.
export function filterCore(module) {
  return started(new WebAssembly.Instance(module, IMPORTS));
}

// The same, made without blocking: for the page's own thread.
export async function filterCoreAsync(module) {
  return started(await WebAssembly.instantiate(module, IMPORTS));
}

function floats(core, pointer, count) {
  return new Float32Array(core.memory.buffer, pointer, count);
}

// The filters of a signal of `channels` channels at `rate` frames per second:
// channels 1-2, 3-4, ... each through a stereo filter, an odd last one
// through a mono filter, as the tool takes them; controls as given, carrier
// from frame `first` (0 for a file or a live run).
export function openFilters(core, rate, channels, controls, first = 0) {
  const filters = [];
  for (let c = 0; c < channels; c += 2) {
    const width = Math.min(2, channels - c);
    const pointer = core.ringmod_web_open(rate, width);
    if (pointer === 0) {
      closeFilters(core, filters);
      throw new Error(`the filter cannot run ${channels} channels at ${rate} Hz`);
    }
    core.ringmod_web_start(pointer, first);
    filters.push({ pointer, first: c, width });
  }
  setControls(core, filters, controls);
  return filters;
}

// Controls { freq, mode, mix } for the blocks that follow; the filter holds
// them to the plug-ins' limits.
export function setControls(core, filters, { freq, mode, mix }) {
  for (const f of filters) core.ringmod_web_controls(f.pointer, freq, mode, mix);
}

// `frames` frames of every channel of `inputs` (Float32Arrays; a missing
// channel is silence) through the filters into `outputs`, from `offset` on,
// in pieces the module's buffers hold.
export function runFilters(core, filters, inputs, outputs, frames, offset = 0) {
  const block = core.ringmod_web_block_frames();
  for (let at = 0; at < frames; at += block) {
    const n = Math.min(block, frames - at);
    for (const f of filters) {
      for (let c = 0; c < f.width; ++c) {
        const into = floats(core, core.ringmod_web_input(f.pointer, c), n);
        const from = inputs[f.first + c];
        if (from) into.set(from.subarray(offset + at, offset + at + n));
        else into.fill(0);
      }
      core.ringmod_web_run(f.pointer, n);
      for (let c = 0; c < f.width; ++c)
        outputs[f.first + c].set(floats(core, core.ringmod_web_output(f.pointer, c), n), offset + at);
    }
  }
}

export function closeFilters(core, filters) {
  for (const f of filters) core.ringmod_web_close(f.pointer);
  filters.length = 0;
}

// The 16-bit samples of rendered float samples, as the tool's 16-bit output
// gives them for the same build-scale values.
export function pcm16Samples(core, samples) {
  const block = core.ringmod_web_block_frames();
  const out = new Int16Array(samples.length);
  for (let at = 0; at < samples.length; at += block) {
    const n = Math.min(block, samples.length - at);
    floats(core, core.ringmod_web_pcm16_input(), n).set(samples.subarray(at, at + n));
    core.ringmod_web_pcm16(n);
    out.set(new Int16Array(core.memory.buffer, core.ringmod_web_pcm16_output(), n), at);
  }
  return out;
}
