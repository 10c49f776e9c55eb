// A ZIP file of stored (uncompressed) entries, made as a Blob of parts: each entry's headers are
// a few bytes made here, its data the output's own Blob (a file of the browser's storage for the
// page), which the Blob references instead of copying. The browser then saves the ZIP by reading
// those files in turn, so making and saving it holds no output in memory, in every browser.
// WAV and OGG files gain little from deflate, and storing keeps each entry the output's bytes.
//
// Zip64 where the classic fields do not reach: an entry of 4 GiB or more, an entry that begins
// 4 GiB or more into the file, a central directory beyond 4 GiB, or 65,535 entries and more.

// Eight tables for the CRC, so that eight bytes are taken per step.
const TABLES = (() => {
  const t = new Uint32Array(8 * 256);
  for (let n = 0; n < 256; ++n) {
    let c = n;
    for (let k = 0; k < 8; ++k) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    t[n] = c >>> 0;
  }
  for (let n = 0; n < 256; ++n) {
    for (let k = 1; k < 8; ++k) t[k * 256 + n] = (t[(k - 1) * 256 + n] >>> 8) ^ t[t[(k - 1) * 256 + n] & 0xff];
  }
  return t;
})();

// CRC-32 (the ZIP and PNG one) of bytes, continuing from `crc`.
export function crc32(bytes, crc = 0) {
  const t = TABLES;
  let c = ~crc >>> 0;
  let i = 0;
  const n = bytes.length;
  for (; i + 8 <= n; i += 8) {
    const lo = (c ^ (bytes[i] | (bytes[i + 1] << 8) | (bytes[i + 2] << 16) | (bytes[i + 3] << 24))) >>> 0;
    c = t[7 * 256 + (lo & 0xff)] ^ t[6 * 256 + ((lo >>> 8) & 0xff)] ^ t[5 * 256 + ((lo >>> 16) & 0xff)] ^
      t[4 * 256 + (lo >>> 24)] ^ t[3 * 256 + bytes[i + 4]] ^ t[2 * 256 + bytes[i + 5]] ^
      t[256 + bytes[i + 6]] ^ t[bytes[i + 7]];
  }
  for (; i < n; ++i) c = t[(c ^ bytes[i]) & 0xff] ^ (c >>> 8);
  return ~c >>> 0;
}

const LIMIT32 = 0xffffffff;  // a 32-bit field holding this says "see the Zip64 field"
const LIMIT16 = 0xffff;

function dosDateTime(date) {
  const time = (date.getHours() << 11) | (date.getMinutes() << 5) | (date.getSeconds() >> 1);
  const day = ((Math.max(1980, date.getFullYear()) - 1980) << 9) | ((date.getMonth() + 1) << 5) | date.getDate();
  return [time, day];
}

// The Zip64 extended-information field holding `values` (each 8 bytes), or nothing.
function zip64Field(values) {
  if (!values.length) return new Uint8Array(0);
  const field = new DataView(new ArrayBuffer(4 + 8 * values.length));
  field.setUint16(0, 0x0001, true);
  field.setUint16(2, 8 * values.length, true);
  values.forEach((v, i) => field.setBigUint64(4 + 8 * i, BigInt(v), true));
  return new Uint8Array(field.buffer);
}

const encoder = new TextEncoder();

// The bytes a ZIP of these entries takes, without making it.
export function zipSize(entries) {
  return layout(entries).size;
}

// entries: [{path: 'b/b_000.wav', data: Blob, size, crc}] or [{path: 'b/', folder: true}], in
// the order they go in. Returns {parts, size, count}.
function layout(entries, date = new Date()) {
  const [time, day] = dosDateTime(date);
  const parts = [];
  const central = [];
  let offset = 0;
  let centralSize = 0;
  for (const e of entries) {
    const folder = !!e.folder;
    const name = encoder.encode(folder && !e.path.endsWith('/') ? `${e.path}/` : e.path);
    const size = folder ? 0 : e.size;
    const crc = folder ? 0 : e.crc >>> 0;
    const bigSize = size >= LIMIT32;
    const bigOffset = offset >= LIMIT32;
    const needed = bigSize || bigOffset ? 45 : folder ? 20 : 10;

    // The local header: a Zip64 field when the sizes do not fit, both sizes in it.
    const localExtra = zip64Field(bigSize ? [size, size] : []);
    const local = new DataView(new ArrayBuffer(30));
    local.setUint32(0, 0x04034b50, true);
    local.setUint16(4, needed, true);
    local.setUint16(6, 0x0800, true);     // the name is UTF-8
    local.setUint16(8, 0, true);          // stored
    local.setUint16(10, time, true);
    local.setUint16(12, day, true);
    local.setUint32(14, crc, true);
    local.setUint32(18, bigSize ? LIMIT32 : size, true);
    local.setUint32(22, bigSize ? LIMIT32 : size, true);
    local.setUint16(26, name.length, true);
    local.setUint16(28, localExtra.length, true);
    parts.push(local.buffer, name, localExtra);
    if (!folder && size > 0) parts.push(e.data);

    // The central record: the Zip64 field holds, in this order, the sizes and the offset that
    // do not fit.
    const centralValues = [...(bigSize ? [size, size] : []), ...(bigOffset ? [offset] : [])];
    const centralExtra = zip64Field(centralValues);
    const dir = new DataView(new ArrayBuffer(46));
    dir.setUint32(0, 0x02014b50, true);
    dir.setUint16(4, 0x0300 | 45, true);  // made by: Unix (so the mode below is read), 4.5
    dir.setUint16(6, needed, true);
    dir.setUint16(8, 0x0800, true);
    dir.setUint16(10, 0, true);
    dir.setUint16(12, time, true);
    dir.setUint16(14, day, true);
    dir.setUint32(16, crc, true);
    dir.setUint32(20, bigSize ? LIMIT32 : size, true);
    dir.setUint32(24, bigSize ? LIMIT32 : size, true);
    dir.setUint16(28, name.length, true);
    dir.setUint16(30, centralExtra.length, true);
    // A folder rwxr-xr-x (with the MS-DOS folder bit), or a plain file rw-r--r--.
    dir.setUint32(38, folder ? ((0o40755 << 16) | 0x10) >>> 0 : (0o100644 << 16) >>> 0, true);
    dir.setUint32(42, bigOffset ? LIMIT32 : offset, true);
    central.push(dir.buffer, name, centralExtra);
    centralSize += 46 + name.length + centralExtra.length;
    offset += 30 + name.length + localExtra.length + size;
  }

  const count = entries.length;
  const tail = [];
  const centralAt = offset;
  const needs64 = count >= LIMIT16 || centralSize >= LIMIT32 || centralAt >= LIMIT32;
  if (needs64) {
    // The Zip64 end of central directory record, and the locator that points to it.
    const end64 = new DataView(new ArrayBuffer(56));
    end64.setUint32(0, 0x06064b50, true);
    end64.setBigUint64(4, 44n, true);     // the record's size after this field
    end64.setUint16(12, 0x0300 | 45, true);
    end64.setUint16(14, 45, true);
    end64.setUint32(16, 0, true);         // this disk
    end64.setUint32(20, 0, true);         // the disk of the central directory
    end64.setBigUint64(24, BigInt(count), true);
    end64.setBigUint64(32, BigInt(count), true);
    end64.setBigUint64(40, BigInt(centralSize), true);
    end64.setBigUint64(48, BigInt(centralAt), true);
    const locator = new DataView(new ArrayBuffer(20));
    locator.setUint32(0, 0x07064b50, true);
    locator.setUint32(4, 0, true);
    locator.setBigUint64(8, BigInt(centralAt + centralSize), true);
    locator.setUint32(16, 1, true);       // disks in all
    tail.push(end64.buffer, locator.buffer);
  }
  const end = new DataView(new ArrayBuffer(22));
  end.setUint32(0, 0x06054b50, true);
  end.setUint16(8, Math.min(count, LIMIT16), true);
  end.setUint16(10, Math.min(count, LIMIT16), true);
  end.setUint32(12, Math.min(centralSize, LIMIT32), true);
  end.setUint32(16, Math.min(centralAt, LIMIT32), true);
  tail.push(end.buffer);
  const tailSize = tail.reduce((s, p) => s + p.byteLength, 0);
  return { parts: [...parts, ...central, ...tail], size: centralAt + centralSize + tailSize, count };
}

// The whole ZIP file as a Blob, with its size and entry count.
export function makeZip(entries, date = new Date()) {
  const { parts, size, count } = layout(entries, date);
  return { blob: new Blob(parts, { type: 'application/zip' }), size, count };
}

// For tests in node: the ZIP's parts, each an ArrayBuffer or Uint8Array of headers or the
// entry's own `data`, in file order.
export function zipParts(entries, date = new Date()) {
  return layout(entries, date);
}
