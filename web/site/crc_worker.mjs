// The CRC-32 of each output for the ZIP, worked out beside the conversion instead of on its path:
// the page hands over each output's Blob (a file of the browser's storage, or bytes held in
// memory) as it arrives, and this worker reads it a piece at a time.
import { crc32 } from './zip.mjs';

const PIECE = 8 << 20;
const reader = new FileReaderSync();

onmessage = ({ data: { id, blob } }) => {
  try {
    let crc = 0;
    for (let at = 0; at < blob.size; at += PIECE) {
      crc = crc32(new Uint8Array(reader.readAsArrayBuffer(blob.slice(at, Math.min(blob.size, at + PIECE)))), crc);
    }
    postMessage({ id, crc });
  } catch (e) {
    postMessage({ id, error: String(e && e.message || e) });
  }
};
