// Outputs written straight into the browser's own storage for the page (the origin private file
// system) while the core writes them, so that no output is ever held whole in memory, whatever
// its size: every write of a file below the output folder goes to a file of that storage
// through its synchronous access handle, at the position the core writes it.
//
// Opening such a file is asynchronous, the core's writes are not: each worker keeps a few files
// open ahead of need (filled at every progress update, where the core waits for the worker), and
// a new output takes one of them. A finished output's file is closed and named to the page; an
// output the core removes (a staged file given up, a failed output) gives its file back.

// Error numbers of the core's file system (WASI's).
const EIO = 29;
const ENOSPC = 51;

// Whether this browser lets a worker write files of its own storage synchronously.
export async function storageAvailable() {
  try {
    if (!navigator.storage?.getDirectory || typeof FileSystemFileHandle === 'undefined' ||
        !('createSyncAccessHandle' in FileSystemFileHandle.prototype)) return false;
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
  // A node's storage file: decided at its first write.
  const slotOf = (node) => {
    if (node.quenbySlot === undefined) {
      if (!below(node)) node.quenbySlot = null;
      else {
        const slot = state.store.take();
        if (!slot) throw new FS.ErrnoError(EIO);
        node.quenbySlot = slot;
      }
    }
    return node.quenbySlot;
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
    const slot = slotOf(node);
    if (!slot) return write.call(this, stream, buffer, offset, length, position, canOwn);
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

// The output at `path` (complete): its storage file closed and its name, or null when it lies
// in memory. The core's file is removed afterwards by the caller.
export function finishOutput(FS, store, path) {
  const node = FS.lookupPath(path).node;
  if (!node.quenbySlot) return null;
  node.quenbyKept = true;
  return { file: store.finish(node.quenbySlot), size: node.usedBytes };
}
