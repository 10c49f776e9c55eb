// Times the WebAssembly core on whole conversions, as the page's worker runs them (the input in
// the core's file system, each output taken out of it), and prints one JSON line per input:
//   {"input": NAME, "seconds": BEST, "outputBytes": N}
//
// node --no-experimental-fetch wasm_convert_time.mjs CORE.cjs ROUNDS INPUT...
import { createRequire } from 'node:module';
import fs from 'node:fs';
import path from 'node:path';
import { runBatch, INPUT_ROOT } from '../site/batch_run.mjs';

const [corePath, rounds, ...inputs] = process.argv.slice(2);
const createCore = createRequire(import.meta.url)(path.resolve(corePath));
const core = await createCore();

for (const input of inputs) {
  const name = path.basename(input);
  core.FS.mkdirTree(`${INPUT_ROOT}/0`);
  core.FS.writeFile(`${INPUT_ROOT}/0/${name}`, fs.readFileSync(input));
  let best = Infinity, outputBytes = 0;
  for (let r = 0; r < Number(rounds); ++r) {
    let bytes = 0;
    const start = process.hrtime.bigint();
    const result = await runBatch(core, [{ name, size: 0 }], {
      begin() {}, progress() {}, isCancelled: () => false,
      output: (o) => { bytes += o.bytes.length; },
    });
    const seconds = Number(process.hrtime.bigint() - start) / 1e9;
    if (result.error || result.failed.length) throw new Error(`${name}: ${JSON.stringify(result)}`);
    best = Math.min(best, seconds);
    outputBytes = bytes;
  }
  core.FS.unlink(`${INPUT_ROOT}/0/${name}`);
  console.log(JSON.stringify({ input: name, seconds: best, outputBytes }));
}
