// The page's FLAC outputs in Debian's Chromium, headless, against `quenby --to flac`: the
// bundled samples and damaged files dropped with FLAC chosen, each FLAC output checked with
// `flac -t`, decoded with `flac -d` to the very bytes the command line's FLAC file decodes to, and
// carrying its tags (metaflac). The page's libFLAC (libflacjs, 1.3.4) is not the command line's
// (Debian's 1.4.2), so the frames may differ: the samples and the tags may not.
//
// node page_flac_test.mjs SITE_DIR NATIVE_QUENBY SAMPLES_DIR
// Environment: QUENBY_CHROMIUM (default /usr/bin/chromium).
import { chromium } from 'playwright-core';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { startServer } from '../serve.mjs';
import { damagedInputs } from './damaged_inputs.mjs';

const [siteDir, quenbyArg, samplesDir] = process.argv.slice(2);
if (!siteDir || !quenbyArg || !samplesDir) {
  console.error('usage: node page_flac_test.mjs SITE_DIR NATIVE_QUENBY SAMPLES_DIR');
  process.exit(2);
}
const quenby = path.resolve(quenbyArg);

let passed = 0, failed = 0;
function check(what, ok, detail = '') {
  if (ok) { ++passed; console.log(`ok   ${what}`); } else { ++failed; console.log(`FAIL ${what} ${detail}`.trimEnd()); }
}
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'quenby-page-flac-test-'));

const samples = {};
for (const n of fs.readdirSync(samplesDir).sort()) {
  if (/\.(nwa|nwk|ovk)$/i.test(n)) samples[n] = new Uint8Array(fs.readFileSync(path.join(samplesDir, n)));
}
// Stored PCM that a WAV file holds and a FLAC stream cannot: 32-bit samples, a rate of 2 MHz.
function notForFlac() {
  const pcm = samples['JINGLE_PCM16.NWA'];
  const wide = new Uint8Array(pcm), fast = new Uint8Array(pcm);
  const w = new DataView(wide.buffer), f = new DataView(fast.buffer);
  w.setInt16(2, 32, true);
  w.setInt32(28, Math.floor(w.getInt32(28, true) / 2), true);
  w.setInt32(20, w.getInt32(28, true) * 4, true);
  f.setUint32(4, 2000000, true);
  return [{ name: 'pcm32.NWA', bytes: wide }, { name: 'rate_2mhz.NWA', bytes: fast }];
}
// A stream whose WAV file passes the size the page holds in memory (1 MiB), so that its FLAC
// file is made from the WAV file in the browser's storage and written into a file of its own:
// stored PCM of about 4 MB, a changing tone (not all of it compresses alike).
function longStream() {
  const frames = 1 << 20;
  const bytes = new Uint8Array(44 + frames * 4);
  const v = new DataView(bytes.buffer);
  v.setInt16(0, 2, true); v.setInt16(2, 16, true); v.setUint32(4, 44100, true); v.setInt32(8, -1, true);
  v.setInt32(20, frames * 4, true); v.setInt32(24, frames * 4 + 44, true); v.setInt32(28, frames * 2, true);
  for (let i = 0; i < frames; ++i) {
    v.setInt16(44 + 4 * i, Math.round(12000 * Math.sin(i * (0.01 + i / 4e7))), true);
    v.setInt16(46 + 4 * i, (i * 7919) % 20000 - 10000, true);
  }
  return { name: 'long.nwa', bytes };
}
const inputs = [...Object.entries(samples).map(([name, bytes]) => ({ name, bytes })), ...damagedInputs(samples), ...notForFlac(), longStream()];

// The command line with --to flac on the inputs, from their folder with their bare names.
function native() {
  const inDir = path.join(work, 'in'), outDir = path.join(work, 'native');
  fs.mkdirSync(inDir, { recursive: true });
  for (const { name, bytes } of inputs) fs.writeFileSync(path.join(inDir, name), bytes);
  const r = spawnSync(quenby, ['--to', 'flac', '--json', '-q', '-o', outDir, ...inputs.map((i) => i.name)],
    { cwd: inDir, encoding: 'utf8', maxBuffer: 256 << 20 });
  const outputs = {};
  const walk = (rel) => {
    for (const e of fs.readdirSync(path.join(outDir, rel)).sort()) {
      const r2 = rel ? `${rel}/${e}` : e;
      if (fs.statSync(path.join(outDir, r2)).isDirectory()) walk(r2);
      else outputs[r2] = path.join(outDir, r2);
    }
  };
  if (fs.existsSync(outDir)) walk('');
  const reports = r.stdout.split('\n').filter(Boolean).map((l) => JSON.parse(l));
  const failedReports = reports.filter((x) => x.result === 'failed');
  const failures = Object.fromEntries(failedReports.map((x) => [x.input, x.reason.kind]));
  const reasons = Object.fromEntries(failedReports.map((x) => [x.input, x.reason.message]));
  return { outputs, failures, reasons };
}

// What a user's tools say of a FLAC file: whether flac -t passes, the WAV flac -d makes of it, and
// its Vorbis comments.
function flacFacts(file) {
  const test = spawnSync('flac', ['-s', '-t', file], { encoding: 'utf8' });
  const wav = `${file}.decoded.wav`;
  const decode = spawnSync('flac', ['-s', '-d', '-f', '-o', wav, file], { encoding: 'utf8' });
  const tags = spawnSync('metaflac', ['--export-tags-to=-', file], { encoding: 'utf8' }).stdout.split('\n').filter(Boolean);
  const streaminfo = spawnSync('metaflac', ['--show-total-samples', '--show-md5sum', '--show-bps', '--show-channels',
    '--show-sample-rate', file], { encoding: 'utf8' }).stdout;
  return { ok: test.status === 0, decoded: decode.status === 0 ? fs.readFileSync(wav) : null, tags, streaminfo,
    seek: spawnSync('metaflac', ['--list', '--block-type=SEEKTABLE', file], { encoding: 'utf8' }).stdout };
}

const want = native();
const server = await startServer(siteDir, 0);
const origin = `http://127.0.0.1:${server.address().port}`;
const browser = await chromium.launch({
  executablePath: process.env.QUENBY_CHROMIUM || '/usr/bin/chromium',
  args: ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync'],
});
try {
  const context = await browser.newContext({ locale: 'en-US' });
  const foreign = [];
  await context.route((url) => !url.href.startsWith(origin), (route) => { foreign.push(route.request().url()); return route.abort(); });
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  page.on('console', (m) => { if (m.type() === 'error') errors.push(m.text()); });
  await page.goto(`${origin}/`);
  await page.waitForFunction(() => window.quenby && document.getElementById('status').textContent !== '');
  await page.selectOption('#format', 'flac');
  check('the format choice reads FLAC', (await page.$eval('#format', (s) => s.selectedOptions[0].textContent)).startsWith('FLAC'));

  const payload = inputs.map(({ name, bytes }) => ({ name, data: Buffer.from(bytes).toString('base64') }));
  const dataTransfer = await page.evaluateHandle((files) => {
    const dt = new DataTransfer();
    for (const f of files) dt.items.add(new File([Uint8Array.from(atob(f.data), (c) => c.charCodeAt(0))], f.name));
    return dt;
  }, payload);
  await page.dispatchEvent('#drop', 'drop', { dataTransfer });
  await page.waitForFunction(() => !window.quenby.busy && document.body.className.indexOf('busy') < 0, null, { timeout: 120000 });

  const list = await page.evaluate(() => window.quenby.outputs().map((o) => o.path));
  const got = {};
  for (const p of list) {
    const file = path.join(work, 'page', p);
    fs.mkdirSync(path.dirname(file), { recursive: true });
    fs.writeFileSync(file, Buffer.from(await page.evaluate(async (q) => [...await window.quenby.outputBytes(q)], p)));
    got[p] = file;
  }
  const gotNames = Object.keys(got).sort(), wantNames = Object.keys(want.outputs).sort();
  check(`the same ${wantNames.length} outputs as quenby --to flac (a.flac, b/b_000.flac, OGG entries)`,
    JSON.stringify(gotNames) === JSON.stringify(wantNames), JSON.stringify({ page: gotNames, native: wantNames }));
  const long = await page.evaluate(() => window.quenby.outputs().find((o) => o.path === 'long.flac'));
  check('the long stream made long.flac from a WAV file of more than 1 MiB', long && long.stored &&
    spawnSync('flac', ['-s', '-d', '-c', got['long.flac'] || '/nonexistent'], { maxBuffer: 64 << 20 }).stdout.length > (1 << 20));
  check('FLAC outputs among them', wantNames.some((n) => n.endsWith('.flac')) && !gotNames.some((n) => n.endsWith('.wav')));

  const bad = { test: [], samples: [], tags: [], streaminfo: [], seek: [], ogg: [] };
  for (const n of wantNames.filter((x) => got[x])) {
    if (!n.endsWith('.flac')) {
      if (Buffer.compare(fs.readFileSync(got[n]), fs.readFileSync(want.outputs[n])) !== 0) bad.ogg.push(n);
      continue;
    }
    const mine = flacFacts(got[n]), theirs = flacFacts(want.outputs[n]);
    if (!mine.ok) bad.test.push(n);
    if (!mine.decoded || !theirs.decoded || Buffer.compare(mine.decoded, theirs.decoded) !== 0) bad.samples.push(n);
    // A dropped NWA file lies in no folder the page knows, so it names no ALBUM; the command line
    // names the folder the file lies in. Every other tag is the same.
    const stream = !n.includes('/');
    const theirTags = theirs.tags.filter((t) => !(stream && t.startsWith('ALBUM=')));
    if (JSON.stringify(mine.tags) !== JSON.stringify(theirTags)) bad.tags.push(`${n}: ${JSON.stringify({ page: mine.tags, native: theirTags })}`);
    if (mine.streaminfo !== theirs.streaminfo) bad.streaminfo.push(n);
    // The seek points the frames filled in, with their samples (the offsets depend on the frames'
    // sizes). The command line sizes its table from the NWA header's count, the page from the
    // samples there are: a header that promises more leaves placeholders there, not here.
    const points = (s) => s.split('\n').filter((l) => l.includes('point ') && !l.includes('PLACEHOLDER'))
      .map((l) => l.replace(/stream_offset=\d+, /, ''));
    const p1 = points(mine.seek), p2 = points(theirs.seek);
    if (JSON.stringify(p1) !== JSON.stringify(p2)) bad.seek.push(`${n}: ${JSON.stringify({ page: p1, native: p2 })}`);
  }
  check('every page FLAC output passes flac -t', bad.test.length === 0, JSON.stringify(bad.test));
  check('flac -d of each gives the bytes flac -d gives of the command line\'s', bad.samples.length === 0, JSON.stringify(bad.samples));
  check('each carries the command line\'s tags', bad.tags.length === 0, bad.tags.join('\n'));
  check('STREAMINFO: the same samples, width, channels, rate and MD5', bad.streaminfo.length === 0, JSON.stringify(bad.streaminfo));
  check('the seek points of the command line\'s', bad.seek.length === 0, bad.seek.join('\n'));
  check('OGG entries unchanged', bad.ogg.length === 0, JSON.stringify(bad.ogg));

  const items = await page.evaluate(() => window.quenby.items());
  const failures = Object.fromEntries(items.filter((i) => i.status === 'failed').map((i) => [i.name, i.failureKind]));
  check('stored PCM of 32 bits and of 2 MHz fails as unsupported', failures['pcm32.NWA'] === 'unsupported' &&
    failures['rate_2mhz.NWA'] === 'unsupported', JSON.stringify(failures));
  const reasons = Object.fromEntries(items.filter((i) => i.status === 'failed').map((i) => [i.name, i.reason]));
  check('with the command line\'s reasons', ['pcm32.NWA', 'rate_2mhz.NWA'].every((n) => want.reasons[n] &&
    reasons[n] && reasons[n].includes(want.reasons[n])), JSON.stringify({ page: reasons['pcm32.NWA'], native: want.reasons['pcm32.NWA'] }));
  check('the same inputs failed, of the same kinds', JSON.stringify(failures, Object.keys(failures).sort()) ===
    JSON.stringify(want.failures, Object.keys(want.failures).sort()), JSON.stringify({ page: failures, native: want.failures }));
  check('no request left the page', foreign.length === 0, JSON.stringify(foreign));
  check('no error in the page', errors.length === 0, JSON.stringify(errors));
} catch (e) {
  check('the FLAC run', false, e.stack || String(e));
} finally {
  await browser.close();
  server.close();
}
fs.rmSync(work, { recursive: true, force: true });
console.log(`${passed} passed, ${failed} failed`);
process.exit(failed ? 1 : 0);
