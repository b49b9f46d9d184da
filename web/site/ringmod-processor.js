// The filter inside an AudioWorklet: every render quantum of the node's input
// through the filter's WebAssembly module into its output, the carrier from
// frame 0 of the run. Optionally it also keeps what went in and came out and
// posts it to the page in chunks (the live run's recording).
import { filterCore, openFilters, runFilters, setControls } from './filter-core.js';

const CHUNK_FRAMES = 16384;

function newChunk(channels) {
  return { input: Array.from({ length: channels }, () => new Float32Array(CHUNK_FRAMES)),
           output: Array.from({ length: channels }, () => new Float32Array(CHUNK_FRAMES)), frames: 0 };
}

class RingmodProcessor extends AudioWorkletProcessor {
  // processorOptions: { module (the compiled WebAssembly.Module), channels,
  // groups (channelGroups), controls: { freq, mode, mix }, record (keep and
  // post the signals) }.
  constructor(options) {
    super();
    const { module, channels, groups, controls, record } = options.processorOptions;
    this.core = filterCore(module);
    this.channels = channels;
    this.filters = openFilters(this.core, sampleRate, channels, controls, 0, groups);
    this.chunk = record ? newChunk(channels) : null;
    this.port.onmessage = (event) => this.message(event.data);
  }

  // { controls } for the next quantum on; { flush: true } posts what is kept
  // and then { flushed: true }.
  message(data) {
    if (data.controls) setControls(this.core, this.filters, data.controls);
    if (data.flush) {
      if (this.chunk) this.post(this.chunk.frames);
      this.port.postMessage({ flushed: true });
    }
  }

  post(frames) {
    const { input, output } = this.chunk;
    const part = (signal) => signal.map((x) => x.slice(0, frames));
    const message = { input: part(input), output: part(output) };
    this.port.postMessage(message, [...message.input, ...message.output].map((x) => x.buffer));
    this.chunk = newChunk(this.channels);
  }

  keep(input, output, frames) {
    const chunk = this.chunk;
    for (let c = 0; c < this.channels; ++c) {
      if (input[c]) chunk.input[c].set(input[c], chunk.frames);
      chunk.output[c].set(output[c], chunk.frames);
    }
    chunk.frames += frames;
    if (chunk.frames + frames > CHUNK_FRAMES) this.post(chunk.frames);
  }

  process(inputs, outputs) {
    const output = outputs[0];
    const frames = output[0].length;
    runFilters(this.core, this.filters, inputs[0], output, frames);
    if (this.chunk) this.keep(inputs[0], output, frames);
    return true;
  }
}

registerProcessor('ringmod', RingmodProcessor);
