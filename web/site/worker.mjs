// One of the page's converters: the WebAssembly core in a worker of its own, so the page never
// waits for it. The page runs several side by side, each holding a few inputs that it converts
// one after the other, and one more for plans and "info". Dropped files are mounted read-only (WORKERFS reads them in pieces
// when the core asks, so an input is never copied whole into memory); outputs go straight into
// the browser's storage for the page as the core writes them (output_store.mjs) and only their
// names travel to the page; without such storage they are held in memory and sent to the page.
import { runBatch, planOf, infoOf, limitFileReserve, INPUT_ROOT, OUTPUT_FOLDER } from './batch_run.mjs';
import { OutputStore, SMALL_OUTPUT, sessionFolder, storageAvailable, writeOutputsTo } from './output_store.mjs';
import { loadFlac } from './flac_encoder.mjs';

// The page names the core to load: the one built with WebAssembly SIMD, or (`?core=plain`, where
// the browser cannot run SIMD) the one built without it.
const plainCore = new URLSearchParams(self.location.search).get('core') === 'plain';
const { default: createQuenbyCore } = await import(plainCore ? './quenby_core_plain.mjs' : './quenby_core.mjs');
const core = await createQuenbyCore();
const FS = core.FS;
const WORKERFS = FS.filesystems.WORKERFS;

const queue = [];          // jobs, plans and info requests, in arrival order
let busy = false;
let store = null;          // where outputs go, once the page said so
const cancelledJobs = new Set();  // jobs the page cancelled, begun or not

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
//
// Each read of the browser's file gives a new buffer, and the worker's garbage collector, which
// sees little else allocated here, let more than a gigabyte of them pile up over a large input.
// So an input larger than a piece is first copied into the browser's storage for the page
// through one buffer (the copy reads the dropped file as a byte stream into that buffer), and
// the core's reads then go from that copy straight into its memory.
const READ_AHEAD = 1 << 20;
const COPY_ABOVE = READ_AHEAD;
let readPiece = null;  // the read-ahead buffer of a copied input
const readFile = (node, from, to) => WORKERFS.reader.readAsArrayBuffer(node.contents.slice(from, to));
WORKERFS.stream_ops.read = function (stream, buffer, offset, length, position) {
  const node = stream.node;
  if (position >= node.size) return 0;
  const end = Math.min(position + length, node.size);
  if (node.quenbyCopy) {
    // Large reads straight into the core's memory, small ones from a piece read ahead into one
    // buffer that is used again and again.
    const copy = node.quenbyCopy;
    if (length >= READ_AHEAD) {
      if (copy.access.read(buffer.subarray(offset, offset + end - position), { at: position }) !== end - position) {
        throw new FS.ErrnoError(29);  // EIO
      }
      return end - position;
    }
    if (position < copy.start || end > copy.start + copy.length) {
      copy.start = position;
      copy.length = copy.access.read(copy.piece, { at: position });
      if (end > copy.start + copy.length) throw new FS.ErrnoError(29);
    }
    buffer.set(copy.piece.subarray(position - copy.start, end - copy.start), offset);
    return end - position;
  }
  if (length >= READ_AHEAD) {
    for (let at = position; at < end; at += READ_AHEAD) {
      const to = Math.min(end, at + READ_AHEAD);
      buffer.set(new Uint8Array(readFile(node, at, to)), offset + at - position);
    }
    return end - position;
  }
  let ahead = node.quenbyAhead;
  if (!ahead || position < ahead.start || end > ahead.start + ahead.bytes.length) {
    const pieceEnd = Math.min(node.size, position + READ_AHEAD);
    ahead = node.quenbyAhead = { start: position, bytes: new Uint8Array(readFile(node, position, pieceEnd)) };
  }
  const from = position - ahead.start;
  buffer.set(ahead.bytes.subarray(from, from + (end - position)), offset);
  return end - position;
};

// The dropped file into `access` (a storage file's access handle), through one buffer where the
// browser reads a file as a byte stream, in pieces otherwise.
const COPY_PIECE = 4 << 20;
const STREAM_PATIENCE = 5000;  // ms without an answer from the file's stream
let copyBuffer = null;
async function copyInto(file, access) {
  access.truncate(0);
  let at = 0;
  const put = (bytes) => {
    if (access.write(bytes, { at }) !== bytes.length) throw new Error('the storage is full');
    at += bytes.length;
  };
  let reader = null;
  try { reader = file.stream().getReader({ mode: 'byob' }); } catch { reader = null; }
  if (reader) {
    // The stream fills the buffer a little at a time; it is written when full (each write of
    // the storage costs far more than the bytes it moves).
    copyBuffer = copyBuffer || new ArrayBuffer(COPY_PIECE);
    let used = 0;
    for (;;) {
      // A stream of a large file has been seen to stop answering near its end: a read that
      // gives nothing for a while is given up, and the rest is read in slices below.
      let timer = 0;
      const stalled = new Promise((resolve) => { timer = setTimeout(() => resolve(null), STREAM_PATIENCE); });
      const answer = await Promise.race([reader.read(new Uint8Array(copyBuffer, used)), stalled]);
      clearTimeout(timer);
      if (answer === null) {
        reader.cancel().catch(() => {});
        copyBuffer = null;  // handed to the stalled read
        break;
      }
      const { done, value } = answer;
      // The buffer comes back with every answer, the last one too.
      copyBuffer = value ? value.buffer : new ArrayBuffer(COPY_PIECE);
      if (done) {
        if (used) put(new Uint8Array(copyBuffer, 0, used));
        break;
      }
      used += value.length;
      if (used === COPY_PIECE) { put(new Uint8Array(copyBuffer, 0, used)); used = 0; }
    }
  }
  // Without a stream, or after one that stalled: the rest in slices, from what is written.
  while (at < file.size) {
    const piece = new Uint8Array(await file.slice(at, Math.min(file.size, at + COPY_PIECE)).arrayBuffer());
    if (!piece.length) break;  // the file is shorter than it was: said below
    put(piece);
  }
  access.flush();
  if (at !== file.size) throw new Error('the file changed while it was read');
}

function mount(folder, files) {
  FS.mkdirTree(folder);
  FS.mount(WORKERFS, { files }, folder);
}
function unmount(folder) {
  try { FS.unmount(folder); FS.rmdir(folder); } catch { /* not mounted */ }
}

async function init({ prefix, session, storage }) {
  let usable = false;
  if (storage && await storageAvailable()) {
    try {
      store = new OutputStore(await sessionFolder(session), prefix);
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

// The Vorbis comments of an output, as the command line gives them: an NWA file's stem, the
// folder it was picked in (a file dropped alone names none) and its name; an archive entry's
// stem, the archive's stem, its number and the archive's entry count.
const stemOf = (path) => path.slice(path.lastIndexOf('/') + 1).replace(/\.[^.]*$/, '');
function tagsFor(file, folder, entries) {
  const encoder = `Quenby ${core.ccall('quenby_web_version', 'string', [], [])}`;
  return (path) => {
    const title = stemOf(path);
    if (!/\.nwk$/i.test(file.name)) return { title, album: folder || '', source: file.name, encoder };
    const number = Number(title.slice(title.lastIndexOf('_') + 1));
    return { title, album: stemOf(file.name), source: `${file.name}, entry ${number}`, track: number + 1, trackTotal: entries, encoder };
  };
}

// A small input is read whole ahead of its turn, while the inputs before it convert: a read of a
// dropped file takes milliseconds, as long as a short stream's conversion, and the browser
// reads it beside the worker's work instead of the worker waiting for it. The next PREFETCH
// inputs of the queue are read so, at most READ_AHEAD bytes each.
const PREFETCH = 2;
function prefetchAhead() {
  let ahead = 0;
  for (const job of queue) {
    if (ahead >= PREFETCH) break;
    if (job.type !== 'job' || cancelledJobs.has(job.jobId)) continue;
    ++ahead;
    if (!job.prefetch && job.file.size <= READ_AHEAD) job.prefetch = job.file.arrayBuffer().catch(() => null);
  }
}

// One input: {jobId, file, prefetch, format ('wav' or 'flac'), level (FLAC's compression
// level), entries (an archive's entry count, from the plan), folder (the name of the folder it
// was picked in, or '')}. Its outputs go to the page as they are complete, in bundles at most
// every POST_EVERY_MS (an archive of thousands of small entries would otherwise send the page
// thousands of messages a second); the last ones come with its result.
async function convert({ jobId, file, prefetch, format, level, entries, folder: pickedIn }) {
  const flac = format === 'flac' ? { Flac: await loadFlac(), level: level ?? 5, tagsOf: tagsFor(file, pickedIn, entries) } : null;
  const isCancelled = () => cancelledJobs.has(jobId);
  const folder = `${INPUT_ROOT}/0`;
  let copy = null;
  if (store && file.size > COPY_ABOVE) {
    try {
      await store.fill(5);
      copy = store.take();
      await copyInto(file, copy.access);
    } catch (e) {
      // Read from the dropped file itself, then.
      if (copy) store.giveBack(copy);
      copy = null;
    }
  }
  const bytes = prefetch ? await prefetch : null;
  mount(folder, [file]);
  // The core's reads then come from the bytes read ahead (a file that changed since is read again,
  // and fails as it would have).
  if (bytes && bytes.byteLength === file.size) {
    FS.lookupPath(`${folder}/${file.name}`).node.quenbyAhead = { start: 0, bytes: new Uint8Array(bytes) };
  }
  if (copy) {
    readPiece = readPiece || new Uint8Array(READ_AHEAD);
    FS.lookupPath(`${folder}/${file.name}`).node.quenbyCopy = { access: copy.access, piece: readPiece, start: 0, length: 0 };
  }
  let begun = false, made = 0, outcome = -1;
  let outputs = [], folders = [], transfers = [], lastPost = 0, lastYield = 0, bytesDone = 0;
  const flush = () => {
    lastPost = performance.now();
    postMessage({ type: 'progress', jobId, made, bytesDone, outputs, folders }, transfers);
    outputs = [];
    folders = [];
    transfers = [];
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
    flac,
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
      if (isCancelled()) return true;
      if (!first && performance.now() - lastYield < YIELD_EVERY_MS) return false;
      first = false;
      return letMessagesIn().then(isCancelled);
    },
  });
  unmount(folder);
  if (copy) store.giveBack(copy);
  let failure = (result.failed || [])[0] || null;
  // A WAV file of the core's that could not become FLAC: the input fails as on the command line.
  if (!failure && flac && flac.failure) {
    failure = { kind: flac.failure.kind, reason: `${file.name}: ${flac.failure.detail}` };
    outcome = 2;
  }
  sendDone({
    jobId, begun, made, bytesDone, outputs, folders, outcome, cancelled: isCancelled(),
    error: result.error || null, failure: failure && { kind: failure.kind, reason: failure.reason },
  }, transfers, !!result.error);
  cancelledJobs.delete(jobId);
  // After an error the module's state is unknown: the page starts a new worker and gives the
  // inputs held here to the others.
  if (result.error) {
    queue.length = 0;
    close();
  }
}

// The plan of a whole list: {planId, files, format}.
function plan({ planId, files, format }) {
  const folders = files.map((_, n) => `${INPUT_ROOT}/${n}`);
  files.forEach((f, n) => mount(folders[n], [f]));
  const result = planOf(core, files.map((f, n) => ({ folder: folders[n], name: f.name })), format);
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

// Results go to the page in bundles, at most every DONE_EVERY_MS while more inputs are held here
// (the page's handling of each message costs more than a short input's result), at once when
// there are none or after an error.
const DONE_EVERY_MS = 10;
let doneOutbox = [];
let doneTransfers = [];
let lastDone = 0;
let doneTimer = 0;
function sendDone(result, transfers = [], now = false) {
  doneOutbox.push(result);
  doneTransfers.push(...transfers);
  const more = queue.some((j) => j.type === 'job');
  if (now || !more || performance.now() - lastDone >= DONE_EVERY_MS) flushDone();
  else if (!doneTimer) doneTimer = setTimeout(flushDone, DONE_EVERY_MS);
}
function flushDone() {
  clearTimeout(doneTimer);
  doneTimer = 0;
  if (!doneOutbox.length) return;
  lastDone = performance.now();
  postMessage({ type: 'jobsDone', results: doneOutbox }, doneTransfers);
  doneOutbox = [];
  doneTransfers = [];
}

// The open pack is closed (and the page told, so that it can read the outputs in it) when the
// worker has nothing more to do, or once it holds PACK_LIMIT bytes: creating storage files
// costs milliseconds, too much to spend on each small input.
const PACK_LIMIT = 64 << 20;
function closePack() {
  if (!store || !store.pack) return;
  const file = store.pack.name;
  flushDone();  // the page learns of the pack's outputs before it learns that it is closed
  store.closePack();
  postMessage({ type: 'packClosed', file });
}

async function drain() {
  if (busy) return;
  busy = true;
  try {
    while (queue.length) {
      const job = queue.shift();
      prefetchAhead();
      if (job.type === 'job' && cancelledJobs.has(job.jobId)) {
        // Cancelled before it was begun: not started.
        cancelledJobs.delete(job.jobId);
        sendDone({ jobId: job.jobId, begun: false, made: 0, bytesDone: 0, outcome: 4, cancelled: true });
      } else if (job.type === 'job') {
        await convert(job);
        if (store && store.pack && store.pack.size >= PACK_LIMIT) closePack();
      } else if (job.type === 'plan') plan(job);
      else if (job.type === 'init') await init(job);
      else info(job);
      // A moment for the page to give the next input before the pack is closed.
      if (!queue.length) await nextTask();
    }
    closePack();
  } finally {
    busy = false;
  }
}

onmessage = ({ data }) => {
  if (data.type === 'cancel') {
    for (const id of data.jobIds) cancelledJobs.add(id);
    return;
  }
  if (data.type === 'jobs') {
    queue.push(...data.jobs.map((j) => ({ type: 'job', ...j })));
    prefetchAhead();
  } else queue.push(data);
  drain();
};
postMessage({ type: 'loaded' });
