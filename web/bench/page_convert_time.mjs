// Times whole conversions in the page itself, in headless Chromium: from handing the file to the
// page's file input until its outputs are all in the page (the worker's WebAssembly core, the
// reads of the browser's file, each output's CRC and picture, the transfer to the page). Prints
// one JSON line per input: {"input": NAME, "seconds": BEST}
//
// node page_convert_time.mjs SITE_DIR ROUNDS INPUT...
import { chromium } from 'playwright-core';
import path from 'node:path';
import { startServer } from '../serve.mjs';

const [siteDir, rounds, ...inputs] = process.argv.slice(2);
const server = await startServer(siteDir, 0);
const browser = await chromium.launch({ executablePath: process.env.QUENBY_CHROMIUM || '/usr/bin/chromium', args: ['--disable-gpu'] });
const page = await browser.newPage({ locale: 'en-US' });
await page.goto(`http://127.0.0.1:${server.address().port}/`);
await page.waitForFunction(() => window.quenby && document.getElementById('status').textContent.startsWith('Ready'));
for (const input of inputs) {
  let best = Infinity;
  for (let r = 0; r < Number(rounds); ++r) {
    await page.click('#clear');
    const start = Date.now();
    await page.setInputFiles('#files', input);
    await page.waitForFunction(() => !window.quenby.busy && window.quenby.outputs().length > 0, null,
      { timeout: 300000, polling: 10 });
    best = Math.min(best, (Date.now() - start) / 1000);
  }
  console.log(JSON.stringify({ input: path.basename(input), seconds: best }));
}
await browser.close();
server.close();
