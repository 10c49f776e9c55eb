// One of the page's converters: the WebAssembly core in a worker of its own, so the page never
// waits for it. The page runs several side by side, each given one input at a time, and one
// more for plans and "info". Dropped files are mounted read-only (WORKERFS reads them in pieces
// when the core asks, so an input is never copied whole into memory); outputs go straight into
// the browser's storage for the page as the core writes them (output_store.mjs) and only their
// names travel to the page; without such storage they are held in memory and sent to the page.
import createQuenbyCore from './quenby_core.mjs';
import { runBatch, planOf, infoOf, limitFileReserve, INPUT_ROOT, OUTPUT_FOLDER } from './batch_run.mjs';
import { OutputStore, SMALL_OUTPUT, sessionFolder, storageAvailable, writeOutputsTo } from './output_store.mjs';

const core = await createQuenbyCore();
const FS = core.FS;
const WORKERFS = FS.filesystems.WORKERFS;

const queue = [];          // jobs, plans and info requests, in arrival order
let busy = false;
let store = null;          // where outputs go, once the page said so
let running = null;        // the job being converted: {jobId, cancelled}

// A macrotask of its own, to let the page's messages (a cancel) run between two outputs.
const channel = new MessageChannel();
const waiting = [];
channel.port1.onmessage = () => waiting.shift()?.();
const nextTask = () => new Promise((resolve) => { waiting.push(resolve); channel.port2.postMessage(0); });
// Yielding costs a little; one output after another within this much time needs none.
const YIELD_EVERY_MS = 5;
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

function mount(folder, files) {
  FS.mkdirTree(folder);
  FS.mount(WORKERFS, { files }, folder);
}
function unmount(folder) {
  try { FS.unmount(folder); FS.rmdir(folder); } catch { /* not mounted */ }
}

async function init({ workerId, session, storage }) {
  let usable = false;
  if (storage && await storageAvailable()) {
    try {
      store = new OutputStore(await sessionFolder(session), `w${workerId}`);
      await store.fill();
      writeOutputsTo(FS, store, OUTPUT_FOLDER);
      limitFileReserve(SMALL_OUTPUT);
      usable = true;
    } catch (e) {
      store = null;
      postMessage({ type: 'note', note: 'storage', detail: String(e && e.message || e) });
    }
  }
  postMessage({ type: 'ready', storage: usable });
}

// One input: {jobId, file}. Its outputs go to the page as they are complete, in bundles at most
// every POST_EVERY_MS (an archive of thousands of small entries would otherwise send the page
// thousands of messages a second).
async function convert({ jobId, file }) {
  const job = { jobId, cancelled: false };
  running = job;
  const folder = `${INPUT_ROOT}/0`;
  mount(folder, [file]);
  let begun = false, made = 0, outcome = -1;
  let outputs = [], folders = [], transfers = [], lastPost = 0, lastYield = 0, bytesDone = 0;
  const flush = () => {
    lastPost = performance.now();
    // The page reads the packed outputs named here once their pack is closed.
    if (store) store.closePack();
    if (outputs.length || folders.length) postMessage({ type: 'outputs', jobId, outputs, folders }, transfers);
    outputs = [];
    folders = [];
    transfers = [];
    postMessage({ type: 'progress', jobId, made, bytesDone });
  };
  const post = () => { if (performance.now() - lastPost >= POST_EVERY_MS) flush(); };
  const letMessagesIn = async () => {
    await nextTask();
    lastYield = performance.now();
    if (store) await store.fill();
  };
  let first = true;
  const result = await runBatch(core, [{ name: file.name, size: file.size }], {
    store,
    begin() {},
    progress: (u) => {
      begun = true;
      bytesDone = u.bytesDone;
      post();
      // Every output needs an open file of the storage; a few are kept ready.
      if (store && store.free.length < 2) return letMessagesIn();
      if (performance.now() - lastYield < YIELD_EVERY_MS) return undefined;
      return letMessagesIn();
    },
    read: (bytes) => { bytesDone = bytes; post(); },
    output: (o) => {
      ++made;
      if (o.bytes) {
        outputs.push({ path: o.path, size: o.bytes.length, bytes: o.bytes });
        transfers.push(o.bytes.buffer);
        flush();  // no more than one output held here
      } else {
        outputs.push({ path: o.path, size: o.size, file: o.file, offset: o.offset, crc: o.crc ?? null });
        post();
      }
    },
    folder: (f) => { folders.push(f.path); },
    inputDone: (_, value) => { outcome = value; },
    // Asked before the input and before each output: the first time, and then every few
    // milliseconds, the page's messages are let in first, so that a cancel stops the job
    // before anything is begun after it.
    pollCancel: () => {
      if (job.cancelled) return true;
      if (!first && performance.now() - lastYield < YIELD_EVERY_MS) return false;
      first = false;
      return letMessagesIn().then(() => job.cancelled);
    },
  });
  flush();
  unmount(folder);
  running = null;
  const failure = (result.failed || [])[0] || null;
  postMessage({
    type: 'jobDone', jobId, begun, made, outcome, cancelled: job.cancelled,
    error: result.error || null, failure: failure && { kind: failure.kind, reason: failure.reason },
  });
  // After an error the module's state is unknown: the page starts a new worker.
  if (result.error) close();
}

// The plan of a whole list: {planId, files}.
function plan({ planId, files }) {
  const folders = files.map((_, n) => `${INPUT_ROOT}/${n}`);
  files.forEach((f, n) => mount(folders[n], [f]));
  const result = planOf(core, files.map((f, n) => ({ folder: folders[n], name: f.name })));
  for (const f of folders) unmount(f);
  postMessage({ type: 'plan', planId, plan: result });
}

function info({ id, file }) {
  const folder = `/info/${id}`;
  mount(folder, [file]);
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
      if (job.type === 'job') await convert(job);
      else if (job.type === 'plan') plan(job);
      else if (job.type === 'init') await init(job);
      else info(job);
    }
  } finally {
    busy = false;
  }
}

onmessage = ({ data }) => {
  if (data.type === 'cancel') {
    if (running && running.jobId === data.jobId) running.cancelled = true;
    return;
  }
  queue.push(data);
  drain();
};
postMessage({ type: 'loaded' });
