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

// The speakers that pair as left and right, by their bits in a WAV file's
// channel mask: front, rear, front of centre, side, top front, top rear.
const RIGHT_OF = new Map([[0, 1], [4, 5], [6, 7], [9, 10], [12, 14], [15, 17]]);

// Which channels go through one filter, as the tool groups them: given each
// channel's speaker (its bit in a WAV channel mask, -1 for none), a left
// channel with the first free right one after it, and every other channel
// alone; without speakers, channels 1-2, 3-4, ... and an odd last one alone.
// The second channel of a pair gets the cosine.
export function channelGroups(channels, speakers = null) {
  const groups = [];
  const taken = new Array(channels).fill(false);
  for (let i = 0; i < channels; ++i) {
    if (taken[i]) continue;
    let pair = speakers ? -1 : i + 1;
    if (speakers && RIGHT_OF.has(speakers[i]))
      for (let j = i + 1; j < channels && pair < 0; ++j)
        if (!taken[j] && speakers[j] === RIGHT_OF.get(speakers[i])) pair = j;
    if (pair > 0 && pair < channels) {
      taken[pair] = true;
      groups.push([i, pair]);
    } else {
      groups.push([i]);
    }
  }
  return groups;
}

// The filters of a signal of `channels` channels at `rate` frames per second,
// one per group of channelGroups (mono or stereo); controls as given, carrier
// from frame `first` (0 for a file or a live run).
export function openFilters(core, rate, channels, controls, first = 0, groups = channelGroups(channels)) {
  const filters = [];
  for (const group of groups) {
    const pointer = core.ringmod_web_open(rate, group.length);
    if (pointer === 0) {
      closeFilters(core, filters);
      throw new Error(`the filter cannot run ${channels} channels at ${rate} Hz`);
    }
    core.ringmod_web_start(pointer, first);
    filters.push({ pointer, group });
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
      f.group.forEach((channel, c) => {
        const into = floats(core, core.ringmod_web_input(f.pointer, c), n);
        const from = inputs[channel];
        if (from) into.set(from.subarray(offset + at, offset + at + n));
        else into.fill(0);
      });
      core.ringmod_web_run(f.pointer, n);
      f.group.forEach((channel, c) =>
        outputs[channel].set(floats(core, core.ringmod_web_output(f.pointer, c), n), offset + at));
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
