// The page in headless Chromium against the native command line (`quenby -j 1`), side by side in
// one run, rounds interleaved, best of each:
//   long   one 10-minute stream (long_l2.nwa), from handing the file to the page until its
//          output is in the browser's storage
//   many   the 200 five-second streams of many/, the same way (the page's workers side by side)
//   zip    a batch of about 3 GB of WAV (the 10-minute stream under 30 names) converted and saved
//          as one ZIP; the summed PSS of every Chromium process over the idle page's
// Prints one line per goal, then its figures as JSON. Not a test: nothing fails here.
//
// node page_goals.mjs SITE_DIR CORPUS_DIR NATIVE_QUENBY ROUNDS
import { chromium } from 'playwright-core';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { startServer } from '../serve.mjs';

const [siteDir, corpus, quenby, roundsArg] = process.argv.slice(2);
const rounds = Number(roundsArg || 3);
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'quenby-page-goals-'));
const shm = fs.mkdtempSync('/dev/shm/quenby-page-goals-');

function treePss() {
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
  const visit = (pid) => {
    if (pid !== process.pid) {
      try {
        const m = /Pss:\s+(\d+) kB/.exec(fs.readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8'));
        if (m) total += Number(m[1]) * 1024;
      } catch { /* gone */ }
    }
    for (const c of children.get(pid) || []) visit(c);
  };
  visit(process.pid);
  return total;
}

function nativeSeconds(files) {
  fs.rmSync(path.join(shm, 'out'), { recursive: true, force: true });
  const start = process.hrtime.bigint();
  const r = spawnSync(quenby, ['-q', '-j', '1', '-o', path.join(shm, 'out'), ...files]);
  if (r.status !== 0) throw new Error(`native: ${r.stderr}`);
  return Number(process.hrtime.bigint() - start) / 1e9;
}

const server = await startServer(siteDir, 0);
const context = await chromium.launchPersistentContext(path.join(work, 'profile'), {
  executablePath: process.env.QUENBY_CHROMIUM || '/usr/bin/chromium', args: ['--disable-gpu'],
  acceptDownloads: true, downloadsPath: path.join(work, 'downloads'), locale: 'en-US',
});
const page = context.pages()[0] || await context.newPage();
page.on('crash', () => console.log('the page crashed'));
page.on('close', () => console.log('the page closed'));
context.on('close', () => console.log('the browser closed'));
page.on('console', (m) => { if (m.type() === 'error') console.log(`page: ${m.text()}`); });
await page.goto(`http://127.0.0.1:${server.address().port}/`);
await page.waitForFunction(() => window.quenby && document.getElementById('status').textContent.startsWith('Ready'));
await page.waitForTimeout(1000);

async function pageSeconds(files) {
  await page.click('#clear');
  await page.waitForTimeout(200);
  const start = Date.now();
  await page.setInputFiles('#files', files);
  await page.waitForFunction(() => !window.quenby.busy && window.quenby.outputs().length > 0, null,
    { timeout: 600000, polling: 5 });
  return (Date.now() - start) / 1000;
}

const long = [path.join(corpus, 'long_l2.nwa')];
const many = fs.readdirSync(path.join(corpus, 'many')).sort().map((n) => path.join(corpus, 'many', n));
const only = process.env.QUENBY_GOALS ? process.env.QUENBY_GOALS.split(',') : null;  // e.g. zip
for (const [name, files] of [['long', long], ['many', many]]) {
  if (only && !only.includes(name)) continue;
  let bestPage = Infinity, bestNative = Infinity;
  for (let r = 0; r < rounds; ++r) {
    bestNative = Math.min(bestNative, nativeSeconds(files));
    bestPage = Math.min(bestPage, await pageSeconds(files));
  }
  const workers = await page.evaluate(() => window.quenby.workers);
  console.log(`${name}: ${files.length} input(s), page ${bestPage.toFixed(3)} s, quenby -j1 ${bestNative.toFixed(3)} s: ` +
    `${(bestPage / bestNative).toFixed(2)}x (goal: ${name === 'long' ? 'at most 3x' : 'at most 1x'}; ${workers} workers)`);
  console.log(JSON.stringify({ goal: name, inputs: files.length, nativeSeconds: bestNative, pageSeconds: bestPage,
    ratio: bestPage / bestNative, workers }));
}

// About 3 GB of WAV: the 10-minute stream under 30 names (links, so the inputs take no room).
const batchDir = path.join(work, 'batch');
fs.mkdirSync(batchDir);
const batch = [];
for (let i = 0; i < Number(process.env.QUENBY_GOALS_COUNT || 30); ++i) {
  const p = path.join(batchDir, `music_${String(i).padStart(2, '0')}.nwa`);
  fs.linkSync(long[0], p);
  batch.push(p);
}
await page.click('#clear');
await page.waitForTimeout(1500);
const idle = treePss();
let peak = idle;
const sampler = setInterval(() => { peak = Math.max(peak, treePss()); }, 200);
const start = Date.now();
await page.setInputFiles('#files', batch);
await page.waitForFunction((n) => !window.quenby.busy && window.quenby.outputs().length === n, batch.length, { timeout: 600000 });
const converted = (Date.now() - start) / 1000;
if (process.env.QUENBY_GOALS_TRACE) {
  console.log('before zip', await page.textContent('#status'), await page.textContent('#zip'));
  setInterval(async () => console.log('status', await page.textContent('#status').catch(() => '?')), 3000);
}
const [download] = await Promise.all([page.waitForEvent('download', { timeout: 600000 }), page.click('#zip')]);
const zipFile = await download.path();
const total = (Date.now() - start) / 1000;
clearInterval(sampler);
peak = Math.max(peak, treePss());
const zipBytes = fs.statSync(zipFile).size;
const unzip = spawnSync('unzip', ['-tq', zipFile], { encoding: 'utf8' });
const z = { goal: 'zip', inputs: batch.length, zipBytes, convertSeconds: converted, totalSeconds: total,
  idlePssMiB: Math.round(idle / 2 ** 20), peakPssMiB: Math.round(peak / 2 ** 20), growthMiB: Math.round((peak - idle) / 2 ** 20),
  unzipOk: unzip.status === 0, nativeSeconds: nativeSeconds(batch) };
console.log(`zip: ${z.inputs} streams, a ZIP of ${(zipBytes / 1e9).toFixed(2)} GB saved ${total.toFixed(1)} s after the drop ` +
  `(converted in ${converted.toFixed(1)} s; quenby -j1 ${z.nativeSeconds.toFixed(1)} s); Chromium's PSS ${z.idlePssMiB} MiB idle, ` +
  `${z.peakPssMiB} MiB at most: +${z.growthMiB} MiB (goal: at most +512); unzip -t ${z.unzipOk ? 'ok' : 'FAILED'}`);
console.log(JSON.stringify(z));

await context.close();
server.close();
fs.rmSync(work, { recursive: true, force: true });
fs.rmSync(shm, { recursive: true, force: true });
