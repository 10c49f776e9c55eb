// One batch on the WebAssembly core, shared by the page's worker and the node tests: the inputs
// are already in the core's file system, each in a folder of its own (`/in/<n>/<name>`); every
// output is taken out of the file system as soon as it is complete (at the next progress update,
// when the batch has moved on to the next output, and at the end), so memory holds one input's
// outputs at a time, not the whole batch's.

import { crc32 } from './zip.mjs';

export const OUTPUT_FOLDER = '/out';
export const INPUT_ROOT = '/in';

// The outputs an input gives, as the command line names them: `a.nwa` -> `a.wav`,
// `b.nwk` -> `b/b_000.wav` ..., `c.ovk` -> `c/c_000.ogg` ...
export function kindOf(name) {
  const dot = name.lastIndexOf('.');
  const ext = dot > 0 ? name.slice(dot).toLowerCase() : '';
  return ext === '.nwa' ? 'nwa' : ext === '.nwk' ? 'nwk' : ext === '.ovk' ? 'ovk' : 'other';
}
export function stemOf(name) {
  const dot = name.lastIndexOf('.');
  return dot > 0 ? name.slice(0, dot) : name;
}

function removeTree(FS, path) {
  let entries;
  try { entries = FS.readdir(path); } catch { return; }
  for (const e of entries) {
    if (e === '.' || e === '..') continue;
    const p = path + '/' + e;
    if (FS.isDir(FS.stat(p).mode)) { removeTree(FS, p); FS.rmdir(p); } else FS.unlink(p);
  }
}

// A small output's checksum costs next to nothing while its bytes are at hand, and reading each of
// thousands of archive entries back for it would cost far more. A larger one (a 5-second stream's
// 880 KB took 1.3 ms, nearly as long as its decoding) is left to the page's checksum worker,
// beside the conversion instead of on its path.
const CRC_AT_HAND = 64 << 10;

// Every file under the output folder, removed from the file system, as {path, bytes} (held in
// memory) or {path, file, size} (written into the browser's storage, output_store.mjs); with
// `folders`, every folder too, as {path, folder: true}. Folders stay: an archive's later entries
// go into them.
function takeOutputs(FS, folders, store) {
  const found = [];
  const walk = (rel) => {
    const dir = rel ? OUTPUT_FOLDER + '/' + rel : OUTPUT_FOLDER;
    for (const e of FS.readdir(dir).sort()) {
      if (e === '.' || e === '..') continue;
      const r = rel ? rel + '/' + e : e;
      const p = OUTPUT_FOLDER + '/' + r;
      if (FS.isDir(FS.stat(p).mode)) {
        if (folders) found.push({ path: r, folder: true });
        walk(r);
        continue;
      }
      const node = FS.lookupPath(p).node;
      if (node.quenbySlot) {
        node.quenbyKept = true;
        node.quenbySlot.access.flush();
        node.quenbySlot.access.close();
        found.push({ path: r, file: node.quenbySlot.name, size: node.usedBytes });
      } else if (store) {
        // Packed into a shared file, with its checksum if it is small (CRC_AT_HAND).
        // The file system may hold the bytes as signed ones (a copy of the core's memory).
        const c = node.contents;
        const bytes = c ? new Uint8Array(c.buffer, c.byteOffset, node.usedBytes) : new Uint8Array(0);
        found.push({ path: r, crc: bytes.length <= CRC_AT_HAND ? crc32(bytes) : null, ...store.appendSmall(bytes) });
        // Its bytes are copied into the pack: the buffer holds the next output's.
        if (c instanceof Uint8Array && c.byteOffset === 0 && c.length === c.buffer.byteLength) spare = c;
        node.contents = null;
      } else {
        found.push({ path: r, bytes: FS.readFile(p) });
      }
      FS.unlink(p);
    }
  };
  walk('');
  return found;
}

// The in-memory file system grows a file by an eighth at a time once it passes a megabyte, so
// a WAV file of a hundred megabytes was copied some forty times over while it was written: the
// conversion spent most of its time there, not decoding. Here a file doubles instead, and a WAV
// file, once its header is in, takes at once the length that header gives (up to a bound, since
// the header of a damaged stream may promise more than ever comes; untouched storage costs the
// browser next to nothing).
const WAV_RESERVE_LIMIT = 512 << 20;
let reserveLimit = WAV_RESERVE_LIMIT;
// Where larger outputs go elsewhere (output_store.mjs), a file in memory needs no more than that.
export function limitFileReserve(bytes) { reserveLimit = bytes; }
function wavLength(contents, used) {
  if (!contents || used < 12) return 0;
  // The file system may hold a file's bytes in an Int8Array (a copy of the core's memory seen as
  // signed bytes), so each is taken as unsigned first.
  const at = (i) => contents[i] & 0xff;
  const tag = (i) => String.fromCharCode(at(i), at(i + 1), at(i + 2), at(i + 3));
  if (tag(0) !== 'RIFF' || tag(8) !== 'WAVE') return 0;
  const riff = (at(4) | (at(5) << 8) | (at(6) << 16) | (at(7) << 24)) >>> 0;
  return Math.min(riff + 8, reserveLimit);
}
// A packed output's buffer, used again for the next file (a new one for every output of a batch
// of short streams kept the worker's collector busy).
let spare = null;
function growFilesQuickly(FS) {
  const MEMFS = FS.filesystems.MEMFS;
  if (MEMFS.quenbyGrowth) return;
  MEMFS.quenbyGrowth = true;
  MEMFS.expandFileStorage = function (node, newCapacity) {
    const previous = node.contents ? node.contents.length : 0;
    if (previous >= newCapacity) return;
    const old = node.contents;
    const capacity = Math.max(newCapacity, previous * 2, 256, wavLength(old, node.usedBytes));
    if (spare && spare.length >= capacity && spare !== old) {
      node.contents = spare.fill(0);  // a file's unwritten bytes read as zeros
      spare = null;
    } else {
      node.contents = new Uint8Array(capacity);
    }
    if (old && node.usedBytes > 0) node.contents.set(old.subarray(0, node.usedBytes), 0);
  };
}

// items: [{name, size}] in list order, the input n at `/in/<n>/<name>`.
// hooks: begin(total); progress({name, total, done, item, bytesDone}) (may return a promise;
// the batch waits for it); output({item, path, bytes} or {item, path, file, size});
// isCancelled(), or pollCancel() which may give a promise of the answer (asked before each
// output is begun); read(bytesDone) (optional, after every read of an input, bytesDone counting
// what every input gave so far); folder({item, path}) (optional: every output folder, when its
// input is done); inputDone(item, outcome) (optional; the core's InputOutcome: 0 skipped,
// 1 converted, 2 failed, 3 interrupted by a cancel, 4 not started).
// Resolves to {cancelled, failed: [{index, kind, reason}], lastItem} or {error, lastItem}.
export async function runBatch(core, items, hooks) {
  const FS = core.FS;
  growFilesQuickly(FS);
  removeTree(FS, OUTPUT_FOLDER);
  try { FS.mkdir(OUTPUT_FOLDER); } catch { /* exists */ }

  // Outputs are taken as soon as they are complete: at each progress update (the outputs before
  // it are done; in a long archive they would pile up otherwise) and when an input is done. Both
  // belong to the input the core is at, since the previous input's were taken at its end.
  let current = 0;
  const prefix = INPUT_ROOT + '/';
  let bytesRead = 0;
  const read = FS.read;
  FS.read = function (stream, ...rest) {
    const n = read.call(this, stream, ...rest);
    if (stream && typeof stream.path === 'string' && stream.path.startsWith(prefix)) {
      bytesRead += n;
      if (hooks.read) hooks.read(bytesRead);
    }
    return n;
  };
  const deliver = (folders = false) => {
    for (const o of takeOutputs(FS, folders && !!hooks.folder, hooks.store)) {
      if (o.folder) hooks.folder({ item: current, path: o.path });
      else hooks.output({ item: current, ...o });
    }
    // An input's folders are named once, when it is done.
    if (folders) removeTree(FS, OUTPUT_FOLDER);
  };

  let bytesDone = 0;  // input bytes behind the outputs before the current one
  let lastBytes = 0;
  core.quenbyHooks = {
    begin: (total) => hooks.begin(total),
    progress: (name, item, done, total, bytes) => {
      deliver();
      current = item;
      bytesDone += lastBytes;
      lastBytes = bytes;
      return hooks.progress({ name, total, done: done - 1, item, bytesDone: Math.max(bytesDone, bytesRead) });
    },
    inputDone: (item, outcome) => {
      current = item;
      deliver(true);
      if (hooks.inputDone) hooks.inputDone(item, outcome);
    },
    pollCancel: () => (hooks.pollCancel ? hooks.pollCancel() : !!hooks.isCancelled()),
  };
  const list = items.map((it, n) => `${INPUT_ROOT}/${n}\t${it.name}\n`).join('');
  let result;
  try {
    const json = await core.ccall('quenby_web_convert', 'string', ['string', 'string'],
      [list, OUTPUT_FOLDER], { async: true });
    result = JSON.parse(json);
    deliver();
  } catch (e) {
    // The core's memory could not grow far enough (or it stopped for another reason): the
    // module cannot be used again.
    result = { error: String(e && e.message || e) };
  } finally {
    FS.read = read;
  }
  if (!result.error) removeTree(FS, OUTPUT_FOLDER);
  result.lastItem = current;  // the last input the core was at
  return result;
}

// The header facts of one input already in the file system, or null.
export function infoOf(core, path, name) {
  try {
    return JSON.parse(core.ccall('quenby_web_info', 'string', ['string', 'string'], [path, name]));
  } catch (e) {
    return { error: String(e && e.message || e) };
  }
}

// The plan of a list whose inputs are already in the file system ([{folder, name}], the input n
// at `folder/name`): {inputs: [{action: 'convert' | 'skip' | 'refuse', outputs, bytes, kind,
// reason}]}, decided over the whole list as one batch, or {error}.
export function planOf(core, items) {
  const list = items.map((it) => `${it.folder}\t${it.name}\n`).join('');
  try {
    return JSON.parse(core.ccall('quenby_web_plan', 'string', ['string', 'string'], [list, OUTPUT_FOLDER]));
  } catch (e) {
    return { error: String(e && e.message || e) };
  }
}
