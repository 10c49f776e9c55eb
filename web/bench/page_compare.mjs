// Two builds of the page against each other and against the native command line (`quenby -j 1`)
// on one batch, rounds interleaved (native, then each page in turn, in every round), best and
// median of each: for a change's figures before and after on a busy machine. Each page is served
// by a server of its own and runs in a browser of its own, launched once.
//   batch   many: the 200 five-second streams of CORPUS/many (the default), long: long_l2.nwa
// Prints one line per build, then the figures as JSON. Not a test: nothing fails here.
//
// node page_compare.mjs CORPUS_DIR NATIVE_QUENBY ROUNDS SITE_DIR... [--batch many|long] [--query ?x=y]
import { chromium } from 'playwright-core';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { startServer } from '../serve.mjs';

const args = process.argv.slice(2);
const option = (name, fallback) => {
  const at = args.indexOf(name);
  if (at < 0) return fallback;
  const [, value] = args.splice(at, 2);
  return value;
};
const batchName = option('--batch', 'many');
const query = option('--query', '');
const [corpus, quenby, roundsArg, ...sites] = args;
const rounds = Number(roundsArg || 5);
const shm = fs.mkdtempSync('/dev/shm/quenby-page-compare-');
const files = batchName === 'long' ? [path.join(corpus, 'long_l2.nwa')]
  : fs.readdirSync(path.join(corpus, 'many')).sort().map((n) => path.join(corpus, 'many', n));

function nativeSeconds() {
  fs.rmSync(path.join(shm, 'out'), { recursive: true, force: true });
  const start = process.hrtime.bigint();
  const r = spawnSync(quenby, ['-q', '-j', '1', '-o', path.join(shm, 'out'), ...files]);
  if (r.status !== 0) throw new Error(`native: ${r.stderr}`);
  return Number(process.hrtime.bigint() - start) / 1e9;
}

const pages = [];
for (const site of sites) {
  const server = await startServer(site, 0);
  const work = fs.mkdtempSync(path.join(os.tmpdir(), 'quenby-page-compare-'));
  const context = await chromium.launchPersistentContext(path.join(work, 'profile'), {
    executablePath: process.env.QUENBY_CHROMIUM || '/usr/bin/chromium', args: ['--disable-gpu'], locale: 'en-US',
  });
  const page = context.pages()[0] || await context.newPage();
  page.on('console', (m) => { if (m.type() === 'error') console.log(`${site}: ${m.text()}`); });
  await page.goto(`http://127.0.0.1:${server.address().port}/${query}`);
  await page.waitForFunction(() => window.quenby && document.getElementById('status').textContent.startsWith('Ready'));
  pages.push({ site, server, work, context, page, times: [] });
}
await new Promise((r) => setTimeout(r, 1000));

async function pageSeconds(page) {
  await page.click('#clear');
  await page.waitForTimeout(200);
  const start = Date.now();
  await page.setInputFiles('#files', files);
  await page.waitForFunction((n) => !window.quenby.busy && window.quenby.outputs().length === n, files.length,
    { timeout: 600000, polling: 5 });
  return (Date.now() - start) / 1000;
}

const nativeTimes = [];
for (let r = 0; r < rounds; ++r) {
  nativeTimes.push(nativeSeconds());
  for (const p of pages) p.times.push(await pageSeconds(p.page));
}
const best = (xs) => Math.min(...xs);
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const n = best(nativeTimes);
console.log(`${batchName}: ${files.length} input(s), quenby -j1 best ${n.toFixed(3)} s, median ${median(nativeTimes).toFixed(3)} s`);
for (const p of pages) {
  console.log(`  ${p.site}: best ${best(p.times).toFixed(3)} s (${(best(p.times) / n).toFixed(2)}x), ` +
    `median ${median(p.times).toFixed(3)} s (${(median(p.times) / median(nativeTimes)).toFixed(2)}x)`);
}
console.log(JSON.stringify({ batch: batchName, native: nativeTimes, pages: pages.map((p) => ({ site: p.site, seconds: p.times })) }));
for (const p of pages) {
  await p.context.close();
  p.server.close();
  fs.rmSync(p.work, { recursive: true, force: true });
}
fs.rmSync(shm, { recursive: true, force: true });
