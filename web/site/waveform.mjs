// The waveform picture of an output: the lowest and highest sample of each column, all channels
// together, drawn as bars on a canvas.

export const COLUMNS = 300;

// Peaks of a PCM WAV file (8-bit unsigned or 16-bit signed), as [min0, max0, min1, max1, ...]
// in -1..1, or null when the bytes are not such a file.
export function peaksOfWav(bytes, columns = COLUMNS) {
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const tag = (at) => String.fromCharCode(bytes[at], bytes[at + 1], bytes[at + 2], bytes[at + 3]);
  if (bytes.length < 12 || tag(0) !== 'RIFF' || tag(8) !== 'WAVE') return null;
  let bits = 0, channels = 0, data = -1, dataSize = 0;
  for (let at = 12; at + 8 <= bytes.length;) {
    const id = tag(at), size = view.getUint32(at + 4, true);
    if (id === 'fmt ' && at + 24 <= bytes.length) {
      if (view.getUint16(at + 8, true) !== 1) return null;
      channels = view.getUint16(at + 10, true);
      bits = view.getUint16(at + 22, true);
    } else if (id === 'data') {
      data = at + 8;
      dataSize = Math.min(size, bytes.length - data);
      break;
    }
    at += 8 + size + (size & 1);
  }
  if (data < 0 || (bits !== 8 && bits !== 16) || channels < 1) return null;
  const samples = Math.floor(dataSize / (bits / 8));
  // The samples as integers: 16-bit ones through an Int16Array where the data lies on an even
  // address (it does in every WAV file the core writes), copied into one otherwise.
  let values, scale, bias;
  if (bits === 8) {
    values = bytes.subarray(data, data + samples);
    scale = 128;
    bias = 128;
  } else {
    const at = bytes.byteOffset + data;
    values = at % 2 === 0 ? new Int16Array(bytes.buffer, at, samples)
      : new Int16Array(bytes.slice(data, data + 2 * samples).buffer);
    scale = 32768;
    bias = 0;
  }
  // A picture needs no more than a couple of million samples: a longer output is looked at with
  // a stride of whole frames, so that every channel keeps its place.
  const stride = Math.max(1, Math.floor(samples / 2e6 / channels)) * channels;
  const peaks = new Float32Array(columns * 2);
  const perColumn = Math.max(channels, Math.ceil(samples / columns / channels) * channels);
  for (let c = 0; c < columns; ++c) {
    let lo = bias, hi = bias;
    const start = c * perColumn, end = Math.min(samples, start + perColumn);
    for (let frame = start; frame < end; frame += stride) {
      for (let i = frame, last = Math.min(end, frame + channels); i < last; ++i) {
        const v = values[i];
        if (v < lo) lo = v;
        if (v > hi) hi = v;
      }
    }
    peaks[2 * c] = (lo - bias) / scale;
    peaks[2 * c + 1] = (hi - bias) / scale;
  }
  return peaks;
}

// Peaks of a decoded AudioBuffer (the page decodes OGG outputs with the browser's decoder).
export function peaksOfAudioBuffer(buffer, columns = COLUMNS) {
  const peaks = new Float32Array(columns * 2);
  const perColumn = Math.max(1, Math.ceil(buffer.length / columns));
  for (let ch = 0; ch < buffer.numberOfChannels; ++ch) {
    const data = buffer.getChannelData(ch);
    for (let c = 0; c < columns; ++c) {
      let lo = peaks[2 * c], hi = peaks[2 * c + 1];
      const end = Math.min(data.length, (c + 1) * perColumn);
      for (let i = c * perColumn; i < end; ++i) {
        if (data[i] < lo) lo = data[i];
        if (data[i] > hi) hi = data[i];
      }
      peaks[2 * c] = lo;
      peaks[2 * c + 1] = hi;
    }
  }
  return peaks;
}

export function drawPeaks(canvas, peaks) {
  const g = canvas.getContext('2d');
  const { width, height } = canvas;
  g.clearRect(0, 0, width, height);
  g.fillStyle = getComputedStyle(canvas).color || '#246';
  const columns = peaks.length / 2;
  const w = width / columns;
  for (let c = 0; c < columns; ++c) {
    const top = (1 - peaks[2 * c + 1]) * height / 2;
    const bottom = (1 - peaks[2 * c]) * height / 2;
    g.fillRect(c * w, top, Math.max(1, w), Math.max(1, bottom - top));
  }
}

// Peaks of a WAV file held in a Blob (a file of the browser's storage), read in pieces: the
// whole file when it is small, else a piece at the start of each column, so that an output of
// gigabytes is drawn from a few megabytes of it.
const WHOLE_LIMIT = 8 << 20;
const COLUMN_PIECE = 64 << 10;
export async function peaksOfWavBlob(blob, columns = COLUMNS) {
  if (blob.size <= WHOLE_LIMIT) return peaksOfWav(new Uint8Array(await blob.arrayBuffer()), columns);
  const head = new Uint8Array(await blob.slice(0, 4096).arrayBuffer());
  const view = new DataView(head.buffer);
  const tag = (at) => String.fromCharCode(head[at], head[at + 1], head[at + 2], head[at + 3]);
  if (head.length < 12 || tag(0) !== 'RIFF' || tag(8) !== 'WAVE') return null;
  let bits = 0, channels = 0, data = -1;
  for (let at = 12; at + 8 <= head.length;) {
    const id = tag(at), size = view.getUint32(at + 4, true);
    if (id === 'fmt ' && at + 24 <= head.length) {
      channels = view.getUint16(at + 10, true);
      bits = view.getUint16(at + 22, true);
    } else if (id === 'data') {
      data = at + 8;
      break;
    }
    at += 8 + size + (size & 1);
  }
  if (data < 0 || (bits !== 8 && bits !== 16) || channels < 1) return null;
  const frameBytes = channels * bits / 8;
  const frames = Math.floor((blob.size - data) / frameBytes);
  const peaks = new Float32Array(columns * 2);
  for (let c = 0; c < columns; ++c) {
    const from = data + Math.floor(frames * c / columns) * frameBytes;
    const to = Math.min(blob.size, from + Math.floor(COLUMN_PIECE / frameBytes) * frameBytes);
    const piece = new Uint8Array(await blob.slice(from, to).arrayBuffer());
    let lo = 0, hi = 0;
    if (bits === 8) {
      for (const v of piece) { const x = (v - 128) / 128; if (x < lo) lo = x; if (x > hi) hi = x; }
    } else {
      const samples = new Int16Array(piece.buffer, 0, piece.length >> 1);
      for (const v of samples) { const x = v / 32768; if (x < lo) lo = x; if (x > hi) hi = x; }
    }
    peaks[2 * c] = lo;
    peaks[2 * c + 1] = hi;
  }
  return peaks;
}
