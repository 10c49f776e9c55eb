// The WebAssembly core in node, against the native command line: the bundled samples and damaged
// copies of them converted by both, every output compared by its SHA-256, the failed inputs
// compared by name; the cancel request; `info` read back against the samples' known formats.
//
// node --no-experimental-fetch core_node_test.mjs CORE.cjs NATIVE_QUENBY SAMPLES_DIR
import { createRequire } from 'node:module';
import { createHash } from 'node:crypto';
import { execFileSync, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { runBatch, infoOf, INPUT_ROOT } from '../site/batch_run.mjs';
import { damagedInputs } from './damaged_inputs.mjs';

const [corePath, quenbyArg, samplesDir] = process.argv.slice(2);
const quenby = path.resolve(quenbyArg);  // run from other folders
const require = createRequire(import.meta.url);
const createCore = require(path.resolve(corePath));

let passed = 0, failed = 0;
function check(what, ok, detail = '') {
  if (ok) { ++passed; console.log(`ok   ${what}`); } else { ++failed; console.log(`FAIL ${what} ${detail}`); }
}
const sha = (b) => createHash('sha256').update(b).digest('hex');

const samples = {};
for (const n of fs.readdirSync(samplesDir).sort()) {
  if (/\.(nwa|nwk|ovk)$/i.test(n)) samples[n] = new Uint8Array(fs.readFileSync(path.join(samplesDir, n)));
}
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'quenby-web-test-'));

// The native command line on the inputs, in this order: {outputs: {path: sha}, failed: [name]}.
function native(inputs, tag) {
  const inDir = path.join(work, tag, 'in'), outDir = path.join(work, tag, 'out');
  fs.mkdirSync(inDir, { recursive: true });
  for (const { name, bytes } of inputs) fs.writeFileSync(path.join(inDir, name), bytes);
  // Run from the inputs' folder with their bare names, so that its reasons name them as the page does.
  const r = spawnSync(quenby, ['--json', '-q', '-o', outDir, ...inputs.map((i) => i.name)], { cwd: inDir, encoding: 'utf8' });
  const outputs = {};
  const walk = (rel) => {
    for (const e of fs.readdirSync(path.join(outDir, rel))) {
      const r2 = rel ? rel + '/' + e : e;
      if (fs.statSync(path.join(outDir, r2)).isDirectory()) walk(r2);
      else outputs[r2] = sha(fs.readFileSync(path.join(outDir, r2)));
    }
  };
  if (fs.existsSync(outDir)) walk('');
  const reports = r.stdout.split('\n').filter(Boolean).map((l) => JSON.parse(l));
  const failedNames = reports.filter((x) => x.result === 'failed').map((x) => x.input);
  const reasons = Object.fromEntries(reports.filter((x) => x.result === 'failed').map((x) => [x.input, x.reason]));
  return { outputs, failed: failedNames.sort(), reasons, status: r.status };
}

async function wasm(inputs, { cancelAfter = Infinity } = {}) {
  const core = await createCore();
  const items = inputs.map(({ name, bytes }, n) => {
    core.FS.mkdirTree(`${INPUT_ROOT}/${n}`);
    core.FS.writeFile(`${INPUT_ROOT}/${n}/${name}`, bytes);
    return { name, size: bytes.length };
  });
  const outputs = {}, order = [];
  let updates = 0, beginTotal = -1;
  const result = await runBatch(core, items, {
    begin: (t) => { beginTotal = t; },
    // Every other update suspends the core, as the page's worker does to take in a cancel.
    progress: () => (++updates % 2 ? new Promise((r) => setTimeout(r, 0)) : undefined),
    output: ({ item, path: p, bytes }) => { outputs[p] = sha(bytes); order.push([item, p]); },
    isCancelled: () => updates >= cancelAfter,
  });
  return { result, outputs, order, updates, beginTotal,
    failed: (result.failed || []).map((f) => items[f.index].name).sort(),
    reasons: Object.fromEntries((result.failed || []).map((f) => [items[f.index].name, { kind: f.kind, message: f.reason }])) };
}

const sameOutputs = (a, b) => JSON.stringify(Object.entries(a).sort()) === JSON.stringify(Object.entries(b).sort());

// Samples, then damaged files among good ones (a failure never stops the batch).
const sampleInputs = Object.entries(samples).map(([name, bytes]) => ({ name, bytes }));
const damaged = damagedInputs(samples);
const cases = [
  { tag: 'samples', inputs: sampleInputs },
  { tag: 'damaged', inputs: [...damaged.slice(0, 6), sampleInputs[0], ...damaged.slice(6)] },
  ...damaged.map((d) => ({ tag: `alone-${d.name}`, inputs: [d] })),
  // Names beyond ASCII reach the core as UTF-8 and its outputs come back under the same names.
  { tag: 'names', inputs: [{ name: 'ボイス.nwk', bytes: samples['voices.nwk'] },
    { name: 'é t é.NWA', bytes: samples['JINGLE_PCM16.NWA'] }] },
];
for (const { tag, inputs } of cases) {
  const n = native(inputs, tag);
  const w = await wasm(inputs);
  check(`${tag}: outputs byte for byte as natively (${Object.keys(n.outputs).length} files)`,
    !w.result.error && sameOutputs(n.outputs, w.outputs),
    JSON.stringify({ native: Object.keys(n.outputs), wasm: Object.keys(w.outputs), err: w.result.error }));
  check(`${tag}: the same inputs failed (${n.failed.length})`,
    JSON.stringify(n.failed) === JSON.stringify(w.failed), JSON.stringify({ native: n.failed, wasm: w.failed }));
  // A conflict names the output folder, which is another on each side: its kind is compared.
  const comparable = (reasons) => Object.entries(reasons).sort().map(([name, r]) =>
    [name, r.kind === 'conflict' ? { kind: r.kind } : r]);
  check(`${tag}: every failure has the command line's kind and reason`,
    JSON.stringify(comparable(w.reasons)) === JSON.stringify(comparable(n.reasons)),
    JSON.stringify({ native: n.reasons, wasm: w.reasons }));
}

// Each output is attributed to the input that made it.
{
  const w = await wasm(sampleInputs);
  const names = sampleInputs.map((i) => i.name);
  const wrong = w.order.filter(([item, p]) => {
    const stem = names[item].replace(/\.[^.]*$/, '');
    return !(p === stem + '.wav' || p.startsWith(stem + '/'));
  });
  check('outputs are given to the inputs that made them', wrong.length === 0 && w.order.length > 0,
    JSON.stringify(wrong));
}

// A cancel request during the third output: that output is made, nothing after it.
{
  const w = await wasm(sampleInputs, { cancelAfter: 3 });
  const all = await wasm(sampleInputs);
  const firstThree = Object.fromEntries(all.order.slice(0, 3).map(([, p]) => [p, all.outputs[p]]));
  check('cancel: the batch says it was cancelled', w.result.cancelled === true);
  check('cancel: the announced output is made and nothing after it',
    w.updates === 3 && sameOutputs(w.outputs, firstThree), JSON.stringify(Object.keys(w.outputs)));
}

// Memory that cannot be had for an output (the browser refuses a larger buffer): the batch ends
// with an error naming it, instead of hanging or passing for done.
{
  const core = await createCore();
  const MEMFS = core.FS.filesystems.MEMFS;
  MEMFS.quenbyGrowth = true;  // keeps the failing growth below in place
  MEMFS.expandFileStorage = (node, capacity) => {
    if (capacity > 4096) throw new RangeError('Array buffer allocation failed');
    const old = node.contents;
    node.contents = new Uint8Array(capacity);
    if (old) node.contents.set(old.subarray(0, node.usedBytes));
  };
  core.FS.mkdirTree(`${INPUT_ROOT}/0`);
  core.FS.writeFile(`${INPUT_ROOT}/0/a.nwa`, samples['bgm_stereo16_level2_rle.nwa']);
  const result = await runBatch(core, [{ name: 'a.nwa', size: 1 }], {
    begin() {}, progress() {}, output() {}, isCancelled: () => false,
  });
  check('an output that gets no memory ends the batch with an error', /allocation failed/.test(result.error || ''),
    JSON.stringify(result));
}

// info, against the formats the samples were made with.
{
  const core = await createCore();
  const info = (name, bytes) => {
    core.FS.mkdirTree('/info');
    core.FS.writeFile('/info/' + name, bytes);
    return infoOf(core, '/info/' + name, name);
  };
  const table = [
    ['bgm_stereo16_level2_rle.nwa', { channels: 2, bits: 16, rate: 22050, level: 2, runLength: true }],
    ['voice_mono16_level5.nwa', { channels: 1, bits: 16, rate: 16000, level: 5, runLength: false }],
    ['se_mono8_level0_rle.nwa', { channels: 1, bits: 8, rate: 11025, level: 0, runLength: true }],
    ['se_stereo8_level3.nwa', { channels: 2, bits: 8, rate: 22050, level: 3, runLength: false }],
    ['JINGLE_PCM16.NWA', { channels: 2, bits: 16, rate: 22050, level: -1 }],
  ];
  for (const [name, want] of table) {
    const i = info(name, samples[name]);
    const h = i.header || {};
    const ok = i.kind === 'nwa' && h.valid && Object.entries(want).every(([k, v]) => h[k] === v) &&
      Math.abs(h.duration - h.samples / h.channels / h.rate) < 1e-5;
    check(`info ${name}`, ok, JSON.stringify(i));
  }
  const nwk = info('voices.nwk', samples['voices.nwk']);
  check('info voices.nwk: three NWA entries, each with its header',
    nwk.open && nwk.count === 3 && nwk.complete && nwk.entries.length === 3 &&
    nwk.entries.every((e) => e.header && e.header.valid), JSON.stringify(nwk));
  const ovk = info('effects.ovk', samples['effects.ovk']);
  check('info effects.ovk: three Vorbis entries with rate and duration',
    ovk.open && ovk.count === 3 && ovk.entries.every((e) => e.rate > 0 && e.duration > 0), JSON.stringify(ovk));
  const byName = Object.fromEntries(damaged.map((d) => [d.name, d.bytes]));
  const bad = info('three_channels.nwa', byName['three_channels.nwa']);
  check('info of a bad header says it is not valid', bad.header && bad.header.valid === false);
  const cut = info('nwk_cut.nwk', byName['nwk_cut.nwk']);
  check('info of a cut archive says it is incomplete', cut.open && cut.complete === false);
  const idx = info('nwk_bad_index.nwk', byName['nwk_bad_index.nwk']);
  check('info of an archive with a bad index says it does not open', idx.open === false);
  const short = info('cut_header.nwa', byName['cut_header.nwa']);
  check('info of a cut header gives no header', short.header === null);
}

fs.rmSync(work, { recursive: true, force: true });
console.log(`${passed} passed, ${failed} failed`);
process.exit(failed ? 1 : 0);
