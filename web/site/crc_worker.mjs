// The CRC-32 of each output for the ZIP, worked out beside the conversion instead of on its path:
// the page names each output as it arrives (its file in the browser's storage for the page, or
// a Blob of bytes held in memory), and this worker reads it a piece at a time.
import { crc32 } from './zip.mjs';
import { sessionFolder } from './output_store.mjs';

const PIECE = 8 << 20;
const reader = new FileReaderSync();
let folder = null;
let folderOf = null;
// The last pack read stays at hand: its outputs come one after the other.
let lastFile = null, lastName = null;

const queue = [];
let busy = false;

async function checksum({ id, session, file, offset, size, blob }) {
  try {
    if (!blob) {
      if (!folder || folderOf !== session) { folder = await sessionFolder(session); folderOf = session; }
      const handle = await folder.getFileHandle(file);
      // An output's own file is read through an access handle into one buffer, again and again:
      // the browser's reads of a Blob each give a new buffer, and the collector, seeing little
      // else allocated here, lets gigabytes of them pile up.
      if (offset == null && handle.createSyncAccessHandle) return { id, crc: await checksumOfFile(handle) };
      if (lastName !== file) { lastFile = await handle.getFile(); lastName = file; }
      blob = offset == null ? lastFile : lastFile.slice(offset, offset + size);
    }
    let crc = 0;
    for (let at = 0; at < blob.size; at += PIECE) {
      crc = crc32(new Uint8Array(reader.readAsArrayBuffer(blob.slice(at, Math.min(blob.size, at + PIECE)))), crc);
    }
    return { id, crc };
  } catch (e) {
    return { id, error: String(e && e.message || e) };
  }
}

const piece = new Uint8Array(PIECE);
async function checksumOfFile(handle) {
  const access = await handle.createSyncAccessHandle();
  try {
    const size = access.getSize();
    let crc = 0;
    for (let at = 0; at < size;) {
      const n = access.read(piece, { at });
      if (n <= 0) throw new Error('the file ends early');
      crc = crc32(piece.subarray(0, n), crc);
      at += n;
    }
    return crc;
  } finally {
    access.close();
  }
}

// Answers go back in bundles, so that an archive of thousands of entries does not send the page
// thousands of messages.
async function drain() {
  if (busy) return;
  busy = true;
  let answers = [], last = performance.now();
  while (queue.length) {
    answers.push(await checksum(queue.shift()));
    if (!queue.length || performance.now() - last > 50) {
      postMessage(answers);
      answers = [];
      last = performance.now();
    }
  }
  busy = false;
}

onmessage = ({ data }) => {
  queue.push(...data);
  drain();
};
