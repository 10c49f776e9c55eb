// Outputs written straight into the browser's own storage for the page (the origin private file
// system) while the core writes them, so that no output is ever held whole in memory, whatever
// its size: every write of a file below the output folder goes to a file of that storage
// through its synchronous access handle, at the position the core writes it.
//
// Opening such a file is asynchronous, the core's writes are not: each worker keeps a few files
// open ahead of need (filled at every progress update, where the core waits for the worker), and
// an output that grows past SMALL_OUTPUT takes one of them. A finished output's file is closed and
// named to the page; an output the core removes (a staged file given up, a failed output) gives
// its file back. Smaller outputs (most archive entries) stay in memory while they are written
// and, once complete, are appended to a shared file, a pack, which is closed whenever the worker
// names its outputs to the page: tens of thousands of entries then make a few files, not one
// each, and the storage keeps up.

// Error numbers of the core's file system (WASI's).
const EIO = 29;
const ENOSPC = 51;

// Outputs up to this size are written in memory and then packed.
export const SMALL_OUTPUT = 1 << 20;
// A pack's outputs are written in pieces of this size.
const PACK_PIECE = 4 << 20;

// Whether this browser gives the page storage of its own; in a worker, also whether the worker
// can write its files synchronously (only workers are offered that).
export async function storageAvailable() {
  try {
    if (!navigator.storage?.getDirectory || typeof FileSystemFileHandle === 'undefined') return false;
    if (typeof WorkerGlobalScope !== 'undefined' && !('createSyncAccessHandle' in FileSystemFileHandle.prototype)) return false;
    await navigator.storage.getDirectory();
    return true;
  } catch {
    return false;
  }
}

export const SESSIONS_FOLDER = 'quenby-sessions';

// The folder of one page's outputs in the storage.
export async function sessionFolder(session) {
  const root = await navigator.storage.getDirectory();
  const sessions = await root.getDirectoryHandle(SESSIONS_FOLDER, { create: true });
  return sessions.getDirectoryHandle(session, { create: true });
}

export class OutputStore {
  constructor(folder, prefix) {
    this.folder = folder;
    this.prefix = prefix;
    this.next = 0;
    this.free = [];  // open, empty files: {name, handle, access}
    this.pack = null;  // the open pack: {name, access, size}
  }

  // Keeps at least `count` files open ahead.
  async fill(count = 4) {
    while (this.free.length < count) {
      const name = `${this.prefix}-${this.next++}`;
      const handle = await this.folder.getFileHandle(name, { create: true });
      const access = await handle.createSyncAccessHandle();
      access.truncate(0);
      this.free.push({ name, handle, access });
    }
  }

  take() { return this.free.pop() || null; }

  // A file the core removed: emptied and kept for the next output.
  giveBack(slot) {
    try {
      slot.access.truncate(0);
      this.free.push(slot);
    } catch {
      try { slot.access.close(); } catch { /* already closed */ }
    }
  }

  // A finished output: its file closed, for the page to read.
  finish(slot) {
    slot.access.flush();
    slot.access.close();
    return slot.name;
  }

  // A small finished output appended to the open pack: where it lies. The pack gathers its
  // outputs in memory and writes them in large pieces: each write of the storage costs far more
  // than the bytes it moves.
  appendSmall(bytes) {
    if (!this.pack) {
      const slot = this.take();
      if (!slot) throw new Error('no file of the storage is open');
      this.pack = { ...slot, size: 0, pending: new Uint8Array(PACK_PIECE), used: 0 };
    }
    const pack = this.pack;
    if (pack.used + bytes.length > PACK_PIECE) this.writePending();
    const at = pack.size;
    if (bytes.length > PACK_PIECE) this.writeAt(bytes, at);
    else { pack.pending.set(bytes, pack.used); pack.used += bytes.length; }
    pack.size += bytes.length;
    return { file: pack.name, offset: at, size: bytes.length };
  }

  writeAt(bytes, at) {
    let written;
    try {
      written = this.pack.access.write(bytes, { at });
    } catch (e) {
      throw new Error(e && e.name === 'QuotaExceededError' ? 'the storage is full' : String(e && e.message || e));
    }
    if (written !== bytes.length) throw new Error('the storage is full');
  }

  writePending() {
    const pack = this.pack;
    if (!pack.used) return;
    this.writeAt(pack.pending.subarray(0, pack.used), pack.size - pack.used);
    pack.used = 0;
  }

  // The open pack written out and closed, so that the page can read what it holds.
  closePack() {
    if (!this.pack) return;
    this.writePending();
    this.pack.access.flush();
    this.pack.access.close();
    this.pack = null;
  }

  // Every file still open, closed and removed (the worker is done with the storage).
  async close() {
    for (const slot of this.free.splice(0)) {
      try { slot.access.close(); } catch { /* closed */ }
      try { await this.folder.removeEntry(slot.name); } catch { /* gone */ }
    }
  }
}

// Makes every file the core creates below `root` (a folder of its in-memory file system) a file
// of `store`. Files elsewhere (the inputs, the core's temporary files) stay as they are.
export function writeOutputsTo(FS, store, root) {
  const MEMFS = FS.filesystems.MEMFS;
  const rootNode = () => FS.lookupPath(root).node;
  const below = (node) => {
    const top = rootNode();
    for (let n = node.parent; n; n = n.parent === n ? null : n.parent) if (n === top) return true;
    return false;
  };
  const fileOps = MEMFS.ops_table.file.stream;
  const dirOps = MEMFS.ops_table.dir.node;
  if (fileOps.quenbyStore) { fileOps.quenbyStore.store = store; return; }
  const state = { store };
  fileOps.quenbyStore = state;

  const write = fileOps.write;
  fileOps.write = function (stream, buffer, offset, length, position, canOwn) {
    const node = stream.node;
    if (!length) return 0;
    if (!node.quenbySlot) {
      // Small so far, or not an output at all: in memory.
      if (position + length <= SMALL_OUTPUT || !below(node)) {
        return write.call(this, stream, buffer, offset, length, position, canOwn);
      }
      // Grown past the small ones: what it holds so far moves to a file of its own.
      const slot = state.store.take();
      if (!slot) throw new FS.ErrnoError(EIO);
      try {
        if (node.usedBytes) slot.access.write(node.contents.subarray(0, node.usedBytes), { at: 0 });
      } catch (e) {
        state.store.giveBack(slot);
        throw new FS.ErrnoError(e && e.name === 'QuotaExceededError' ? ENOSPC : EIO);
      }
      node.quenbySlot = slot;
      node.contents = null;
    }
    const slot = node.quenbySlot;
    let written;
    try {
      written = slot.access.write(buffer.subarray(offset, offset + length), { at: position });
    } catch (e) {
      throw new FS.ErrnoError(e && e.name === 'QuotaExceededError' ? ENOSPC : EIO);
    }
    if (written !== length) throw new FS.ErrnoError(ENOSPC);
    node.usedBytes = Math.max(node.usedBytes, position + length);
    node.timestamp = Date.now();
    return length;
  };
  const read = fileOps.read;
  fileOps.read = function (stream, buffer, offset, length, position) {
    const node = stream.node;
    if (!node.quenbySlot) return read.call(this, stream, buffer, offset, length, position);
    const size = Math.max(0, Math.min(length, node.usedBytes - position));
    if (!size) return 0;
    return node.quenbySlot.access.read(buffer.subarray(offset, offset + size), { at: position });
  };
  const resize = MEMFS.resizeFileStorage;
  MEMFS.resizeFileStorage = function (node, size) {
    if (!node.quenbySlot) return resize.call(this, node, size);
    node.quenbySlot.access.truncate(size);
    node.usedBytes = size;
  };
  const unlink = dirOps.unlink;
  dirOps.unlink = function (parent, name) {
    const node = parent.contents[name];
    if (node && node.quenbySlot && !node.quenbyKept) state.store.giveBack(node.quenbySlot);
    return unlink.call(this, parent, name);
  };
  const rename = dirOps.rename;
  dirOps.rename = function (oldNode, newDir, newName) {
    const replaced = newDir.contents[newName];
    if (replaced && replaced !== oldNode && replaced.quenbySlot) state.store.giveBack(replaced.quenbySlot);
    return rename.call(this, oldNode, newDir, newName);
  };
}

