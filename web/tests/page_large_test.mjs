// A batch larger than the memory the test allows the page, in Debian's Chromium, headless: two
// stored-PCM streams whose outputs are each more than 2 GiB (sparse files, so the inputs take
// little disk), then the samples. Every output goes into the browser's storage as it is made and
// out again as one ZIP, which needs Zip64 (its later entries and its central directory begin
// beyond 4 GiB). The memory of every Chromium process (their PSS summed) is sampled from the
// idle page to the end of the download; the ZIP is read back with unzip and Python, byte for
// byte against the native command line.
//
// node page_large_test.mjs SITE_DIR NATIVE_QUENBY SAMPLES_DIR
// Environment: QUENBY_CHROMIUM (default /usr/bin/chromium), QUENBY_LARGE_TEST_DIR (where the
// inputs, the browser's profile and the download go; default the system's temporary folder).
import { chromium } from 'playwright-core';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { startServer } from '../serve.mjs';

const [siteDir, quenbyArg, samplesDir] = process.argv.slice(2);
if (!siteDir || !quenbyArg || !samplesDir) {
  console.error('usage: node page_large_test.mjs SITE_DIR NATIVE_QUENBY SAMPLES_DIR');
  process.exit(2);
}
const quenby = path.resolve(quenbyArg);
// What the page may grow by over the idle page while it converts and saves the batch.
const MEMORY_ALLOWED = 512 * 1024 * 1024;

let passed = 0, failed = 0;
function check(what, ok, detail = '') {
  if (ok) { ++passed; console.log(`ok   ${what}`); } else { ++failed; console.log(`FAIL ${what} ${detail}`.trimEnd()); }
}
const work = fs.mkdtempSync(path.join(process.env.QUENBY_LARGE_TEST_DIR || os.tmpdir(), 'quenby-page-large-'));

// A stored-PCM stream of the largest size the header allows: 16-bit stereo, 2^31 - 2 bytes of
// samples. Only a few pieces are written (a pattern of its own at the start, in the middle and
// at the end); the rest is a hole that reads as zeros.
function sparseStream(file, seed) {
  const dataSize = 0x7ffffffe;
  const header = Buffer.alloc(44);
  header.writeInt16LE(2, 0);
  header.writeInt16LE(16, 2);
  header.writeUInt32LE(44100, 4);
  header.writeInt32LE(-1, 8);          // stored PCM
  header.writeInt32LE(dataSize, 20);
  header.writeUInt32LE(dataSize + 44, 24);
  header.writeInt32LE(dataSize / 2, 28);
  const fd = fs.openSync(file, 'w');
  fs.writeSync(fd, header, 0, 44, 0);
  const piece = Buffer.alloc(1 << 20);
  for (let i = 0; i < piece.length; ++i) piece[i] = (i * seed + (i >> 9)) & 0xff;
  for (const at of [44, 44 + 0x40000000, 44 + dataSize - piece.length]) fs.writeSync(fd, piece, 0, piece.length, at);
  fs.ftruncateSync(fd, 44 + dataSize);
  fs.closeSync(fd);
  return 44 + dataSize;  // the WAV's size: its header, then the samples
}

// The summed PSS of every process below this one (the browser's), from /proc.
function treePss(rootPid) {
  const children = new Map();
  for (const d of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(d)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${d}/stat`, 'utf8');
      const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      if (!children.has(ppid)) children.set(ppid, []);
      children.get(ppid).push(Number(d));
    } catch { /* gone */ }
  }
  let total = 0;
  const parts = [];
  const visit = (pid) => {
    if (pid !== rootPid) try {
      const m = /Pss:\s+(\d+) kB/.exec(fs.readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8'));
      if (m) {
        total += Number(m[1]) * 1024;
        const type = /--type=([\w-]+)/.exec(fs.readFileSync(`/proc/${pid}/cmdline`, 'utf8').replace(/\0/g, ' '));
        const sub = /--utility-sub-type=([\w.]+)/.exec(fs.readFileSync(`/proc/${pid}/cmdline`, 'utf8').replace(/\0/g, ' '));
        parts.push(`${type ? type[1] : 'browser'}${sub ? ':' + sub[1] : ''}=${Math.round(Number(m[1]) / 1024)}M`);
      }
    } catch { /* gone */ }
    for (const c of children.get(pid) || []) visit(c);
  };
  visit(rootPid);
  treePss.parts = parts;
  return total;
}

const inputDir = path.join(work, 'in');
fs.mkdirSync(inputDir);
const bigNames = ['big_a.nwa', 'big_b.nwa'];
const bigSizes = bigNames.map((n, i) => sparseStream(path.join(inputDir, n), 7 + 6 * i));
const smallNames = fs.readdirSync(samplesDir).filter((n) => /\.(nwa|nwk|ovk)$/i.test(n)).sort();
for (const n of smallNames) fs.copyFileSync(path.join(samplesDir, n), path.join(inputDir, n));
const names = [...bigNames, ...smallNames];

const server = await startServer(siteDir, 0);
const origin = `http://127.0.0.1:${server.address().port}`;
const profile = path.join(work, 'profile');
const context = await chromium.launchPersistentContext(profile, {
  executablePath: process.env.QUENBY_CHROMIUM || '/usr/bin/chromium',
  args: ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync'],
  acceptDownloads: true, downloadsPath: path.join(work, 'downloads'), locale: 'en-US',
});
// The browser's processes are this process's descendants.
const rootPid = process.pid;
const page = context.pages()[0] || await context.newPage();
const errors = [];
page.on('pageerror', (e) => errors.push(e.message));
await page.goto(`${origin}/`);
await page.waitForFunction(() => window.quenby && document.getElementById('status').textContent.startsWith('Ready'));
await page.waitForTimeout(1500);
const idlePss = treePss(rootPid);
let peakPss = idlePss;
let peakParts = [];
const sampler = setInterval(() => {
  const now = treePss(rootPid);
  if (process.env.QUENBY_LARGE_TEST_TRACE) console.log(`pss ${Math.round(now / 2 ** 20)} MiB ${treePss.parts.join(' ')}`);
  if (now > peakPss) { peakPss = now; peakParts = treePss.parts; }
}, 250);

try {
  const started = Date.now();
  await page.setInputFiles('#files', names.map((n) => path.join(inputDir, n)));
  // The page goes on working while the large outputs are made: frames keep coming.
  let slowest = 0;
  for (;;) {
    const t = Date.now();
    await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => r())));
    slowest = Math.max(slowest, Date.now() - t);
    if (!await page.evaluate(() => window.quenby.busy)) break;
    await page.waitForTimeout(200);
  }
  const seconds = (Date.now() - started) / 1000;
  const items = await page.evaluate(() => window.quenby.items());
  check(`every input converted, the two of more than 2 GiB among them (${seconds.toFixed(1)} s)`,
    items.length === names.length && items.every((i) => i.status === 'converted'), JSON.stringify(items.map((i) => [i.name, i.status, i.reason])));
  const outputs = await page.evaluate(() => window.quenby.outputs());
  const sizeOf = Object.fromEntries(outputs.map((o) => [o.path, o.size]));
  check('the large outputs have their whole size', bigNames.every((n, i) => sizeOf[n.replace('.nwa', '.wav')] === bigSizes[i]),
    JSON.stringify(sizeOf));
  check('the page answers while the large outputs are made', slowest < 1000, `slowest frame ${slowest} ms`);

  const zipStarted = Date.now();
  const [download] = await Promise.all([page.waitForEvent('download', { timeout: 120000 }), page.click('#zip')]);
  const zipPath = await download.path();
  const zipSeconds = (Date.now() - zipStarted) / 1000;
  clearInterval(sampler);
  peakPss = Math.max(peakPss, treePss(rootPid));
  const zipSize = fs.statSync(zipPath).size;
  const said = await page.textContent('#status');
  check(`the ZIP is saved (${(zipSize / 1e9).toFixed(2)} GB in ${zipSeconds.toFixed(1)} s) and the page says its size`,
    zipSize > 2 ** 32 && said.includes(new Intl.NumberFormat('en').format(zipSize)), said);
  const growth = peakPss - idlePss;
  check(`the browser's memory grows by at most ${MEMORY_ALLOWED >> 20} MiB over the idle page ` +
    `(idle ${(idlePss / 2 ** 20).toFixed(0)} MiB, peak ${(peakPss / 2 ** 20).toFixed(0)} MiB)`, growth <= MEMORY_ALLOWED,
    `grew by ${(growth / 2 ** 20).toFixed(0)} MiB; at the peak: ${peakParts.join(' ')}`);

  const unzip = spawnSync('unzip', ['-tq', zipPath], { encoding: 'utf8' });
  check('unzip -t finds the ZIP intact', unzip.status === 0 && /No errors detected/.test(unzip.stdout), unzip.stdout + unzip.stderr);

  // Every entry against the command line's output, by SHA-256; the large ones are read from
  // `quenby -c` through a pipe, so that they need no disk.
  const nativeOut = path.join(work, 'native');
  const small = spawnSync(quenby, ['-q', '-o', nativeOut, ...smallNames], { cwd: inputDir });
  check('the command line converts the small inputs', small.status === 0);
  const py = spawnSync('python3', ['-c', `
import hashlib, json, os, struct, subprocess, sys, zipfile
zip_path, quenby, input_dir, native_dir = sys.argv[1:5]
big = sys.argv[5].split(',')
z = zipfile.ZipFile(zip_path)
def digest(stream):
    h = hashlib.sha256()
    for piece in iter(lambda: stream.read(1 << 22), b''):
        h.update(piece)
    return h.hexdigest()
got = {i.filename: digest(z.open(i)) for i in z.infolist() if not i.is_dir()}
want = {}
for name in big:
    p = subprocess.Popen([quenby, '-c', os.path.join(input_dir, name)], stdout=subprocess.PIPE)
    want[name[:-4] + '.wav'] = digest(p.stdout)
    p.wait()
for root, dirs, files in os.walk(native_dir):
    for f in files:
        full = os.path.join(root, f)
        want[os.path.relpath(full, native_dir)] = digest(open(full, 'rb'))
infos = {i.filename: i for i in z.infolist()}
last_big = big[-1][:-4] + '.wav'
beyond = [i for i in z.infolist() if i.header_offset > 2 ** 32]
f = open(zip_path, 'rb'); f.seek(-22, 2); end = f.read(22)
print(json.dumps({
  'same': sorted(got) == sorted(want) and all(got[k] == want[k] for k in want),
  'differ': sorted(k for k in set(got) | set(want) if got.get(k) != want.get(k)),
  'beyond': len(beyond),
  'beyond_extra': all(i.extra[:2] == b'\\x01\\x00' for i in beyond),
  'eocd_offset': struct.unpack('<I', end[16:20])[0],
}))
`, zipPath, quenby, inputDir, nativeOut, bigNames.join(',')], { encoding: 'utf8', maxBuffer: 64 << 20 });
  let r = {};
  try { r = JSON.parse(py.stdout); } catch { /* reported below */ }
  check('every entry of the ZIP is byte for byte the command line\'s output', r.same === true, py.stderr.slice(-1000) + JSON.stringify(r.differ));
  check('entries beyond 4 GiB carry their offsets in Zip64 fields, and the end record points to Zip64\'s',
    r.beyond > 0 && r.beyond_extra && r.eocd_offset === 0xffffffff, JSON.stringify(r));
  check('no script error on the page', errors.length === 0, JSON.stringify(errors));
} catch (e) {
  check('the large batch', false, e.stack || String(e));
} finally {
  clearInterval(sampler);
  await context.close();
  server.close();
  fs.rmSync(work, { recursive: true, force: true });
}
console.log(`${passed} passed, ${failed} failed`);
process.exit(failed ? 1 : 0);
