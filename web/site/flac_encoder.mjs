// A WAV file of the core's into a FLAC stream of the very same samples, with libFLAC built to
// WebAssembly (libflacjs, shipped with the page as libflac.min.wasm.js and .wasm). The WAV file
// is read in pieces and the FLAC stream written as it is made, so neither is ever held whole.
//
// libflacjs gives no way to build metadata blocks, so the stream's metadata is written here, in
// the order and with the contents the command line's writer gives it: STREAMINFO, the Vorbis
// comments (TITLE, ALBUM, TRACKNUMBER, TRACKTOTAL, ENCODER, COMMENT), a seek table with a point
// every 10 seconds, no padding. libFLAC's own header (the marker and a STREAMINFO) is dropped;
// the frames follow ours, and STREAMINFO and the seek table are filled in once the encoder is
// done (the output is a file, so its start can be written again).

const SEEK_SPACING_SECONDS = 10;
const PIECE_FRAMES = 1 << 16;

let flacReady = null;

// libflacjs is a classic script that puts `Flac` on the global object; imported as a module it
// does the same (`self` is the worker's global), and it finds its .wasm beside the worker.
export function loadFlac() {
  if (!flacReady) {
    flacReady = import('./libflac.min.wasm.js').then(() => new Promise((resolve, reject) => {
      const Flac = self.Flac;
      if (!Flac) { reject(new Error('libFLAC did not load')); return; }
      if (Flac.isReady()) resolve(Flac);
      else Flac.on('ready', () => resolve(Flac));
    }));
  }
  return flacReady;
}

// The fields of a WAV file's fmt and data chunks, or a reason why it is none the encoder takes.
export function readWavHeader(bytes, size) {
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const tag = (at) => String.fromCharCode(...bytes.subarray(at, at + 4));
  if (bytes.length < 12 || tag(0) !== 'RIFF' || tag(8) !== 'WAVE') throw new Error('not a WAV file');
  let at = 12, fmt = null;
  while (at + 8 <= bytes.length) {
    const id = tag(at), length = view.getUint32(at + 4, true);
    if (id === 'fmt ' && at + 8 + 16 <= bytes.length) {
      fmt = { channels: view.getUint16(at + 10, true), sampleRate: view.getUint32(at + 12, true),
        bitsPerSample: view.getUint16(at + 22, true) };
    } else if (id === 'data') {
      if (!fmt) break;
      const dataSize = Math.min(length, size - (at + 8));
      return { ...fmt, dataOffset: at + 8, dataSize };
    }
    at += 8 + length + (length & 1);
  }
  throw new Error('WAV header without fmt and data chunks');
}

const utf8 = new TextEncoder();

function blockHeader(type, length, last) {
  return Uint8Array.of((last ? 0x80 : 0) | type, (length >>> 16) & 0xff, (length >>> 8) & 0xff, length & 0xff);
}

// STREAMINFO's 34 bytes. Sizes beyond 32 bits travel as numbers (exact up to 2^53).
function streamInfo(s) {
  const b = new Uint8Array(34);
  const v = new DataView(b.buffer);
  v.setUint16(0, s.minBlock);
  v.setUint16(2, s.maxBlock);
  const put24 = (at, n) => { b[at] = (n >>> 16) & 0xff; b[at + 1] = (n >>> 8) & 0xff; b[at + 2] = n & 0xff; };
  put24(4, s.minFrame);
  put24(7, s.maxFrame);
  // 20 bits rate, 3 bits channels - 1, 5 bits bits per sample - 1, 36 bits total samples.
  const high = Math.floor(s.totalSamples / 2 ** 32);
  v.setUint32(10, ((s.sampleRate << 12) | ((s.channels - 1) << 9) | ((s.bitsPerSample - 1) << 4) | (high & 0xf)) >>> 0);
  v.setUint32(14, s.totalSamples >>> 0);
  b.set(s.md5, 18);
  return b;
}

function vorbisComment(vendor, tags) {
  const fields = [];
  const add = (name, value) => { if (value) fields.push(utf8.encode(`${name}=${value}`)); };
  add('TITLE', tags.title);
  add('ALBUM', tags.album);
  if (tags.track > 0) add('TRACKNUMBER', String(tags.track));
  if (tags.trackTotal > 0) add('TRACKTOTAL', String(tags.trackTotal));
  add('ENCODER', tags.encoder);
  add('COMMENT', tags.source);
  const vendorBytes = utf8.encode(vendor);
  const length = 8 + vendorBytes.length + fields.reduce((n, f) => n + 4 + f.length, 0);
  const b = new Uint8Array(length);
  const v = new DataView(b.buffer);
  v.setUint32(0, vendorBytes.length, true);
  b.set(vendorBytes, 4);
  let at = 4 + vendorBytes.length;
  v.setUint32(at, fields.length, true);
  at += 4;
  for (const f of fields) {
    v.setUint32(at, f.length, true);
    b.set(f, at + 4);
    at += 4 + f.length;
  }
  return b;
}

// Points at 0, 10 s, 20 s, ... below the total, as libFLAC's template makes them; each is moved
// to the first sample of the frame that holds it as the frames are written.
function seekTemplate(sampleRate, totalSamples) {
  const spacing = sampleRate * SEEK_SPACING_SECONDS;
  const points = [];
  if (spacing > 0) for (let s = 0; s < totalSamples; s += spacing) points.push({ target: s, sample: null, offset: 0, frameSamples: 0 });
  return points;
}

// Sorted by sample with repeats turned into placeholders at the end, as libFLAC leaves a table.
function seekTable(points) {
  const resolved = points.filter((p) => p.sample !== null).sort((a, b) => a.sample - b.sample);
  const unique = resolved.filter((p, i) => i === 0 || p.sample !== resolved[i - 1].sample);
  const b = new Uint8Array(points.length * 18);
  const v = new DataView(b.buffer);
  const put64 = (at, n) => { v.setUint32(at, Math.floor(n / 2 ** 32)); v.setUint32(at + 4, n >>> 0); };
  points.forEach((_, i) => {
    const p = unique[i];
    if (p) {
      put64(i * 18, p.sample);
      put64(i * 18 + 8, p.offset);
      v.setUint16(i * 18 + 16, p.frameSamples);
    } else {
      v.setUint32(i * 18, 0xffffffff);
      v.setUint32(i * 18 + 4, 0xffffffff);
    }
  });
  return b;
}

// A failure of the command line's kind ('unsupported', 'output-write'), with its detail.
export class FlacFailure extends Error {
  constructor(kind, detail) {
    super(detail);
    this.kind = kind;
  }
}

// Why a stream of this WAV header cannot be a FLAC stream, in the command line's words, or ''.
// libFLAC 1.3.4 takes rates up to 655,350 Hz (1.4 takes more).
export function flacRefusal({ bitsPerSample, channels, sampleRate }) {
  if (![8, 16, 24].includes(bitsPerSample)) return `bits per sample is ${bitsPerSample}: FLAC output takes 8-, 16- or 24-bit samples`;
  if (channels < 1 || channels > 2) return `channels is ${channels}: FLAC output takes 1 or 2`;
  if (sampleRate < 1 || sampleRate > 655350) return `sample rate is ${sampleRate} Hz, which a FLAC stream cannot hold`;
  return '';
}

const hexBytes = (hex) => Uint8Array.from(hex.match(/../g), (h) => parseInt(h, 16));

// Encodes the WAV file that `read(at, length)` (bytes of the file) gives, `size` bytes long,
// into a FLAC stream through `write(at, bytes)`. tags: {title, album, track, trackTotal,
// encoder, source}; Flac: loadFlac()'s library. Gives the stream's size. Throws with the reason
// when libFLAC fails.
export function encodeWavToFlac(Flac, { read, size, write, level = 5, tags }) {
  const header = readWavHeader(read(0, Math.min(size, 4096)), size);
  const { channels, sampleRate, bitsPerSample } = header;
  const width = bitsPerSample / 8;
  const refusal = flacRefusal(header);
  if (refusal) throw new FlacFailure('unsupported', refusal);
  const frameBytes = channels * width;
  const totalSamples = Math.floor(header.dataSize / frameBytes);
  const clamped = Math.min(8, Math.max(0, level | 0));
  // libflacjs sets the block size after the level: the level's own (1152 for 0-2, 4096 above).
  const blockSize = clamped <= 2 ? 1152 : 4096;
  const encoder = Flac.create_libflac_encoder(sampleRate, channels, bitsPerSample, clamped, totalSamples, false, blockSize);
  if (!encoder) throw new FlacFailure('output-write', 'FLAC encoder: cannot be made');

  const points = totalSamples > 0 ? seekTemplate(sampleRate, totalSamples) : [];
  const comments = vorbisComment(VENDOR, tags);
  const seekLength = points.length * 18;
  const infoAt = 4 + 4;
  const seekAt = infoAt + 34 + 4 + comments.length + 4;
  let at = 0;
  const put = (bytes) => { write(at, bytes); at += bytes.length; };
  put(utf8.encode('fLaC'));
  put(blockHeader(0, 34, false));
  put(new Uint8Array(34));
  put(blockHeader(4, comments.length, points.length === 0));
  put(comments);
  if (points.length) {
    put(blockHeader(3, seekLength, true));
    put(new Uint8Array(seekLength));
  }
  const framesAt = at;

  let samplesWritten = 0, firstPoint = 0, info = null, failed = null;
  const onWrite = (bytes, length, samples) => {
    if (samples === 0) return;  // libFLAC's own header: ours stands in its place
    const first = samplesWritten, last = first + samples - 1;
    for (; firstPoint < points.length && points[firstPoint].target <= last; ++firstPoint) {
      const p = points[firstPoint];
      if (p.target >= first) Object.assign(p, { sample: first, offset: at - framesAt, frameSamples: samples });
    }
    samplesWritten += samples;
    try { put(bytes.subarray(0, length)); } catch (e) { failed = e; throw e; }
  };
  const onMetadata = (data) => { if (data) info = data; };
  try {
    if (Flac.init_encoder_stream(encoder, onWrite, onMetadata) !== 0) throw new FlacFailure('output-write', 'FLAC encoder: cannot be started');
    const samples = new Int32Array(PIECE_FRAMES * channels);
    for (let from = 0; from < totalSamples * frameBytes; from += PIECE_FRAMES * frameBytes) {
      const count = Math.min(PIECE_FRAMES, totalSamples - from / frameBytes);
      const bytes = read(header.dataOffset + from, count * frameBytes);
      if (bytes.length !== count * frameBytes) throw new Error('the WAV file is shorter than its header says');
      const n = count * channels;
      if (width === 1) for (let i = 0; i < n; ++i) samples[i] = bytes[i] - 128;
      else if (width === 2) for (let i = 0; i < n; ++i) samples[i] = ((bytes[2 * i + 1] << 24) | (bytes[2 * i] << 16)) >> 16;
      else for (let i = 0; i < n; ++i) samples[i] = ((bytes[3 * i + 2] << 24) | (bytes[3 * i + 1] << 16) | (bytes[3 * i] << 8)) >> 8;
      if (!Flac.FLAC__stream_encoder_process_interleaved(encoder, samples.subarray(0, n), count)) {
        throw failed || new FlacFailure('output-write', `FLAC encoder: state ${Flac.FLAC__stream_encoder_get_state(encoder)}`);
      }
    }
    if (!Flac.FLAC__stream_encoder_finish(encoder)) throw failed || new FlacFailure('output-write', 'FLAC encoder: cannot finish');
  } finally {
    Flac.FLAC__stream_encoder_delete(encoder);
  }
  if (!info) throw new FlacFailure('output-write', 'FLAC encoder: no STREAMINFO');
  const end = at;
  write(infoAt, streamInfo({
    minBlock: info.min_blocksize, maxBlock: info.max_blocksize, minFrame: info.min_framesize,
    maxFrame: info.max_framesize, sampleRate, channels, bitsPerSample, totalSamples,
    md5: hexBytes(info.md5sum),
  }));
  if (points.length) write(seekAt, seekTable(points));
  return end;
}

// The vendor string libFLAC 1.3.4 (the version inside libflacjs 5.6.0) writes.
export const VENDOR = 'reference libFLAC 1.3.4 20220220';
