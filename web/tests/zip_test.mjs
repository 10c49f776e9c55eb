// The page's ZIP writer (site/zip.mjs) where Zip64 is needed, read back by the tools a user has:
// an entry of more than 4 GiB, an entry and a central directory that begin beyond 4 GiB, more
// than 65,535 entries, folders. The large entry is zeros left as a hole of a sparse file, so the
// test needs little disk.
//
// node zip_test.mjs
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { zipParts, crc32 } from '../site/zip.mjs';

let passed = 0, failed = 0;
function check(what, ok, detail = '') {
  if (ok) { ++passed; console.log(`ok   ${what}`); } else { ++failed; console.log(`FAIL ${what} ${detail}`.trimEnd()); }
}
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'quenby-zip-test-'));

// A part that stands for `size` zeros, left unwritten in the file.
class Zeros { constructor(size) { this.size = size; } }
function zerosCrc(size) {
  const piece = new Uint8Array(64 << 20);
  let crc = 0;
  for (let left = size; left > 0; left -= piece.length) crc = crc32(left >= piece.length ? piece : piece.subarray(0, left), crc);
  return crc;
}

function writeZip(file, entries) {
  const { parts, size, count } = zipParts(entries, new Date(2026, 0, 2, 3, 4, 6));
  const fd = fs.openSync(file, 'w');
  let at = 0;
  for (const p of parts) {
    if (p instanceof Zeros) { at += p.size; continue; }
    const bytes = p instanceof ArrayBuffer ? new Uint8Array(p) : p;
    fs.writeSync(fd, bytes, 0, bytes.length, at);
    at += bytes.length;
  }
  fs.ftruncateSync(fd, at);
  fs.closeSync(fd);
  return { size, count, written: at };
}

const text = (s) => new TextEncoder().encode(s);
const big = 4 * 1024 ** 3 + 12345;  // more than the 32-bit fields hold
const small = text('the first entry\n');
const after = text('an entry that begins beyond 4 GiB\n');
const many = 70000;
const entries = [
  { path: 'first.txt', size: small.length, crc: crc32(small), data: small },
  { path: 'big/', folder: true },
  { path: 'big/zeros.wav', size: big, crc: zerosCrc(big), data: new Zeros(big) },
  { path: 'after.txt', size: after.length, crc: crc32(after), data: after },
  { path: 'empty', folder: true },
];
for (let i = 0; i < many; ++i) {
  const b = text(`${i}\n`);
  entries.push({ path: `many/${String(i).padStart(5, '0')}.txt`, size: b.length, crc: crc32(b), data: b });
}
const zipFile = path.join(work, 'large.zip');
const made = writeZip(zipFile, entries);
check('the size the writer gives is the size of the file', made.size === made.written && fs.statSync(zipFile).size === made.size,
  JSON.stringify(made));

const unzip = spawnSync('unzip', ['-tq', zipFile], { encoding: 'utf8', maxBuffer: 64 << 20 });
check('unzip -t finds every entry intact', unzip.status === 0 && /No errors detected/.test(unzip.stdout), unzip.stdout.slice(-500) + unzip.stderr);

// Python's zipfile reads the Zip64 fields and the entries; the raw records are checked as well.
const py = spawnSync('python3', ['-c', `
import json, struct, sys, zipfile
z = zipfile.ZipFile(sys.argv[1])
infos = z.infolist()
by = {i.filename: i for i in infos}
data = open(sys.argv[1], 'rb').read(1 << 20)
out = {
  'count': len(infos),
  'big_size': by['big/zeros.wav'].file_size,
  'after_offset': by['after.txt'].header_offset,
  'after': z.read('after.txt').decode(),
  'first': z.read('first.txt').decode(),
  'last': z.read('many/69999.txt').decode(),
  'folders': sorted(i.filename for i in infos if i.is_dir()),
  'big_extra': by['big/zeros.wav'].extra.hex()[:8],
  'after_extra': by['after.txt'].extra.hex()[:8],
}
f = open(sys.argv[1], 'rb'); f.seek(-22, 2); end = f.read(22)
out['eocd_count'] = struct.unpack('<H', end[10:12])[0]
out['eocd_offset'] = struct.unpack('<I', end[16:20])[0]
f.seek(-42, 2); loc = f.read(20)
out['locator'] = struct.unpack('<I', loc[0:4])[0] == 0x07064b50
z64 = struct.unpack('<Q', loc[8:16])[0]; f.seek(z64); rec = f.read(56)
out['z64_sig'] = struct.unpack('<I', rec[0:4])[0] == 0x06064b50
out['z64_count'] = struct.unpack('<Q', rec[32:40])[0]
local = struct.unpack('<IHHHHHIIIHH', data[0:30])
print(json.dumps(out))
`, zipFile], { encoding: 'utf8', maxBuffer: 64 << 20 });
let r = {};
try { r = JSON.parse(py.stdout); } catch { /* reported below */ }
check('Python reads every entry', r.count === entries.length && r.first === 'the first entry\n' && r.last === '69999\n',
  py.stderr.slice(-1000) + JSON.stringify(r));
check('an entry of more than 4 GiB has its size in the Zip64 field', r.big_size === big && r.big_extra === '01001000',
  JSON.stringify(r));
check('an entry beyond 4 GiB has its offset in the Zip64 field', r.after_offset > 2 ** 32 && r.after === 'an entry that begins beyond 4 GiB\n' &&
  r.after_extra === '01000800', JSON.stringify(r));
check('more than 65,535 entries and a directory beyond 4 GiB: the Zip64 end record and its locator',
  r.eocd_count === 0xffff && r.eocd_offset === 0xffffffff && r.locator && r.z64_sig && r.z64_count === entries.length, JSON.stringify(r));
check('folders are entries of their own, the empty one too', JSON.stringify(r.folders) === JSON.stringify(['big/', 'empty/']),
  JSON.stringify(r.folders));

// Without anything large, the classic records alone: no Zip64 field anywhere.
const classic = path.join(work, 'small.zip');
writeZip(classic, entries.slice(0, 2).concat(entries.slice(3, 6)));
const bytes = fs.readFileSync(classic);
check('a small ZIP has no Zip64 records', !bytes.includes(Buffer.from([0x50, 0x4b, 0x06, 0x06])) &&
  spawnSync('unzip', ['-tq', classic]).status === 0);

fs.rmSync(work, { recursive: true, force: true });
console.log(`${passed} passed, ${failed} failed`);
process.exit(failed ? 1 : 0);
