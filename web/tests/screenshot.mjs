// Takes the README's picture of the page: the samples and two damaged files converted, one
// archive's info open. node screenshot.mjs SITE_DIR SAMPLES_DIR OUT.png
import { chromium } from 'playwright-core';
import fs from 'node:fs';
import path from 'node:path';
import { startServer } from '../serve.mjs';

const [siteDir, samplesDir, out] = process.argv.slice(2);
const server = await startServer(siteDir, 0);
const browser = await chromium.launch({ executablePath: process.env.QUENBY_CHROMIUM || '/usr/bin/chromium', args: ['--disable-gpu'] });
const page = await browser.newPage({ viewport: { width: 1100, height: 1020 }, locale: 'en-US' });
await page.goto(`http://127.0.0.1:${server.address().port}/`);
await page.waitForFunction(() => window.quenby);
const file = (n) => ({ name: n, mimeType: 'application/octet-stream', buffer: fs.readFileSync(path.join(samplesDir, n)) });
const bgm = file('bgm_stereo16_level2_rle.nwa');
const files = [bgm, { ...bgm, name: 'BGM_damaged.nwa', buffer: bgm.buffer.subarray(0, bgm.buffer.length >> 1) },
  file('voices.nwk'), file('effects.ovk'), file('se_mono8_level0_rle.nwa')];
await page.setInputFiles('#files', files);
await page.waitForFunction(() => !window.quenby.busy && window.quenby.outputs().length >= 8);
await page.click('tr.item:has(td.name:text-is("bgm_stereo16_level2_rle.nwa")) .info-button');
await page.waitForSelector('.info dl');
await page.evaluate(() => Promise.all([...document.querySelectorAll('audio')].map((a) => a.readyState >= 1 ? 0 : new Promise((r) => { a.onloadedmetadata = r; setTimeout(r, 2000); }))));
await page.waitForTimeout(500);
await page.screenshot({ path: out });
await browser.close();
server.close();
