// Damaged inputs made from the bundled samples, the same for the node tests and the browser
// tests: each a name and its bytes. Every field is changed where the file's own layout puts it.

const HEADER = 44;

function u32(bytes, at, value) {
  new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength).setUint32(at, value >>> 0, true);
  return bytes;
}
function i16(bytes, at, value) {
  new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength).setInt16(at, value, true);
  return bytes;
}
const copy = (b) => new Uint8Array(b);

import fs from 'node:fs';

// The inputs that once made the core misbehave (tests/regressions), each as an NWA file and as an
// NWK and an OVK archive, as the native fault tests take them.
function regressionInputs() {
  const dir = new URL('../../tests/regressions/', import.meta.url);
  const out = [];
  for (const name of fs.readdirSync(dir).sort()) {
    if (name.endsWith('.md')) continue;
    const bytes = new Uint8Array(fs.readFileSync(new URL(name, dir)));
    const stem = name.replace(/\.[^.]*$/, '');
    for (const ext of ['.nwa', '.nwk', '.ovk']) out.push({ name: `regression_${stem}${ext}`, bytes, why: `tests/regressions/${name}` });
  }
  return out;
}

// Where the first entry of an NWK archive begins (the offset in its first 12-byte record).
const nwkFirstEntry = (nwk) => new DataView(nwk.buffer, nwk.byteOffset, nwk.byteLength).getUint32(8, true);

// samples: {name: Uint8Array}; gives [{name, bytes, why}] in a fixed order.
export function damagedInputs(samples) {
  const bgm = samples['bgm_stereo16_level2_rle.nwa'];
  const voice = samples['voice_mono16_level5.nwa'];
  const pcm = samples['JINGLE_PCM16.NWA'];
  const nwk = samples['voices.nwk'];
  const ovk = samples['effects.ovk'];
  const blockCount = new DataView(bgm.buffer, bgm.byteOffset).getInt32(16, true);
  return [
    { name: 'cut_half.nwa', bytes: bgm.slice(0, bgm.length >> 1), why: 'blocks cut short' },
    { name: 'cut_header.nwa', bytes: bgm.slice(0, 30), why: 'header cut short' },
    { name: 'empty.nwa', bytes: new Uint8Array(0), why: 'nothing at all' },
    { name: 'three_channels.nwa', bytes: i16(copy(voice), 0, 3), why: 'channels out of range' },
    { name: 'offsets_past_end.nwa',
      bytes: u32(copy(bgm), HEADER + 4 * Math.max(0, blockCount - 1), 0x7fffffff),
      why: 'offset table points past the end' },
    // dataSize and sampleCount agree with each other, and promise far more than the blocks hold.
    { name: 'lying_samples.nwa', bytes: u32(u32(copy(voice), 20, 0x7fffffe0), 28, 0x3ffffff0),
      why: 'sample counts far beyond the file' },
    { name: 'pcm_cut.NWA', bytes: pcm.slice(0, HEADER + 1000), why: 'stored PCM cut short' },
    { name: 'nwk_cut.nwk', bytes: nwk.slice(0, nwk.length - 2000), why: 'last entry cut short' },
    { name: 'nwk_bad_index.nwk', bytes: u32(copy(nwk), 8, 1234), why: 'index offset wrong' },
    { name: 'nwk_huge_count.nwk', bytes: u32(copy(nwk), 0, 0x7fffffff), why: 'index count too large' },
    { name: 'ovk_cut.ovk', bytes: ovk.slice(0, ovk.length - 3000), why: 'last entry cut short' },
    { name: 'ovk_bad_index.ovk', bytes: u32(copy(ovk), 8, 7), why: 'index offset wrong' },
    // Archives that make an empty folder: no entries at all, or a first entry that fails.
    { name: 'nwk_empty.nwk', bytes: new Uint8Array(4), why: 'an index of no entries' },
    { name: 'nwk_first_bad.nwk', bytes: i16(copy(nwk), nwkFirstEntry(nwk), 3), why: 'first entry with three channels' },
    // An entry of no bytes at all: an empty output, which nothing can play.
    { name: 'ovk_empty_entry.ovk', bytes: u32(u32(new Uint8Array(4 + 16), 0, 1), 8, 20), why: 'an entry of 0 bytes' },
    ...regressionInputs(),
  ];
}
