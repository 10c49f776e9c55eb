// The page: the list of inputs and their outputs, the progress display, ZIP and folder output,
// the language. The conversion itself runs in worker.mjs.
import { TEXTS, chooseLanguage, makeTranslator } from './i18n.mjs';
import { kindOf } from './batch_run.mjs';
import { makeZip, zipFits, zipSize } from './zip.mjs';
import { drawPeaks, peaksOfAudioBuffer } from './waveform.mjs';

const $ = (id) => document.getElementById(id);
let language = chooseLanguage(navigator.languages?.length ? navigator.languages : [navigator.language]);
const t = makeTranslator(() => language);

const items = new Map();      // id -> item
const order = [];             // ids in list order
const latestOutput = new Map(); // output path -> the latest output of that name (what the ZIP holds)
const pending = [];           // batches waiting for the worker: {batchId, ids}
let running = null;           // the batch the worker is converting
let nextId = 1;
let nextBatch = 1;
let folderHandle = null;      // where outputs are written, when the user chose a folder
let folderWrites = Promise.resolve();
let lastProgress = null;

// ---- formatting

function formatSize(bytes) {
  const units = ['B', 'KiB', 'MiB', 'GiB', 'TiB'];
  let v = bytes, u = 0;
  while (v >= 1024 && u < units.length - 1) { v /= 1024; ++u; }
  const digits = u === 0 ? 0 : v < 10 ? 2 : v < 100 ? 1 : 0;
  return `${new Intl.NumberFormat(language, { maximumFractionDigits: digits, minimumFractionDigits: digits }).format(v)} ${units[u]}`;
}
const formatSeconds = (s) => `${new Intl.NumberFormat(language, { maximumFractionDigits: 3 }).format(s)} s`;

function element(tag, props = {}, ...children) {
  const e = document.createElement(tag);
  for (const [k, v] of Object.entries(props)) {
    if (k === 'class') e.className = v;
    else if (k.startsWith('data-') || k.startsWith('aria-') || k === 'role') e.setAttribute(k, v);
    else e[k] = v;
  }
  for (const c of children) if (c != null) e.append(c);
  return e;
}

// Elements with data-t get their text, data-t-aria their accessible name, on every switch.
function applyTexts() {
  document.documentElement.lang = language;
  document.title = t('title');
  for (const e of document.querySelectorAll('[data-t]')) e.textContent = t(e.dataset.t, e.dataset);
  for (const e of document.querySelectorAll('[data-t-aria]')) e.setAttribute('aria-label', t(e.dataset.tAria, e.dataset));
  $('lang').setAttribute('aria-label', t('languageLabel'));
  $('lang').lang = language === 'en' ? 'ja' : 'en';
  for (const id of order) {
    renderItem(items.get(id));
    if (items.get(id).moreButton) renderMore(items.get(id));
  }
  renderProgress();
  renderZipLabel();
  renderStatus();
}

let status = { key: 'loading', values: {} };
function setStatus(key, values = {}) { status = { key, values }; renderStatus(); }
function renderStatus() { $('status').textContent = t(status.key, status.values); }

// ---- the worker

let worker = null;
let workerReady = false;
function startWorker() {
  workerReady = false;
  worker = new Worker('worker.mjs', { type: 'module' });
  worker.onmessage = ({ data }) => onWorkerMessage(data);
  worker.onerror = (e) => {
    e.preventDefault();
    coreStopped(e.message || 'error');
  };
}

function coreStopped(detail) {
  const batch = running;
  worker.terminate();
  running = null;
  if (batch) finishBatch(batch, { cancelled: false, failed: [], error: detail });
  startWorker();
}

function onWorkerMessage(m) {
  switch (m.type) {
    case 'ready':
      workerReady = true;
      if (status.key === 'loading') setStatus('idle');
      for (const item of items.values()) if (item.infoWanted && !item.info) requestInfo(item);
      pump();
      break;
    case 'progress': onProgress(m); break;
    case 'outputs': if (running && m.batchId === running.batchId) for (const o of m.outputs) onOutput(o); break;
    case 'info': {
      const item = items.get(m.id);
      if (item) { item.info = m.info; renderInfo(item); }
      break;
    }
    case 'done':
      if (running && m.batchId === running.batchId) {
        const batch = running;
        running = null;
        finishBatch(batch, m);
        if (m.error) { worker.terminate(); startWorker(); } else pump();
      }
      break;
  }
}

function pump() {
  if (running || !workerReady || !pending.length) return;
  running = pending.shift();
  const files = running.ids.map((id) => ({ id, file: items.get(id).file }));
  for (const id of running.ids) { items.get(id).status = 'waiting'; }
  lastProgress = { done: 0, total: files.length, bytesDone: 0,
    bytesTotal: files.reduce((s, f) => s + f.file.size, 0) };
  $('cancel').disabled = false;
  document.body.classList.add('busy');
  renderProgress();
  worker.postMessage({ type: 'convert', batchId: running.batchId, files });
}

function onProgress(m) {
  if (!running || m.batchId !== running.batchId) return;
  lastProgress = m;
  const item = items.get(m.itemId);
  if (item && item.status === 'waiting') {
    item.status = 'working';
    renderItem(item);
  }
  if (item && (status.key !== 'converting' || status.values.name !== item.name)) setStatus('converting', { name: item.name });
  soon(renderProgress);
}

function renderProgress() {
  const p = lastProgress;
  const entries = $('entries-bar'), bytes = $('bytes-bar');
  if (!p) {
    entries.value = 0; bytes.value = 0; $('progress-text').textContent = '';
    return;
  }
  entries.max = Math.max(1, p.total);
  entries.value = Math.min(p.done, p.total);
  bytes.max = Math.max(1, p.bytesTotal);
  bytes.value = Math.min(p.bytesDone, p.bytesTotal);
  $('progress-text').textContent = t('progressText', {
    done: Math.min(p.done, p.total), total: p.total,
    bytesDone: formatSize(Math.min(p.bytesDone, p.bytesTotal)), bytesTotal: formatSize(p.bytesTotal),
  });
}

function finishBatch(batch, m) {
  const failed = new Map((m.failed || []).map((f) => [f.itemId, f]));
  const reachedUpTo = m.lastItemId != null ? batch.ids.indexOf(m.lastItemId) : -1;
  batch.ids.forEach((id, position) => {
    const item = items.get(id);
    if (failed.has(id)) {
      const f = failed.get(id);
      item.status = 'failed';
      item.failureKind = f.kind;
      item.reason = f.reason;
    } else if (m.error && position >= Math.max(0, reachedUpTo)) {
      item.status = 'failed';
      item.failureKind = /memory|allocat|Array buffer/i.test(m.error) ? 'too-large' : 'stopped';
      item.reason = m.error;
    } else if (m.cancelled && (m.unstarted || position > reachedUpTo)) {
      item.status = 'cancelled';
    } else {
      item.status = 'converted';
    }
    renderItem(item);
  });
  if (!running && !pending.length) {
    const counts = { converted: 0, failed: 0, skipped: 0 };
    for (const item of items.values()) {
      if (item.status in counts) ++counts[item.status];
    }
    setStatus(m.cancelled ? 'cancelled' : 'finished', counts);
    $('cancel').disabled = true;
    document.body.classList.remove('busy');
    if (lastProgress && !m.cancelled && !m.error) {
      lastProgress = { ...lastProgress, done: lastProgress.total, bytesDone: lastProgress.bytesTotal };
    }
    renderProgress();
  }
  if (m.error) setStatus('coreStopped', { detail: m.error });
}

// ---- inputs

function addFiles(files) {
  const ids = [];
  for (const file of files) {
    const id = nextId++;
    const item = { id, file, name: file.name, size: file.size, kind: kindOf(file.name),
      status: 'waiting', outputs: [] };
    if (item.kind === 'other') item.status = 'skipped';
    items.set(id, item);
    order.push(id);
    createRow(item);
    if (item.kind !== 'other') ids.push(id);
  }
  if (ids.length) {
    pending.push({ batchId: nextBatch++, ids });
    pump();
  } else if (files.length && !running) {
    setStatus('finished', { converted: 0, failed: 0, skipped: files.length });
  }
}

const byName = (a, b) => (a.name < b.name ? -1 : a.name > b.name ? 1 : 0);
const convertible = (f) => kindOf(f.name) !== 'other';

// A folder stands for its own .nwa, .nwk and .ovk files, in sorted order, as on the command line.
async function folderFiles(dirEntry) {
  const reader = dirEntry.createReader();
  const found = [];
  for (;;) {
    const batch = await new Promise((resolve, reject) => reader.readEntries(resolve, reject));
    if (!batch.length) break;
    found.push(...batch);
  }
  const files = await Promise.all(found.filter((e) => e.isFile && convertible(e))
    .map((e) => new Promise((resolve, reject) => e.file(resolve, reject))));
  return files.sort(byName);
}

async function onDrop(event) {
  event.preventDefault();
  $('drop').classList.remove('over');
  const dt = event.dataTransfer;
  // Both are read now: the drop's data is gone once this handler returns.
  const entries = [...(dt.items || [])].map((i) => (i.kind === 'file' && i.webkitGetAsEntry ? i.webkitGetAsEntry() : null));
  const plain = [...dt.files];
  const files = [];
  for (let i = 0; i < plain.length; ++i) {
    const e = entries[i];
    if (e && e.isDirectory) files.push(...await folderFiles(e));
    else files.push(plain[i]);
  }
  addFiles(files);
}

function onFolderPicked(input) {
  // Only the folder's own files, not those of folders inside it.
  const files = [...input.files].filter((f) => (f.webkitRelativePath || f.name).split('/').length <= 2 && convertible(f));
  addFiles(files.sort(byName));
  input.value = '';
}

// ---- the list

function createRow(item) {
  const info = element('button', { type: 'button', class: 'info-button', 'aria-expanded': 'false', 'data-t': 'info' }, t('info'));
  info.setAttribute('aria-label', `${t('info')}: ${item.name}`);
  info.addEventListener('click', () => toggleInfo(item));
  item.row = element('tr', { class: 'item' },
    element('td', { class: 'name' }, item.name),
    element('td', { class: 'kind' }),
    element('td', { class: 'size' }),
    element('td', { class: 'result' }),
    element('td', { class: 'actions' }, info));
  item.infoPanel = element('div', { class: 'info', hidden: true });
  item.outputList = element('ul', { class: 'outputs' });
  item.detailRow = element('tr', { class: 'details' },
    element('td', { colSpan: 5 }, item.infoPanel, item.outputList));
  $('list-body').append(item.row, item.detailRow);
  $('list').hidden = false;
  renderItem(item);
}

function renderItem(item) {
  if (!item.row) return;
  const [, kind, size, result] = item.row.children;
  kind.textContent = t(`kind_${item.kind}`);
  size.textContent = formatSize(item.size);
  item.row.dataset.status = item.status;
  result.replaceChildren();
  switch (item.status) {
    case 'converted':
      result.append(t('converted'));
      if (item.outputs.length > 1) result.append(' · ', t('convertedOutputs', { count: item.outputs.length }));
      break;
    case 'failed': {
      // The kind's words in the page's language, then the core's own reason as the command
      // line gives it.
      const known = `reason_${item.failureKind}` in TEXTS.en;
      result.append(element('strong', {}, t('failed')), ': ',
        element('span', { class: 'reason', 'data-kind': item.failureKind || '' },
          item.failureKind === 'too-large' ? t('memory') : known ? t(`reason_${item.failureKind}`) : item.reason));
      // A bare "failed" from the core says no more than the words above.
      if (known && item.reason && item.failureKind !== 'failed') {
        result.append(element('span', { class: 'detail' }, item.reason));
      }
      break;
    }
    default:
      result.append(t({ waiting: 'waiting', working: 'working', skipped: 'skipped', cancelled: 'notConverted' }[item.status]));
  }
  if (!item.infoPanel.hidden) renderInfo(item);
}

function toggleInfo(item) {
  const button = item.row.querySelector('.info-button');
  const open = item.infoPanel.hidden;
  item.infoPanel.hidden = !open;
  button.setAttribute('aria-expanded', String(open));
  if (open) {
    item.infoWanted = true;
    if (!item.info) requestInfo(item);
    renderInfo(item);
  }
}

function requestInfo(item) {
  if (workerReady && !item.infoAsked) {
    item.infoAsked = true;
    worker.postMessage({ type: 'info', id: item.id, file: item.file });
  }
}

function describeHeader(h) {
  if (!h) return [[t('infoFormat'), t('infoNoHeader')]];
  const rows = [[t('infoFormat'), !h.valid ? t('infoInvalid') : h.level < 0 ? t('infoStored')
    : t('infoCompressed', { level: h.level, rle: h.runLength ? t('infoRle') : '' })]];
  rows.push([t('infoChannels'), h.channels], [t('infoBits'), h.bits], [t('infoRate'), `${h.rate} Hz`]);
  if (h.duration != null) rows.push([t('infoDuration'), formatSeconds(h.duration)]);
  if (h.level >= 0) rows.push([t('infoBlocks'), h.blocks]);
  return rows;
}

function renderInfo(item) {
  const panel = item.infoPanel;
  const info = item.info;
  if (!info) { panel.replaceChildren(element('p', {}, '…')); return; }
  const dl = (rows) => element('dl', {}, ...rows.flatMap(([k, v]) => [element('dt', {}, k), element('dd', {}, String(v))]));
  const parts = [];
  if (info.error) parts.push(element('p', {}, info.error));
  else if (info.kind === 'nwa') parts.push(dl(describeHeader(info.header)));
  else if (info.kind === 'nwk' || info.kind === 'ovk') {
    if (!info.open) parts.push(dl([[t('infoEntries'), t('infoNotOpen')]]));
    else {
      parts.push(dl([[t('infoEntries'), info.count]]));
      const list = element('ol', { class: 'entries', start: 0 });
      info.entries.forEach((e, n) => {
        const facts = info.kind === 'nwk' ? describeHeader(e.header).map(([, v]) => v)
          : [t('infoVorbis'), e.channels != null ? `${e.channels} ch` : null, e.rate ? `${e.rate} Hz` : null,
            e.duration != null ? formatSeconds(e.duration) : null].filter((x) => x != null);
        list.append(element('li', {}, `${t('infoEntry')} ${String(n).padStart(3, '0')}: ${formatSize(e.size)} · ${facts.join(' · ')}`));
      });
      parts.push(list);
      if (!info.complete) parts.push(element('p', { class: 'warning' }, t('infoIncomplete')));
    }
  }
  panel.replaceChildren(...parts);
}

// ---- outputs

const audioType = (path) => (path.toLowerCase().endsWith('.ogg') ? 'audio/ogg' : 'audio/wav');
// An output's bytes as a Blob: the file in the chosen folder once it is written there.
function blobOf(output) {
  if (!output.blob) output.blob = new Blob([output.bytes], { type: audioType(output.path) });
  return output.blob;
}

// What one entry adds to a ZIP: its local header, its bytes and its central directory record.
const encoder = new TextEncoder();
const zipShare = (o) => 30 + 46 + 2 * encoder.encode(o.path).length + o.size;
let zipBytes = 22;

function onOutput(m) {
  const item = items.get(m.itemId);
  // The bytes are kept as they came; a Blob (which the browser registers, one by one) is made
  // only for an output that is shown, played or downloaded.
  const output = { path: m.path, size: m.size, crc: m.crc, bytes: m.bytes, item, peaks: m.peaks };
  const replaced = latestOutput.get(m.path);
  if (replaced) zipBytes -= zipShare(replaced);
  zipBytes += zipShare(output);
  latestOutput.set(m.path, output);
  if (item) {
    item.outputs.push(output);
    // A long archive's outputs are listed a page at a time, so the list stays quick however
    // many there are.
    if (item.outputList.childElementCount < (item.shown ?? OUTPUTS_SHOWN)) showOutput(item, output);
    else soon(() => renderMore(item));
  }
  soon(renderZipLabel);
  if (folderHandle) writeToFolder(output);
}

// Display updates that come with every output are drawn at most once a frame: an archive of
// thousands of entries sends thousands of messages.
const scheduled = new Set();
function soon(render) {
  if (scheduled.has(render)) return;
  scheduled.add(render);
  requestAnimationFrame(() => { scheduled.delete(render); render(); });
}

const OUTPUTS_SHOWN = 50;

function renderMore(item) {
  const hidden = item.outputs.length - item.outputList.childElementCount;
  if (!item.moreButton) {
    item.moreButton = element('button', { type: 'button', class: 'more' });
    item.moreButton.addEventListener('click', () => {
      item.shown = item.outputList.childElementCount + OUTPUTS_SHOWN;
      for (const o of item.outputs.slice(item.outputList.childElementCount, item.shown)) showOutput(item, o);
      renderMore(item);
    });
    item.outputList.after(item.moreButton);
  }
  item.moreButton.hidden = hidden <= 0;
  item.moreButton.textContent = t('showMore', { count: Math.min(hidden, OUTPUTS_SHOWN), hidden });
}

function showOutput(item, output) {
  const base = output.path.split('/').pop();
  output.url = URL.createObjectURL(blobOf(output));
  const link = element('a', { href: output.url, download: base, class: 'download', 'data-t': 'download' }, t('download'));
  output.player = element('div', { class: 'player' });
  output.element = element('li', { 'data-path': output.path },
    element('span', { class: 'output-name' }, output.path), ' ',
    element('span', { class: 'output-size' }, formatSize(output.size)), ' ', link, output.player);
  output.element.quenbyOutput = output;
  item.outputList.append(output.element);
  playerObserver.observe(output.element);
}

// The player and the picture of an output are made when it first comes into view: a long
// archive's thousands of outputs would otherwise each hold an audio element.
const playerObserver = new IntersectionObserver((entries) => {
  for (const e of entries) {
    if (!e.isIntersecting) continue;
    playerObserver.unobserve(e.target);
    makePlayer(e.target.quenbyOutput);
  }
}, { rootMargin: '200px' });

function makePlayer(output) {
  const canvas = element('canvas', { width: 300, height: 48, class: 'waveform', role: 'img',
    'data-t-aria': 'waveform', 'data-name': output.path });
  canvas.setAttribute('aria-label', t('waveform', { name: output.path }));
  const audio = element('audio', { controls: true, preload: 'metadata', src: output.url });
  audio.setAttribute('aria-label', output.path);
  output.player.replaceChildren(canvas, audio);
  if (output.peaks) drawPeaks(canvas, output.peaks);
  else waveformLater(canvas, output);
}

// OGG outputs are decoded by the browser, one at a time, for their pictures.
let decoding = Promise.resolve();
function waveformLater(canvas, output) {
  decoding = decoding.then(async () => {
    try {
      const context = new OfflineAudioContext(1, 1, 44100);
      const buffer = await context.decodeAudioData(await blobOf(output).arrayBuffer());
      drawPeaks(canvas, peaksOfAudioBuffer(buffer));
    } catch { /* no picture for a stream the browser cannot decode */ }
  });
}

function zipEntries() {
  return [...latestOutput.values()].map((o) => ({ path: o.path, data: o.blob || o.bytes, size: o.size, crc: o.crc }));
}

function renderZipLabel() {
  const count = latestOutput.size;
  $('zip-holds').textContent = count ? t('zipHolds', { files: count, size: formatSize(zipBytes) }) : t('zipNothing');
  $('zip').disabled = count === 0;
}

function downloadZip() {
  const entries = zipEntries();
  if (!entries.length) return;
  if (!zipFits(entries)) { setStatus('zipTooLarge', { size: formatSize(zipSize(entries)) }); return; }
  const url = URL.createObjectURL(makeZip(entries));
  const a = element('a', { href: url, download: 'quenby-outputs.zip' });
  document.body.append(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(url), 60000);
}

async function chooseFolder() {
  let handle;
  try {
    handle = await window.showDirectoryPicker({ mode: 'readwrite', id: 'quenby-outputs' });
  } catch {
    return;  // the user closed the picker
  }
  folderHandle = handle;
  $('folder-note').dataset.name = handle.name;
  $('folder-note').dataset.t = 'folderChosen';
  $('folder-note').textContent = t('folderChosen', { name: handle.name });
  for (const output of latestOutput.values()) writeToFolder(output);
}

// Each output into the chosen folder, one after the other. The browser writes into a swap file
// and puts it in place when the writer closes, so the folder never holds a half-written file.
function writeToFolder(output) {
  const handle = folderHandle;
  folderWrites = folderWrites.then(async () => {
    try {
      const parts = output.path.split('/');
      let dir = handle;
      for (const p of parts.slice(0, -1)) dir = await dir.getDirectoryHandle(p, { create: true });
      const file = await dir.getFileHandle(parts.at(-1), { create: true });
      const writable = await file.createWritable();
      await writable.write(output.blob || output.bytes);
      await writable.close();
      // From now on the output is read from the folder, and its bytes need not stay in memory.
      output.blob = await file.getFile();
      output.bytes = null;
    } catch (e) {
      setStatus('folderFailed', { path: output.path, reason: e.message || String(e) });
    }
  });
  return folderWrites;
}

function clearList() {
  if (running || pending.length) return;
  for (const item of items.values()) for (const o of item.outputs) if (o.url) URL.revokeObjectURL(o.url);
  items.clear();
  order.length = 0;
  latestOutput.clear();
  zipBytes = 22;
  $('list-body').replaceChildren();
  $('list').hidden = true;
  lastProgress = null;
  renderProgress();
  renderZipLabel();
  setStatus('idle');
}

function cancel() {
  for (const batch of pending.splice(0)) finishBatch(batch, { cancelled: true, unstarted: true, failed: [] });
  if (running) worker.postMessage({ type: 'cancel' });
}

// ---- wiring

const drop = $('drop');
drop.addEventListener('dragover', (e) => { e.preventDefault(); drop.classList.add('over'); });
drop.addEventListener('dragleave', () => drop.classList.remove('over'));
drop.addEventListener('drop', onDrop);
drop.addEventListener('keydown', (e) => {
  if (e.target === drop && (e.key === 'Enter' || e.key === ' ')) { e.preventDefault(); $('files').click(); }
});
document.addEventListener('dragover', (e) => e.preventDefault());
document.addEventListener('drop', (e) => { if (!drop.contains(e.target)) { e.preventDefault(); onDrop(e); } });
$('pick-files').addEventListener('click', () => $('files').click());
$('pick-folder').addEventListener('click', () => $('folder').click());
$('files').addEventListener('change', (e) => { addFiles([...e.target.files]); e.target.value = ''; });
$('folder').addEventListener('change', (e) => onFolderPicked(e.target));
$('cancel').addEventListener('click', cancel);
$('zip').addEventListener('click', downloadZip);
$('clear').addEventListener('click', clearList);
$('lang').addEventListener('click', () => { language = language === 'en' ? 'ja' : 'en'; applyTexts(); });
if ('showDirectoryPicker' in window) {
  $('to-folder').hidden = false;
  $('to-folder').addEventListener('click', chooseFolder);
}
$('cancel').disabled = true;

applyTexts();
startWorker();

if ('serviceWorker' in navigator) {
  navigator.serviceWorker.register('sw.js').then(() => navigator.serviceWorker.ready).then(() => {
    $('offline-note').dataset.t = 'offlineReady';
    $('offline-note').textContent = t('offlineReady');
  }).catch(() => { /* served without a service worker: still works online */ });
}

// For the tests and the curious: the page's state, read only.
window.quenby = {
  get language() { return language; },
  get busy() { return !!running || pending.length > 0; },
  outputs: () => [...latestOutput.values()].map((o) => ({ path: o.path, size: o.size, crc: o.crc })),
  items: () => order.map((id) => { const i = items.get(id); return { name: i.name, kind: i.kind, status: i.status, failureKind: i.failureKind || null, reason: i.reason || null, outputs: i.outputs.map((o) => o.path) }; }),
  outputBytes: async (path) => new Uint8Array(await blobOf(latestOutput.get(path)).arrayBuffer()),
};
