// The CRC-32 of each output for the ZIP, worked out beside the conversion instead of on its path:
// the page names each output as it arrives (its file in the browser's storage for the page, or
// a Blob of bytes held in memory), and this worker reads it a piece at a time.
import { crc32 } from './zip.mjs';
import { sessionFolder } from './output_store.mjs';

const PIECE = 8 << 20;
const reader = new FileReaderSync();
let folder = null;
let folderOf = null;

const queue = [];
let busy = false;

// The last file read stays at hand: the outputs of one pack come one after the other.
let lastFile = null, lastName = null;
async function checksum({ id, session, file, offset, size, blob }) {
  try {
    if (!blob) {
      if (!folder || folderOf !== session) { folder = await sessionFolder(session); folderOf = session; }
      if (lastName !== file) { lastFile = await (await folder.getFileHandle(file)).getFile(); lastName = file; }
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
