// The waveform before and after the filter on one canvas: two lanes, each
// the lowest and highest sample of every column over all channels.

function lane(g, samples, top, height, width, colour, label) {
  g.fillStyle = '#f4f4f0';
  g.fillRect(0, top, width, height);
  g.strokeStyle = '#c8c8c0';
  g.beginPath();
  g.moveTo(0, top + height / 2 + 0.5);
  g.lineTo(width, top + height / 2 + 0.5);
  g.stroke();
  if (samples && samples.length > 0 && samples[0].length > 0) {
    const frames = samples[0].length;
    g.fillStyle = colour;
    for (let x = 0; x < width; ++x) {
      const from = Math.floor((x * frames) / width);
      const to = Math.max(from + 1, Math.floor(((x + 1) * frames) / width));
      let low = 0;
      let high = 0;
      for (const channel of samples)
        for (let i = from; i < to; ++i) {
          const v = channel[i];
          if (v < low) low = v;
          if (v > high) high = v;
        }
      const y0 = top + height / 2 - Math.min(1, high) * (height / 2 - 2);
      const y1 = top + height / 2 - Math.max(-1, low) * (height / 2 - 2);
      g.fillRect(x, y0, 1, Math.max(1, y1 - y0));
    }
  }
  g.fillStyle = '#333';
  g.font = '16px system-ui, sans-serif';
  g.fillText(label, 10, top + 20);
}

// Draws `before` and `after` (arrays of Float32Array channels, or null for
// a lane not yet filled) on the canvas.
export function drawPicture(canvas, before, after) {
  const g = canvas.getContext('2d');
  const { width, height } = canvas;
  const half = Math.floor(height / 2);
  lane(g, before, 0, half - 2, width, '#3b6ea8', 'before');
  lane(g, after, half + 2, height - half - 2, width, '#b8552e', after ? 'after the filter' : 'after the filter (render, play or go live)');
  g.fillStyle = '#fff';
  g.fillRect(0, half - 2, width, 4);
}
