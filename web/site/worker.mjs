// The page's converter: the WebAssembly core in a worker of its own, so the page never waits
// for it. Dropped files are mounted read-only (WORKERFS reads them in pieces when the core asks,
// so an input is never copied whole into memory); each output is sent to the page as soon as it
// is complete and removed here.
import createQuenbyCore from './quenby_core.mjs';
import { runBatch, infoOf, INPUT_ROOT } from './batch_run.mjs';
import { crc32 } from './zip.mjs';
import { peaksOfWav } from './waveform.mjs';

const core = await createQuenbyCore();
const FS = core.FS;
const WORKERFS = FS.filesystems.WORKERFS;

const queue = [];          // {type: 'convert' | 'info', ...}, in arrival order
let busy = false;
let cancelRequested = false;

// A macrotask of its own, to let the page's messages (a cancel) run between two outputs.
const channel = new MessageChannel();
const waiting = [];
channel.port1.onmessage = () => waiting.shift()?.();
const nextTask = () => new Promise((resolve) => { waiting.push(resolve); channel.port2.postMessage(0); });
// Yielding costs a little; one output after another within this much time needs none.
const YIELD_EVERY_MS = 25;
const POST_EVERY_MS = 50;

// The core reads a compressed stream block by block, a few kilobytes at a time, and each read of
// a mounted file is a synchronous read of the browser's file: thousands of them took seconds for
// one long stream. Reads are served from a piece of the file read ahead instead.
const READ_AHEAD = 4 << 20;
const readPiece = WORKERFS.stream_ops.read;
WORKERFS.stream_ops.read = function (stream, buffer, offset, length, position) {
  const node = stream.node;
  if (position >= node.size) return 0;
  if (length >= READ_AHEAD) return readPiece.call(this, stream, buffer, offset, length, position);
  let ahead = node.quenbyAhead;
  const end = Math.min(position + length, node.size);
  if (!ahead || position < ahead.start || end > ahead.start + ahead.bytes.length) {
    const pieceEnd = Math.min(node.size, position + READ_AHEAD);
    ahead = node.quenbyAhead = {
      start: position,
      bytes: new Uint8Array(WORKERFS.reader.readAsArrayBuffer(node.contents.slice(position, pieceEnd))),
    };
  }
  const from = position - ahead.start;
  buffer.set(ahead.bytes.subarray(from, from + (end - position)), offset);
  return end - position;
};

function mount(folder, file) {
  FS.mkdirTree(folder);
  FS.mount(WORKERFS, { files: [file] }, folder);
}
function unmount(folder) {
  try { FS.unmount(folder); FS.rmdir(folder); } catch { /* not mounted */ }
}

async function convert({ batchId, files }) {
  cancelRequested = false;
  const items = files.map(({ file }, n) => {
    mount(`${INPUT_ROOT}/${n}`, file);
    return { name: file.name, size: file.size };
  });
  const bytesTotal = items.reduce((s, it) => s + it.size, 0);
  let lastYield = performance.now();
  let lastRead = 0;
  let progress = { done: 0, total: items.length, name: '', itemId: null, bytesDone: 0 };
  // Outputs and progress go to the page in bundles, at most every POST_EVERY_MS: an archive of
  // thousands of small entries would otherwise send the page thousands of messages a second.
  let outputs = [], transfers = [], lastPost = 0;
  const flush = () => {
    lastPost = performance.now();
    if (outputs.length) postMessage({ type: 'outputs', batchId, outputs }, transfers);
    outputs = [];
    transfers = [];
    postMessage({ type: 'progress', batchId, ...progress, bytesTotal });
  };
  const post = () => { if (performance.now() - lastPost >= POST_EVERY_MS) flush(); };
  const result = await runBatch(core, items, {
    begin: (total) => { progress.total = total; post(); },
    progress: (u) => {
      progress = { done: u.done, total: u.total, name: u.name, itemId: files[u.item].id,
        bytesDone: u.bytesDone };
      post();
      const now = performance.now();
      if (now - lastYield < YIELD_EVERY_MS) return undefined;
      return nextTask().then(() => { lastYield = performance.now(); });
    },
    read: (bytesDone) => {
      const now = performance.now();
      if (now - lastRead < 100) return;
      lastRead = now;
      progress.bytesDone = bytesDone;
      post();
    },
    output: ({ item, path, bytes }) => {
      const peaks = path.toLowerCase().endsWith('.wav') ? peaksOfWav(bytes) : null;
      outputs.push({ itemId: item >= 0 ? files[item].id : null, path, size: bytes.length, crc: crc32(bytes), bytes, peaks });
      transfers.push(bytes.buffer);
      if (peaks) transfers.push(peaks.buffer);
      // A large output is sent at once, so that no more than one is held here.
      if (bytes.length >= 1 << 20) flush(); else post();
    },
    isCancelled: () => cancelRequested,
  });
  flush();
  for (let n = 0; n < items.length; ++n) unmount(`${INPUT_ROOT}/${n}`);
  postMessage({
    type: 'done', batchId, cancelled: !!result.cancelled, error: result.error || null,
    lastItemId: result.lastItem >= 0 && result.lastItem < files.length ? files[result.lastItem].id : null,
    failed: (result.failed || []).map((f) => ({ itemId: files[f.index].id, kind: f.kind, reason: f.reason })),
  });
  // After an error the module's state is unknown: the page starts a new worker.
  if (result.error) close();
}

function info({ id, file }) {
  const folder = `/info/${id}`;
  mount(folder, file);
  const result = infoOf(core, `${folder}/${file.name}`, file.name);
  unmount(folder);
  postMessage({ type: 'info', id, info: result });
}

async function drain() {
  if (busy) return;
  busy = true;
  try {
    while (queue.length) {
      const job = queue.shift();
      if (job.type === 'convert') await convert(job);
      else info(job);
    }
  } finally {
    busy = false;
  }
}

onmessage = ({ data }) => {
  if (data.type === 'cancel') {
    // The running batch stops after the output it is making; batches not yet begun are dropped.
    cancelRequested = true;
    for (let i = queue.length - 1; i >= 0; --i) {
      if (queue[i].type === 'convert') {
        postMessage({ type: 'done', batchId: queue[i].batchId, cancelled: true, failed: [], error: null, unstarted: true });
        queue.splice(i, 1);
      }
    }
    return;
  }
  queue.push(data);
  drain();
};
postMessage({ type: 'ready' });
