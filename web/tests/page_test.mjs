// The built page in Debian's Chromium, headless, driven as a user would: files dropped and
// picked, a folder picked, outputs compared byte for byte with the native command line's, the
// reasons of failures, the ZIP read back, an output played, a long batch cancelled, the language
// switched, info, keyboard use, folder output, offline use, the Content-Security-Policy, and a
// browser without WebAssembly SIMD.
//
// node page_test.mjs SITE_DIR NATIVE_QUENBY SAMPLES_DIR
// Environment: QUENBY_CHROMIUM (default /usr/bin/chromium).
import { chromium } from 'playwright-core';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { startServer, CONTENT_SECURITY_POLICY } from '../serve.mjs';
import { damagedInputs } from './damaged_inputs.mjs';

const [siteDir, quenbyArg, samplesDir] = process.argv.slice(2);
const quenby = quenbyArg && path.resolve(quenbyArg);  // run from other folders
if (!siteDir || !quenbyArg || !samplesDir) {
  console.error('usage: node page_test.mjs SITE_DIR NATIVE_QUENBY SAMPLES_DIR');
  process.exit(2);
}

let passed = 0, failed = 0;
function check(what, ok, detail = '') {
  if (ok) { ++passed; console.log(`ok   ${what}`); } else { ++failed; console.log(`FAIL ${what} ${detail}`.trimEnd()); }
}
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'quenby-page-test-'));

const samples = {};
for (const n of fs.readdirSync(samplesDir).sort()) {
  if (/\.(nwa|nwk|ovk)$/i.test(n)) samples[n] = new Uint8Array(fs.readFileSync(path.join(samplesDir, n)));
}
const sampleInputs = Object.entries(samples).map(([name, bytes]) => ({ name, bytes }));
const damaged = damagedInputs(samples);

// The native command line on these inputs, in this order: {outputs: {path: Buffer}, failed: [name]}.
let nativeRuns = 0;
function native(inputs) {
  const dir = path.join(work, `native-${nativeRuns++}`);
  const inDir = path.join(dir, 'in'), outDir = path.join(dir, 'out');
  fs.mkdirSync(inDir, { recursive: true });
  for (const { name, bytes } of inputs) fs.writeFileSync(path.join(inDir, name), bytes);
  // Run from the inputs' folder with their bare names, so that its reasons name them as the page does.
  const r = spawnSync(quenby, ['--json', '-q', '-o', outDir, ...inputs.map((i) => i.name)], { cwd: inDir, encoding: 'utf8', maxBuffer: 256 << 20 });
  const outputs = {}, folders = [];
  const walk = (rel) => {
    for (const e of fs.readdirSync(path.join(outDir, rel)).sort()) {
      const r2 = rel ? `${rel}/${e}` : e;
      if (fs.statSync(path.join(outDir, r2)).isDirectory()) { folders.push(r2); walk(r2); }
      else outputs[r2] = fs.readFileSync(path.join(outDir, r2));
    }
  };
  if (fs.existsSync(outDir)) walk('');
  const failedReports = r.stdout.split('\n').filter(Boolean).map((l) => JSON.parse(l)).filter((x) => x.result === 'failed');
  const failedNames = failedReports.map((x) => x.input);
  const reasons = Object.fromEntries(failedReports.map((x) => [x.input, x.reason]));
  return { outputs, folders: folders.sort(), failed: failedNames.sort(), reasons };
}

// A stored ZIP read back: {files: {path: Buffer}, folders: [path]}, checking each entry's CRC-32
// on the way; Zip64 fields are read where the classic ones say so.
function readZip(buf) {
  const crcTable = new Int32Array(256).map((_, n) => {
    let c = n;
    for (let k = 0; k < 8; ++k) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    return c;
  });
  const crc = (b) => { let c = -1; for (const x of b) c = crcTable[(c ^ x) & 0xff] ^ (c >>> 8); return ~c >>> 0; };
  const end = buf.lastIndexOf(Buffer.from([0x50, 0x4b, 0x05, 0x06]));
  let count = buf.readUInt16LE(end + 10);
  let at = buf.readUInt32LE(end + 16);
  if (count === 0xffff || at === 0xffffffff) {
    const end64 = Number(buf.readBigUInt64LE(end - 20 + 8));
    if (buf.readUInt32LE(end64) !== 0x06064b50) throw new Error('bad Zip64 end record');
    count = Number(buf.readBigUInt64LE(end64 + 32));
    at = Number(buf.readBigUInt64LE(end64 + 48));
  }
  const files = {}, folders = [];
  for (let i = 0; i < count; ++i) {
    if (buf.readUInt32LE(at) !== 0x02014b50) throw new Error('bad central directory');
    const method = buf.readUInt16LE(at + 10), want = buf.readUInt32LE(at + 16);
    let size = buf.readUInt32LE(at + 20);
    const nameLength = buf.readUInt16LE(at + 28), extra = buf.readUInt16LE(at + 30), comment = buf.readUInt16LE(at + 32);
    let local = buf.readUInt32LE(at + 42);
    const name = buf.subarray(at + 46, at + 46 + nameLength).toString('utf8');
    // The Zip64 field holds the sizes and offset whose classic fields are all ones.
    for (let e = at + 46 + nameLength; e < at + 46 + nameLength + extra;) {
      const id = buf.readUInt16LE(e), length = buf.readUInt16LE(e + 2);
      if (id === 1) {
        let v = e + 4;
        if (size === 0xffffffff) { size = Number(buf.readBigUInt64LE(v)); v += 16; }
        if (local === 0xffffffff) local = Number(buf.readBigUInt64LE(v));
      }
      e += 4 + length;
    }
    if (name.endsWith('/')) folders.push(name.slice(0, -1));
    else {
      const dataAt = local + 30 + buf.readUInt16LE(local + 26) + buf.readUInt16LE(local + 28);
      const data = buf.subarray(dataAt, dataAt + size);
      if (method !== 0 || crc(data) !== want) throw new Error(`entry ${name}: method ${method}, CRC mismatch`);
      files[name] = Buffer.from(data);
    }
    at += 46 + nameLength + extra + comment;
  }
  return { files, folders: folders.sort() };
}

const sameBytes = (a, b) => Buffer.compare(Buffer.from(a), Buffer.from(b)) === 0;
function compareOutputs(what, got, want) {
  const gotNames = Object.keys(got).sort(), wantNames = Object.keys(want).sort();
  check(`${what}: the same ${wantNames.length} outputs as the command line`,
    JSON.stringify(gotNames) === JSON.stringify(wantNames), JSON.stringify({ page: gotNames, native: wantNames }));
  const differ = wantNames.filter((n) => got[n] && !sameBytes(got[n], want[n]));
  check(`${what}: every output byte for byte as the command line's`, differ.length === 0 && gotNames.length > 0,
    JSON.stringify(differ));
}

const server = await startServer(siteDir, 0);
const origin = `http://127.0.0.1:${server.address().port}`;
const browser = await chromium.launch({
  executablePath: process.env.QUENBY_CHROMIUM || '/usr/bin/chromium',
  args: ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync', '--autoplay-policy=no-user-gesture-required'],
});

// A fresh page; every request that is not for the page's own files is recorded (and refused).
const foreign = [];
async function openPage(locale = 'en-US', query = '') {
  const context = await browser.newContext({ locale, acceptDownloads: true });
  await context.route((url) => !url.href.startsWith(origin), (route) => {
    foreign.push(route.request().url());
    return route.abort();
  });
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  page.on('console', (m) => { if (m.type() === 'error') errors.push(m.text()); });
  await page.goto(`${origin}/${query}`);
  await page.waitForFunction(() => window.quenby && document.getElementById('status').textContent !== '');
  return { context, page, errors };
}

const idle = (page, timeout = 60000) =>
  page.waitForFunction(() => !window.quenby.busy && document.body.className.indexOf('busy') < 0, null, { timeout });

// Outputs as the page holds them: {path: Uint8Array}.
async function pageOutputs(page) {
  const list = await page.evaluate(() => window.quenby.outputs().map((o) => o.path));
  const out = {};
  for (const p of list) out[p] = Buffer.from(await page.evaluate(async (q) => [...await window.quenby.outputBytes(q)], p));
  return out;
}

// Drops files on the drop zone as a browser's drag and drop delivers them.
async function dropFiles(page, inputs) {
  const payload = inputs.map(({ name, bytes }) => ({ name, data: Buffer.from(bytes).toString('base64') }));
  const dataTransfer = await page.evaluateHandle((files) => {
    const dt = new DataTransfer();
    for (const f of files) {
      const bin = atob(f.data);
      const bytes = new Uint8Array(bin.length);
      for (let i = 0; i < bin.length; ++i) bytes[i] = bin.charCodeAt(i);
      dt.items.add(new File([bytes], f.name));
    }
    return dt;
  }, payload);
  await page.dispatchEvent('#drop', 'drop', { dataTransfer });
}

async function run(name, body) {
  try {
    await body();
  } catch (e) {
    check(name, false, e.stack || String(e));
  }
}

// ---- conversion of dropped samples and damaged files, against the command line
await run('drop', async () => {
  const { context, page, errors } = await openPage();
  const inputs = [...sampleInputs, ...damaged, { name: 'notes.txt', bytes: new TextEncoder().encode('not a sound file\n') }];
  await dropFiles(page, inputs);
  await idle(page);
  const want = native(inputs);
  compareOutputs('dropped samples and damaged files', await pageOutputs(page), want.outputs);
  const items = await page.evaluate(() => window.quenby.items());
  const failedNames = items.filter((i) => i.status === 'failed').map((i) => i.name).sort();
  check(`the same ${want.failed.length} inputs failed as on the command line`,
    JSON.stringify(failedNames) === JSON.stringify(want.failed), JSON.stringify({ page: failedNames, native: want.failed }));
  // Each failed row shows the reason the command line gives, and the page's words for its kind.
  const shown = await page.$$eval('tr.item[data-status="failed"]', (rows) => rows.map((r) => ({
    name: r.querySelector('td.name').textContent, kind: r.querySelector('.reason').dataset.kind,
    words: r.querySelector('.reason').textContent, text: r.querySelector('.result').textContent })));
  const wrongReasons = shown.filter((s) => {
    const want1 = want.reasons[s.name];
    // A conflict names the output folder, which is another on each side: its kind is compared.
    const sameWords = want1 && (want1.kind === 'conflict' || s.text.includes(want1.message));
    return !want1 || s.kind !== want1.kind || !sameWords || !s.words.trim();
  });
  check(`each failed input shows the command line's reason (${shown.length})`,
    shown.length === want.failed.length && wrongReasons.length === 0, JSON.stringify({ wrongReasons, native: want.reasons }));
  check('the file of another kind is skipped', items.find((i) => i.name === 'notes.txt')?.status === 'skipped');
  const rowKinds = await page.$$eval('tr.item', (rows) => rows.map((r) => [r.children[0].textContent, r.children[1].textContent, r.children[2].textContent]));
  check('the list shows each input with its kind and size',
    rowKinds.length === inputs.length && rowKinds.every(([n, k, s]) => n && k && /\d/.test(s)), JSON.stringify(rowKinds.slice(0, 3)));
  const status = await page.textContent('#status');
  check('the closing line counts converted, failed and skipped inputs',
    status.includes(`${want.failed.length} failed`) && status.includes('1 skipped'), status);
  const bars = await page.evaluate(() => ['entries-bar', 'bytes-bar'].map((id) => {
    const b = document.getElementById(id); return [b.value, b.max];
  }));
  check('both progress bars are full at the end', bars.every(([v, m]) => v === m && m > 1), JSON.stringify(bars));

  // The ZIP: what it holds is said before it is made; read back, it is the command line's folder.
  const holds = await page.textContent('#zip');
  const outputCount = Object.keys(want.outputs).length;
  check('the ZIP button says what the ZIP will hold', holds.includes('ZIP') && holds.includes(`${outputCount} files`), holds);
  const [download] = await Promise.all([page.waitForEvent('download'), page.click('#zip')]);
  const zipPath = path.join(work, 'outputs.zip');
  await download.saveAs(zipPath);
  const zip = readZip(fs.readFileSync(zipPath));
  compareOutputs('the ZIP read back', zip.files, want.outputs);
  check('the ZIP holds the folders the command line makes, empty ones too',
    JSON.stringify(zip.folders) === JSON.stringify(want.folders), JSON.stringify({ zip: zip.folders, native: want.folders }));
  const said = await page.textContent('#status');
  const zipSize = fs.statSync(zipPath).size;
  check('the page says how large the ZIP is and how many entries it holds, to check it by',
    said.includes(new Intl.NumberFormat('en').format(zipSize)) && said.includes(`${Object.keys(zip.files).length + zip.folders.length} entries`) && said.includes('unzip -t'), said);
  const unzip = spawnSync('unzip', ['-tq', zipPath], { encoding: 'utf8' });
  check('unzip finds the ZIP intact', unzip.status === 0, unzip.stdout + unzip.stderr);

  // Play one output: its duration is that of its samples.
  const wav = want.outputs['bgm_stereo16_level2_rle.wav'];
  const seconds = wav.readUInt32LE(40) / wav.readUInt32LE(28);
  // Players are made as outputs come into view.
  const showPlayer = async (p) => {
    await page.locator(`li[data-path="${p}"]`).scrollIntoViewIfNeeded();
    await page.waitForSelector(`li[data-path="${p}"] audio`);
  };
  await showPlayer('bgm_stereo16_level2_rle.wav');
  const played = await page.evaluate(async () => {
    const audio = document.querySelector('li[data-path="bgm_stereo16_level2_rle.wav"] audio');
    audio.muted = true;
    await audio.play();
    await new Promise((r) => setTimeout(r, 300));
    return { duration: audio.duration, time: audio.currentTime };
  });
  check(`an output plays, and lasts its ${seconds.toFixed(3)} s`, Math.abs(played.duration - seconds) < 0.01 && played.time > 0,
    JSON.stringify(played));
  await showPlayer('voices/voices_000.wav');
  // The picture is drawn from the stored output once it is read.
  await page.waitForSelector('li[data-path="voices/voices_000.wav"] canvas[data-drawn]');
  const drawn = await page.evaluate(() => {
    const c = document.querySelector('li[data-path="voices/voices_000.wav"] canvas');
    const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
    let painted = 0;
    for (let i = 3; i < d.length; i += 4) if (d[i]) ++painted;
    return painted;
  });
  check('each output has its waveform drawn', drawn > 100, `${drawn} pixels`);
  const link = await page.getAttribute('li[data-path="voices/voices_000.wav"] a.download', 'download');
  check('each output can be downloaded under its own name', link === 'voices_000.wav', link);

  // info, as the command line gives it.
  await page.click('tr.item:has(td.name:text-is("voices.nwk")) .info-button');
  await page.waitForSelector('tr.details .info ol.entries li');
  const infoText = await page.textContent('tr.item:has(td.name:text-is("voices.nwk")) + tr.details .info');
  check('info of an archive lists its entries', /Entries\s*3/.test(infoText) && (infoText.match(/Entry 00\d/g) || []).length === 3, infoText);
  await page.click('tr.item:has(td.name:text-is("bgm_stereo16_level2_rle.nwa")) .info-button');
  await page.waitForFunction(() => [...document.querySelectorAll('.info dl')].length >= 2);
  const nwaInfo = await page.textContent('tr.item:has(td.name:text-is("bgm_stereo16_level2_rle.nwa")) + tr.details .info');
  check('info of a stream gives its format, channels, bits, rate, duration and blocks',
    /level 2/.test(nwaInfo) && /Channels\s*2/.test(nwaInfo) && /16/.test(nwaInfo) && /22050 Hz/.test(nwaInfo) &&
    nwaInfo.includes(`${seconds.toFixed(3).replace(/0+$/, '')}`) && /Blocks\s*13/.test(nwaInfo), nwaInfo);

  // The language.
  const before = await page.textContent('h1');
  await page.click('#lang');
  const after = { h1: await page.textContent('h1'), lang: await page.getAttribute('html', 'lang'),
    cancel: await page.textContent('#cancel'), result: await page.textContent('tr.item[data-status="failed"] .result') };
  check('the language switches to Japanese', before.includes('game sound') && after.lang === 'ja' &&
    after.h1.includes('ゲーム') && after.cancel === 'キャンセル' && after.result.includes('失敗'), JSON.stringify(after));
  await page.click('#lang');
  check('and back to English', (await page.getAttribute('html', 'lang')) === 'en' && (await page.textContent('#cancel')) === 'Cancel');
  check('no script error on the page', errors.length === 0, JSON.stringify(errors));
  await context.close();
});

// ---- the browser's language chooses the texts
await run('language', async () => {
  const { context, page } = await openPage('ja-JP');
  check('a Japanese browser gets Japanese texts', (await page.getAttribute('html', 'lang')) === 'ja' &&
    (await page.textContent('#pick-files')).includes('ファイル'));
  await context.close();
});

// ---- a picked folder: its own convertible files, in sorted order; subfolders are left alone
await run('folder', async () => {
  const { context, page } = await openPage();
  const dir = path.join(work, 'picked');
  fs.mkdirSync(path.join(dir, 'inner'), { recursive: true });
  const names = ['voices.nwk', 'JINGLE_PCM16.NWA', 'se_stereo8_level3.nwa'];
  for (const n of names) fs.writeFileSync(path.join(dir, n), samples[n]);
  fs.writeFileSync(path.join(dir, 'inner', 'effects.ovk'), samples['effects.ovk']);
  fs.writeFileSync(path.join(dir, 'readme.txt'), 'x');
  await page.setInputFiles('#folder', dir);
  await idle(page);
  const got = (await page.evaluate(() => window.quenby.items())).map((i) => i.name);
  check('a picked folder gives its own sound files in sorted order', JSON.stringify(got) === JSON.stringify([...names].sort()),
    JSON.stringify(got));
  const want = native([...names].sort().map((n) => ({ name: n, bytes: samples[n] })));
  compareOutputs('a picked folder', await pageOutputs(page), want.outputs);

  // Outputs straight into a folder (here the origin's private folder stands for the one the
  // user would choose in the picker).
  await page.evaluate(() => {
    window.showDirectoryPicker = async () => (await navigator.storage.getDirectory()).getDirectoryHandle('chosen', { create: true });
  });
  await page.click('#to-folder');
  await page.waitForFunction(() => document.getElementById('folder-note').textContent !== '');
  await page.setInputFiles('#files', [{ name: 'voice_mono16_level5.nwa', mimeType: 'application/octet-stream', buffer: Buffer.from(samples['voice_mono16_level5.nwa']) }]);
  await idle(page);
  await page.waitForTimeout(500);
  const written = await page.evaluate(async () => {
    const out = {};
    const walk = async (dir, prefix) => {
      for await (const [name, handle] of dir.entries()) {
        if (handle.kind === 'directory') await walk(handle, `${prefix}${name}/`);
        else out[`${prefix}${name}`] = [...new Uint8Array(await (await handle.getFile()).arrayBuffer())];
      }
    };
    await walk(await (await navigator.storage.getDirectory()).getDirectoryHandle('chosen'), '');
    return out;
  });
  const wantAll = native([...[...names].sort(), 'voice_mono16_level5.nwa'].map((n) => ({ name: n, bytes: samples[n] })));
  compareOutputs('outputs written into a chosen folder', Object.fromEntries(Object.entries(written).map(([k, v]) => [k, Buffer.from(v)])), wantAll.outputs);
  await context.close();
});

// ---- a long batch, cancelled: two workers, each on a long archive, and inputs waiting behind
await run('cancel', async () => {
  const { context, page } = await openPage('en-US', '?workers=2');
  const longArchive = (entry, count) => {
    const archive = Buffer.alloc(4 + 12 * count + entry.length * count);
    archive.writeInt32LE(count, 0);
    for (let i = 0; i < count; ++i) {
      const offset = 4 + 12 * count + entry.length * i;
      archive.writeUInt32LE(entry.length, 4 + 12 * i);
      archive.writeUInt32LE(offset, 8 + 12 * i);
      archive.set(entry, offset);
    }
    return archive;
  };
  const count = 20000;
  const longs = [{ name: 'long.nwk', bytes: longArchive(samples['se_mono8_level0_rle.nwa'], count) },
    { name: 'long2.nwk', bytes: longArchive(samples['se_stereo8_level3.nwa'], count) }];
  const waiting = ['bgm_stereo16_level2_rle.nwa', 'voices.nwk', 'effects.ovk', 'JINGLE_PCM16.NWA'];
  // Given as files on disk: the archives are larger than Playwright hands over from memory.
  const cancelDir = path.join(work, 'cancel');
  fs.mkdirSync(cancelDir, { recursive: true });
  for (const { name, bytes } of longs) fs.writeFileSync(path.join(cancelDir, name), bytes);
  for (const n of waiting) fs.writeFileSync(path.join(cancelDir, n), samples[n]);
  const files = [...longs.map((l) => l.name), ...waiting].map((n) => path.join(cancelDir, n));
  await page.setInputFiles('#files', files);
  await page.waitForFunction(() => document.getElementById('entries-bar').value >= 1);
  // The page answers while the workers convert: a frame comes within a moment, again and again.
  let slowest = 0;
  for (let i = 0; i < 5; ++i) {
    const start = Date.now();
    await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => r())));
    slowest = Math.max(slowest, Date.now() - start);
  }
  check('the page stays responsive while a long batch converts', slowest < 500 &&
    await page.evaluate(() => window.quenby.busy), `slowest frame ${slowest} ms`);
  await page.click('#cancel');
  await idle(page);
  const items = await page.evaluate(() => window.quenby.items());
  const outputs = await page.evaluate(() => window.quenby.outputs().map((o) => o.path));
  // The first long archive was under way; the second too, unless the cancel came before its
  // worker began it.
  const cutOff = (i) => i.status === 'interrupted' && i.made > 0 && i.made < count && i.made === i.outputs.length;
  check('the long archives under way were cut off by the cancel, each with the outputs it wrote',
    cutOff(items[0]) && (cutOff(items[1]) || (items[1].status === 'cancelled' && items[1].outputs.length === 0)),
    JSON.stringify(items.slice(0, 2).map((i) => [i.status, i.made, i.outputs.length])));
  const interrupted = items.filter((i) => i.status === 'interrupted').length;
  check('inputs not begun are not started and say so',
    items.slice(2).every((i) => i.status === 'cancelled' && i.outputs.length === 0), JSON.stringify(items.map((i) => i.status)));
  const rows = await page.$$eval('tr.item .result', (cells) => cells.map((c) => c.textContent));
  check('the list says how many outputs an interrupted input wrote, and that the others were not started',
    rows[0] === `interrupted: ${items[0].made} of ${count} outputs written` && rows.slice(2).every((r) => r.includes('not started')),
    JSON.stringify(rows));
  const status = await page.textContent('#status');
  check('the page says the batch was cancelled, with counts that agree',
    status.startsWith('Cancelled') && status.includes(`${interrupted} interrupted`) &&
    status.includes(`${items.length - interrupted} not started`), status);
  const progressText = await page.textContent('#progress-text');
  check('the outputs counted are the outputs made', progressText.startsWith(`${outputs.length} of `), progressText);
  // What was made is exactly what the command line makes of those entries.
  const want = native(longs);
  const got = await pageOutputs(page);
  const differ = Object.keys(got).filter((p) => !want.outputs[p] || !sameBytes(got[p], want.outputs[p]));
  check('the outputs made before the cancel are those of the command line', differ.length === 0 && Object.keys(got).length === outputs.length,
    JSON.stringify(differ.slice(0, 5)));

  // Clear works at once, also while a batch converts, and the page goes on working.
  await page.setInputFiles('#files', files.slice(0, 1));
  await page.waitForFunction(() => document.getElementById('entries-bar').value >= 1);
  await page.click('#clear');
  check('Clear empties the list while a batch converts',
    (await page.evaluate(() => window.quenby.items().length)) === 0 && !(await page.evaluate(() => window.quenby.busy)));
  await page.setInputFiles('#files', [files[2]]);
  await idle(page);
  check('after Clear the page converts again',
    JSON.stringify(await page.evaluate(() => window.quenby.outputs().map((o) => o.path))) === '["bgm_stereo16_level2_rle.wav"]');
  await context.close();
});

// ---- a cancel reaches the inputs a worker holds ahead of the one it converts: not started
await run('cancel held inputs', async () => {
  const { context, page } = await openPage('en-US', '?workers=1&ahead=8');
  const dir = path.join(work, 'cancel');
  const waiting = ['bgm_stereo16_level2_rle.nwa', 'voices.nwk', 'effects.ovk', 'JINGLE_PCM16.NWA'];
  // long.nwk from the test before, first: the one worker is given it and every input behind it.
  await page.setInputFiles('#files', ['long.nwk', ...waiting].map((n) => path.join(dir, n)));
  await page.waitForFunction(() => document.getElementById('entries-bar').value >= 1);
  await page.click('#cancel');
  await idle(page);
  const items = await page.evaluate(() => window.quenby.items());
  check('inputs a worker held and had not begun are not started, with no outputs',
    items[0].status === 'interrupted' && items.slice(1).every((i) => i.status === 'cancelled' && i.outputs.length === 0),
    JSON.stringify(items.map((i) => [i.status, i.outputs.length])));
  const status = await page.textContent('#status');
  check('and counted so', status.includes('1 interrupted') && status.includes(`${waiting.length} not started`), status);
  await context.close();
});

// ---- one worker or several: the same results, in the same order, on every damaged case
await run('workers', async () => {
  const inputs = [...damaged, ...sampleInputs];
  const results = [];
  for (const query of ['?workers=1', '']) {
    const { context, page } = await openPage('en-US', query);
    await dropFiles(page, inputs);
    await idle(page);
    results.push({
      workers: await page.evaluate(() => window.quenby.workers),
      items: await page.evaluate(() => window.quenby.items()),
      outputs: Object.fromEntries(Object.entries(await pageOutputs(page)).map(([p, b]) => [p, b.toString('base64')])),
      folders: await page.evaluate(() => window.quenby.folders().sort()),
      rows: await page.$$eval('tr.item .result', (cells) => cells.map((c) => c.textContent)),
    });
    await context.close();
  }
  const [one, many] = results;
  check(`${many.workers} workers give what one gives: every input's result and reason, in list order`,
    many.workers > 1 && JSON.stringify(one.items) === JSON.stringify(many.items) && JSON.stringify(one.rows) === JSON.stringify(many.rows),
    JSON.stringify({ one: one.items.filter((x, i) => JSON.stringify(x) !== JSON.stringify(many.items[i])), many: many.items.filter((x, i) => JSON.stringify(x) !== JSON.stringify(one.items[i])) }).slice(0, 2000));
  check('and the same outputs and folders, byte for byte',
    JSON.stringify(Object.entries(one.outputs).sort()) === JSON.stringify(Object.entries(many.outputs).sort()) &&
    JSON.stringify(one.folders) === JSON.stringify(many.folders));
});

// ---- a browser without WebAssembly SIMD: the core built without it, the same results
await run('plain core', async () => {
  const context = await browser.newContext({ locale: 'en-US', acceptDownloads: true });
  // The browser's answer for any module holding SIMD instructions (the 0xfd prefix) is no.
  await context.addInitScript(() => {
    const validate = WebAssembly.validate;
    WebAssembly.validate = (bytes) => {
      const view = bytes instanceof ArrayBuffer ? new Uint8Array(bytes) : new Uint8Array(bytes.buffer, bytes.byteOffset, bytes.byteLength);
      return view.includes(0xfd) ? false : validate(bytes);
    };
  });
  const cores = [];
  // The page's own requests (the service worker's, which keeps every file for offline use, aside).
  context.on('request', (r) => { if (r.serviceWorker()) return; const m = /\/(quenby_core\w*)\.wasm$/.exec(r.url()); if (m) cores.push(m[1]); });
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  page.on('console', (m) => { if (m.type() === 'error') errors.push(m.text()); });
  await page.goto(`${origin}/`);
  await page.waitForFunction(() => window.quenby && document.getElementById('status').textContent !== '');
  const inputs = [...sampleInputs, ...damaged];
  await dropFiles(page, inputs);
  await idle(page);
  check('without SIMD the page loads only the core built without it',
    (await page.evaluate(() => window.quenby.core)) === 'plain' && cores.length > 0 && cores.every((c) => c === 'quenby_core_plain'),
    JSON.stringify(cores));
  const want = native(inputs);
  compareOutputs('the core without SIMD', await pageOutputs(page), want.outputs);
  const items = await page.evaluate(() => window.quenby.items());
  const failedNames = items.filter((i) => i.status === 'failed').map((i) => i.name).sort();
  check('and the same inputs fail as on the command line', JSON.stringify(failedNames) === JSON.stringify(want.failed),
    JSON.stringify({ page: failedNames, native: want.failed }));
  const note = await page.textContent('#core-note');
  check('the page says it runs without SIMD, more slowly', (await page.isVisible('#core-note')) && note.includes('SIMD') && note.includes('slowly'), note);
  check('no script error without SIMD', errors.length === 0, JSON.stringify(errors));
  await context.close();
});

// ---- the small things: long names, short words, accessible names, empty outputs
await run('layout', async () => {
  const { context, page, errors } = await openPage();
  const longName = `${'a'.repeat(235)}.nwa`;
  const empty = damaged.find((d) => d.name === 'ovk_empty_entry.ovk');
  await dropFiles(page, [{ name: longName, bytes: samples['se_mono8_level0_rle.nwa'] }, empty,
    { name: 'bgm_stereo16_level2_rle.nwa', bytes: samples['bgm_stereo16_level2_rle.nwa'] }]);
  await idle(page);
  const widths = await page.evaluate(() => ({ page: document.documentElement.scrollWidth, window: window.innerWidth,
    table: document.getElementById('list').getBoundingClientRect().width, main: document.querySelector('main').getBoundingClientRect().width }));
  check('a long name without spaces breaks instead of widening the table', widths.page <= widths.window && widths.table <= widths.main + 1,
    JSON.stringify(widths));
  // An empty output gets no player (nothing to play, and no error from the browser).
  const emptyPath = 'ovk_empty_entry/ovk_empty_entry_000.ogg';
  await page.locator(`li[data-path="${emptyPath}"]`).scrollIntoViewIfNeeded();
  await page.waitForSelector(`li[data-path="${emptyPath}"][data-ready]`);
  const emptyShown = await page.evaluate((p) => {
    const li = document.querySelector(`li[data-path="${p}"]`);
    return { audio: !!li.querySelector('audio'), text: li.querySelector('.player').textContent };
  }, emptyPath);
  check('an empty output is shown as empty, without a player', !emptyShown.audio && emptyShown.text.includes('0 bytes'), JSON.stringify(emptyShown));
  await page.locator('li[data-path="bgm_stereo16_level2_rle.wav"]').scrollIntoViewIfNeeded();
  await page.waitForSelector('li[data-path="bgm_stereo16_level2_rle.wav"] canvas');
  await page.click('#lang');
  const ja = await page.evaluate(() => {
    const info = document.querySelector('tr.item:last-of-type .info-button') || document.querySelectorAll('.info-button')[2];
    const lang = document.getElementById('lang').getBoundingClientRect();
    const buttons = [...document.querySelectorAll('.info-button')];
    return { labels: buttons.map((b) => b.getAttribute('aria-label')), heights: buttons.map((b) => b.getBoundingClientRect().height),
      langHeight: lang.height, canvas: document.querySelector('li[data-path="bgm_stereo16_level2_rle.wav"] canvas.waveform').getAttribute('aria-label'), text: info.textContent };
  });
  check('情報 stays on one line', ja.heights.every((h) => h <= ja.langHeight + 1) && ja.text === '情報', JSON.stringify(ja));
  check('accessible names follow the language switch',
    ja.labels[2] === 'bgm_stereo16_level2_rle.nwa の情報' && ja.canvas === 'bgm_stereo16_level2_rle.wav の波形', JSON.stringify(ja));
  check('no script or media error on the page', errors.length === 0, JSON.stringify(errors));
  await context.close();
});

// ---- keyboard: every control is reached with Tab, and the drop zone opens the file chooser
await run('keyboard', async () => {
  const { context, page } = await openPage();
  const reached = [];
  // Six steps: lang, the drop zone, both pickers, the folder output and the list's clearing
  // (Cancel and ZIP are disabled while there is nothing to cancel or to pack); more would leave
  // the page for the browser's own controls.
  for (let i = 0; i < 6; ++i) {
    await page.keyboard.press('Tab');
    reached.push(await page.evaluate(() => document.activeElement?.id || document.activeElement?.tagName));
  }
  check('Tab reaches the language switch, the drop zone and the pickers',
    ['lang', 'drop', 'pick-files', 'pick-folder'].every((id) => reached.includes(id)), JSON.stringify(reached));
  const [chooser] = await Promise.all([page.waitForEvent('filechooser', { timeout: 10000 }), page.press('#drop', 'Enter')]);
  await chooser.setFiles([{ name: 'se_mono8_level0_rle.nwa', mimeType: 'application/octet-stream', buffer: Buffer.from(samples['se_mono8_level0_rle.nwa']) }]);
  await idle(page);
  check('Enter on the drop zone picks files that are then converted',
    (await page.evaluate(() => window.quenby.outputs().map((o) => o.path))).join() === 'se_mono8_level0_rle.wav');
  await context.close();
});

// ---- the Content-Security-Policy and offline use
await run('csp and offline', async () => {
  const response = await fetch(`${origin}/`);
  check('the server sends the page\'s Content-Security-Policy', response.headers.get('content-security-policy') === CONTENT_SECURITY_POLICY);
  const worker = await fetch(`${origin}/worker.mjs`);
  check('the worker gets the policy too', worker.headers.get('content-security-policy') === CONTENT_SECURITY_POLICY);
  const { context, page } = await openPage();
  const meta = await page.getAttribute('meta[http-equiv="Content-Security-Policy"]', 'content');
  check('the page carries the policy itself', meta.includes("connect-src 'self'") && meta.includes("default-src 'self'"));
  const blocked = await page.evaluate(async () => {
    const violations = [];
    document.addEventListener('securitypolicyviolation', (e) => violations.push(e.violatedDirective));
    let fetched = true;
    try { await fetch('http://192.0.2.1/'); } catch { fetched = false; }
    const img = new Image();
    img.src = 'http://192.0.2.1/x.png';
    await new Promise((r) => { img.onerror = r; img.onload = r; setTimeout(r, 1000); });
    return { fetched, violations };
  });
  check('a request to another address is refused by the policy',
    !blocked.fetched && blocked.violations.includes('connect-src') && blocked.violations.includes('img-src'), JSON.stringify(blocked));
  check('no request ever left for another address', foreign.length === 0, JSON.stringify(foreign));

  // Offline: once the service worker has the files, the page loads and converts without a server.
  await page.evaluate(() => navigator.serviceWorker.ready);
  await page.reload();
  await page.waitForFunction(() => navigator.serviceWorker.controller !== null);
  await context.setOffline(true);
  await page.reload();
  await page.waitForFunction(() => window.quenby && document.getElementById('status').textContent !== '');
  await page.setInputFiles('#files', [{ name: 'voices.nwk', mimeType: 'application/octet-stream', buffer: Buffer.from(samples['voices.nwk']) }]);
  await idle(page);
  const outputs = await page.evaluate(() => window.quenby.outputs().map((o) => o.path));
  check('offline, the page still loads and converts', outputs.length === 3, JSON.stringify(outputs));
  await context.close();
});

await browser.close();
server.close();
fs.rmSync(work, { recursive: true, force: true });
console.log(`${passed} passed, ${failed} failed`);
process.exit(failed ? 1 : 0);
