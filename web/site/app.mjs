// The page: the list of inputs and their outputs, the progress display, ZIP and folder output,
// the language. The conversion runs in several workers side by side (worker.mjs), one input at
// a time each; a list is planned as one batch first (conflicts decided before anything is
// converted), and results are shown in list order, as the command line reports them. Outputs go
// into the browser's storage for the page as they are made (output_store.mjs); the page keeps
// their names, sizes and checksums, never their bytes.
import { TEXTS, chooseLanguage, makeTranslator } from './i18n.mjs';
import { kindOf } from './batch_run.mjs';
import { makeZip, zipSize } from './zip.mjs';
import { drawPeaks, peaksOfAudioBuffer, peaksOfWavBlob } from './waveform.mjs';
import { storageAvailable, sessionFolder, SESSIONS_FOLDER } from './output_store.mjs';

const $ = (id) => document.getElementById(id);
let language = chooseLanguage(navigator.languages?.length ? navigator.languages : [navigator.language]);
const t = makeTranslator(() => language);

const items = new Map();      // id -> item
const order = [];             // ids in list order
const latestOutput = new Map(); // output path -> the latest output of that name (what the ZIP holds)
const latestFolder = new Map(); // output folder path -> the item that made it (empty ones too)
const jobs = [];              // items planned for conversion and not yet given to a worker
let planning = 0;             // plans asked for and not yet answered
let reported = 0;             // items of `order` whose results are shown (list order)
let nextId = 1;
let folderHandle = null;      // where outputs are written, when the user chose a folder
let folderWrites = Promise.resolve();
let progress = { made: 0, total: 0, bytesDone: 0, bytesTotal: 0 };
let generation = 0;           // raised by Clear: answers to earlier requests are dropped
let cancelled = false;        // the running list was cancelled

// Every page has a folder of its own in the storage, held by a lock while the page is open; the
// folders of pages closed before are removed at start.
const session = `s${Date.now().toString(36)}${Math.random().toString(36).slice(2, 8)}`;
let storage = false;
let storageFolder = null;

// ---- formatting

// Making a number format costs some 0.1 ms, far more than using one: a list of hundreds of inputs
// took tens of milliseconds for its sizes alone. One is kept for each language and precision.
const sizeFormats = new Map();
function formatSize(bytes) {
  const units = ['B', 'KiB', 'MiB', 'GiB', 'TiB'];
  let v = bytes, u = 0;
  while (v >= 1024 && u < units.length - 1) { v /= 1024; ++u; }
  const digits = u === 0 ? 0 : v < 10 ? 2 : v < 100 ? 1 : 0;
  const key = `${language} ${digits}`;
  if (!sizeFormats.has(key)) {
    sizeFormats.set(key, new Intl.NumberFormat(language, { maximumFractionDigits: digits, minimumFractionDigits: digits }));
  }
  return `${sizeFormats.get(key).format(v)} ${units[u]}`;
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

// ---- the workers

// One per processor the browser reports, at most eight: each holds a core of its own, and the
// machine's memory and the storage's speed are shared among them.
// `?workers=N` sets another number (1 to 32), for comparisons and measurements.
const askedWorkers = Number(new URLSearchParams(location.search).get('workers'));
const WORKERS = askedWorkers >= 1 && askedWorkers <= 32 ? Math.floor(askedWorkers)
  : Math.max(1, Math.min(8, navigator.hardwareConcurrency || 2));
const converters = [];        // {worker, id, ready, jobs: the inputs it holds, in the order given}
let helper = null;            // plans and info
let helperReady = false;
const helperQueue = [];       // messages waiting for the helper
let nextJob = 1;
let nextPlan = 1;
const plans = new Map();      // planId -> {ids, generation}

// The core is built twice: with WebAssembly SIMD (the decoder's vector code), and without it for
// a browser that cannot run SIMD, which then converts the same outputs more slowly and the page
// says so. WebAssembly.validate of a small module holding SIMD instructions (i8x16.splat,
// i8x16.popcnt) tells them apart; `?core=plain` loads the plain core in any browser.
const SIMD_PROBE = new Uint8Array([0, 97, 115, 109, 1, 0, 0, 0, 1, 5, 1, 96, 0, 1, 123, 3, 2, 1, 0, 10, 10, 1, 8, 0,
  65, 0, 253, 15, 253, 98, 11]);
function simdSupported() {
  try { return WebAssembly.validate(SIMD_PROBE); } catch { return false; }
}
const plainCore = new URLSearchParams(location.search).get('core') === 'plain' || !simdSupported();
const WORKER_URL = plainCore ? 'worker.mjs?core=plain' : 'worker.mjs';

function startConverter(id) {
  const c = { id, ready: false, jobs: [], openPacks: new Set(), worker: new Worker(WORKER_URL, { type: 'module' }) };
  c.worker.onmessage = ({ data }) => onConverterMessage(c, data);
  c.worker.onerror = (e) => {
    e.preventDefault();
    converterStopped(c, e.message || 'error');
  };
  converters[id] = c;
  return c;
}

function startHelper() {
  helperReady = false;
  helper = new Worker(WORKER_URL, { type: 'module' });
  helper.onmessage = ({ data }) => {
    if (data.type === 'loaded') {
      helperReady = true;
      if (status.key === 'loading') setStatus('idle');
      for (const m of helperQueue.splice(0)) helper.postMessage(m);
    } else if (data.type === 'plan') onPlan(data);
    else if (data.type === 'info') {
      const item = items.get(data.id);
      if (item) { item.info = data.info; renderInfo(item); }
    }
  };
  helper.onerror = (e) => {
    e.preventDefault();
    // A worker that cannot even load: the browser lacks what it needs (module workers).
    if (!helperReady) { setStatus('noWorkers', { detail: e.message || 'error' }); return; }
    helper.terminate();
    // Each plan asked for fails (and is no longer waited for: the page would stay busy).
    for (const [planId, p] of plans) {
      plans.delete(planId);
      if (p.generation === generation) --planning;
      planFailed(p, e.message || 'error');
    }
    startHelper();
  };
}

function toHelper(m) {
  if (helperReady) helper.postMessage(m); else helperQueue.push(m);
}

function onConverterMessage(c, m) {
  switch (m.type) {
    case 'loaded':
      c.prefix = `w${generation}-${c.id}-${Date.now().toString(36)}`;
      c.worker.postMessage({ type: 'init', prefix: c.prefix, session, storage });
      break;
    case 'ready':
      c.ready = true;
      c.storage = m.storage;
      // Without storage for the page the outputs are held in memory; the page says so.
      if (!m.storage && !$('folder-note').textContent) $('folder-note').textContent = t('storageMissing');
      if (plainCore) showCoreNote();
      pump();
      break;
    case 'packClosed':
      c.openPacks.delete(m.file);
      closedPack(m.file);
      break;
    case 'note':
      console.warn(`worker ${c.id}: ${m.note}: ${m.detail}`);
      break;
    case 'progress': {
      const job = c.jobs.find((j) => j.jobId === m.jobId);
      if (job) jobProgress(c, job, m, true);
      break;
    }
    case 'jobsDone':
      // Results of inputs in the order converted, each with its last outputs and progress.
      for (const r of m.results) {
        const at = c.jobs.findIndex((j) => j.jobId === r.jobId);
        if (at < 0) continue;
        const [job] = c.jobs.splice(at, 1);
        jobProgress(c, job, r, false);
        jobDone(job, r);
        if (r.error) {
          // The worker stops after an error: the inputs it held and never began go to the others.
          c.worker.terminate();
          for (const name of c.openPacks) lostPack(name, r.error);
          giveBack(c.jobs.splice(0));
          startConverter(c.id);
          break;
        }
      }
      pump();
      break;
  }
}

// Outputs and progress of an input a worker converts (`running`: and goes on converting).
function jobProgress(c, job, m, running) {
  for (const o of m.outputs || []) if (o.offset != null) c.openPacks.add(o.file);
  for (const o of m.outputs || []) onOutput(job.item, o);
  for (const f of m.folders || []) onFolder(job.item, f);
  progress.made += m.made - job.made;
  job.made = m.made;
  progress.bytesDone += m.bytesDone - job.bytesDone;
  job.bytesDone = m.bytesDone;
  if (running && job.item.status === 'waiting' && job.item.generation === generation) {
    job.item.status = 'working';
    renderLater(job.item);
  }
  renderLater();
}

// Inputs a worker held but never began, back at the front of the queue, in list order.
// After a cancel they are not started.
function giveBack(held) {
  const items = held.map((j) => j.item).filter((item) => item.generation === generation);
  if (cancelled) for (const item of items) settle(item, 'cancelled');
  else jobs.unshift(...items);
}

// Said once, in the page's language (applyTexts renders elements with data-t again).
function showCoreNote() {
  const note = $('core-note');
  if (note.dataset.t) return;
  note.dataset.t = 'plainCore';
  note.textContent = t('plainCore');
  note.hidden = false;
}

function converterStopped(c, detail) {
  c.worker.terminate();
  // A worker that never got ready cannot run here at all (no module workers, no WebAssembly):
  // the page says so instead of starting it again and again.
  if (!c.ready && !c.jobs.length) {
    setStatus('noWorkers', { detail });
    return;
  }
  for (const name of c.openPacks) lostPack(name, `the converter stopped (${detail})`);
  // The input it was at fails; those it held behind it go to the other workers.
  const [job, ...held] = c.jobs.splice(0);
  if (job) jobDone(job, { begun: true, made: job.made, error: detail, cancelled: false });
  giveBack(held);
  startConverter(c.id);
  pump();
}

// Each worker holds a few inputs ahead of the one it converts, so that it goes on to the next at
// once instead of asking the page for it and waiting (the page's answer can take milliseconds,
// longer than a short input's conversion): up to AHEAD_INPUTS inputs, fewer where they hold more
// than AHEAD_BYTES between them, so that near a batch's end no worker sits on long inputs that
// idle ones could take. A worker given nothing yet takes any input.
// `?ahead=N` has each worker hold up to N inputs whatever their size (to test the inputs held).
const askedAhead = Number(new URLSearchParams(location.search).get('ahead'));
const AHEAD_INPUTS = askedAhead >= 1 && askedAhead <= 64 ? Math.floor(askedAhead) : 8;
const AHEAD_BYTES = askedAhead >= 1 ? Infinity : 4 << 20;
function hasRoom(c, item) {
  if (!c || !c.ready) return false;
  if (!c.jobs.length) return true;
  if (c.jobs.length >= AHEAD_INPUTS) return false;
  let held = 0;
  for (const j of c.jobs) held += j.item.size;
  return held + item.size <= AHEAD_BYTES;
}

// Gives waiting inputs to the workers in list order, one to each in turn (so that the first
// inputs of a list, whose results are shown first, go to different workers), in one message per
// worker.
function pump() {
  const given = new Map();
  let last = null;
  for (let gave = true; gave && jobs.length;) {
    gave = false;
    for (const c of converters) {
      if (!jobs.length) break;
      if (!hasRoom(c, jobs[0])) continue;
      const item = jobs.shift();
      const job = { jobId: nextJob++, item, made: 0, bytesDone: 0 };
      c.jobs.push(job);
      if (!given.has(c)) given.set(c, []);
      given.get(c).push({ jobId: job.jobId, file: item.file });
      gave = true;
      last = item;
    }
  }
  if (last && (status.key !== 'converting' || status.values.name !== last.name)) setStatus('converting', { name: last.name });
  for (const [c, list] of given) c.worker.postMessage({ type: 'jobs', jobs: list });
  checkFinished();
}

function busy() {
  return planning > 0 || jobs.length > 0 || converters.some((c) => c && c.jobs.length);
}

// ---- a list's plan and its results

function requestPlan(ids) {
  const planId = nextPlan++;
  plans.set(planId, { ids, generation });
  ++planning;
  document.body.classList.add('busy');
  $('cancel').disabled = false;
  renderZipLabel();
  toHelper({ type: 'plan', planId, files: ids.map((id) => items.get(id).file) });
}

function onPlan({ planId, plan }) {
  const p = plans.get(planId);
  if (!p) return;
  plans.delete(planId);
  if (p.generation !== generation) return;
  --planning;
  if (plan.error) { planFailed(p, plan.error); return; }
  p.ids.forEach((id, n) => {
    const item = items.get(id);
    const planned = plan.inputs[n];
    item.planned = planned.outputs;
    if (planned.action === 'refuse') settle(item, 'failed', { failureKind: planned.kind, reason: planned.reason });
    else if (planned.action === 'skip') settle(item, 'skipped');
    else if (cancelled) settle(item, 'cancelled');
    else {
      progress.total += planned.outputs;
      progress.bytesTotal += planned.bytes;
      jobs.push(item);
    }
  });
  renderProgress();
  pump();
}

function planFailed(p, detail) {
  if (p.generation !== generation) return;
  for (const id of p.ids) settle(items.get(id), 'failed', { failureKind: 'stopped', reason: detail });
  checkFinished();
}

function jobDone(job, m) {
  const item = job.item;
  if (item.generation !== generation) return;
  if (m.error) {
    const tooLarge = /memory|allocat|Array buffer/i.test(m.error);
    settle(item, 'failed', { failureKind: tooLarge ? 'too-large' : 'stopped', reason: m.error });
  } else if (m.failure) {
    settle(item, 'failed', { failureKind: m.failure.kind, reason: m.failure.reason });
  } else if (!m.begun || m.outcome === 4) {
    settle(item, 'cancelled');
  } else if (m.cancelled && (m.outcome === 3 || m.made < (item.planned ?? m.made))) {
    // Begun, then cut off by the cancel: the outputs written so far stay.
    settle(item, 'interrupted', { made: m.made });
  } else {
    settle(item, 'converted');
  }
  // The progress counts what was made, also when fewer outputs came than planned.
  const planned = item.planned ?? 0;
  if (m.made < planned && !cancelled) { progress.total -= planned - m.made; }
  renderLater();
}

// An input's result is known; it is shown once every input before it in the list is shown.
function settle(item, result, details = {}) {
  item.result = { status: result, ...details };
  while (reported < order.length) {
    const next = items.get(order[reported]);
    if (!next.result) break;
    ++reported;
    Object.assign(next, next.result);
    renderLater(next);
  }
  checkFinished();
}

// While a batch converts, the list and the progress are drawn at most every RENDER_EVERY_MS, as
// the command line's bar is: each drawing lays the whole list out again, and on a batch of
// hundreds of short inputs the page's own thread, busy drawing, kept the workers waiting for
// their next inputs. Whatever is left is drawn at once when the batch ends.
const RENDER_EVERY_MS = 100;
const dirtyItems = new Set();
let renderTimer = 0;
function renderLater(item) {
  if (item) dirtyItems.add(item);
  if (!renderTimer) renderTimer = setTimeout(renderNow, RENDER_EVERY_MS);
}
function renderNow() {
  clearTimeout(renderTimer);
  renderTimer = 0;
  const list = [...dirtyItems];
  dirtyItems.clear();
  for (const item of list) {
    if (item.generation !== generation) continue;
    renderItem(item);
    // An input's outputs are shown once its result is.
    if (item.status !== 'working' && item.status !== 'waiting') for (const o of item.outputs) showOutputLater(item, o);
  }
  renderProgress();
  renderZipLabel();
}

function counts() {
  const c = { converted: 0, failed: 0, skipped: 0, interrupted: 0, notStarted: 0 };
  for (const item of items.values()) {
    if (item.status === 'cancelled') ++c.notStarted;
    else if (item.status in c) ++c[item.status];
  }
  return c;
}

function checkFinished() {
  if (busy()) return;
  $('cancel').disabled = true;
  document.body.classList.remove('busy');
  if (status.key === 'converting' || status.key === 'cancelling') {
    setStatus(cancelled ? 'cancelled' : 'finished', counts());
  }
  renderNow();
}

function renderProgress() {
  const p = progress;
  const entries = $('entries-bar'), bytes = $('bytes-bar');
  if (!p.total && !p.made) {
    entries.value = 0; bytes.value = 0; $('progress-text').textContent = '';
    return;
  }
  const done = !busy() && !cancelled;
  const made = p.made;
  const total = Math.max(p.total, made);
  entries.max = Math.max(1, total);
  entries.value = made;
  bytes.max = Math.max(1, p.bytesTotal);
  bytes.value = done ? p.bytesTotal : Math.min(p.bytesDone, p.bytesTotal);
  $('progress-text').textContent = t('progressText', {
    done: made, total,
    bytesDone: formatSize(bytes.value), bytesTotal: formatSize(p.bytesTotal),
  });
}

// ---- inputs

function addFiles(files) {
  if (!busy()) {
    cancelled = false;
    progress = { made: 0, total: 0, bytesDone: 0, bytesTotal: 0 };
  }
  const ids = [];
  for (const file of files) {
    const id = nextId++;
    const item = { id, file, name: file.name, size: file.size, kind: kindOf(file.name),
      status: 'waiting', outputs: [], generation };
    items.set(id, item);
    order.push(id);
    ids.push(id);
  }
  // Every file of the drop is planned as one batch, as the command line plans its list; files
  // of no kind the core converts are skipped by the plan. The helper plans while the rows are
  // made here.
  if (ids.length) {
    setStatus('converting', { name: items.get(ids[0]).name });
    requestPlan(ids);
  }
  for (const id of ids) createRow(items.get(id));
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
  // The accessible name says whose info it is, in the page's language of the moment.
  const info = element('button', { type: 'button', class: 'info-button', 'aria-expanded': 'false', 'data-t': 'info',
    'data-t-aria': 'infoFor', 'data-name': item.name }, t('info'));
  info.setAttribute('aria-label', t('infoFor', { name: item.name }));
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
    case 'interrupted':
      result.append(t('interrupted', { made: item.made, total: item.planned ?? item.made }));
      break;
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
  if (!item.infoAsked) {
    item.infoAsked = true;
    toHelper({ type: 'info', id: item.id, file: item.file });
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

// An output's bytes as a Blob: its file in the browser's storage (read from disk when played,
// drawn, saved or zipped), or the bytes held in memory where the browser offers no storage.
async function blobOf(output) {
  if (output.blob) return output.blob;
  if (output.file) {
    if (output.offset != null) await packReady(output.file);
    const file = await storedFile(output.file);
    // A packed output is a piece of its pack.
    return output.offset == null ? file : file.slice(output.offset, output.offset + output.size, audioType(output.path));
  }
  throw new Error('the output is gone');
}

// Packs of small outputs are read once their worker has closed them.
const closedPacks = new Set();
const packWaiters = new Map();
const lostPacks = new Map();
function closedPack(name) {
  closedPacks.add(name);
  for (const w of packWaiters.get(name) || []) w.resolve();
  packWaiters.delete(name);
}
// A worker that stopped before closing its pack took the pack's last outputs with it.
function lostPack(name, why) {
  lostPacks.set(name, why);
  for (const w of packWaiters.get(name) || []) w.reject(new Error(why));
  packWaiters.delete(name);
}
function packReady(name) {
  if (closedPacks.has(name)) return Promise.resolve();
  if (lostPacks.has(name)) return Promise.reject(new Error(lostPacks.get(name)));
  return new Promise((resolve, reject) => {
    if (!packWaiters.has(name)) packWaiters.set(name, []);
    packWaiters.get(name).push({ resolve, reject });
  });
}

// Files of the storage as File objects (read from disk when read), one per name.
const storedFiles = new Map();
function storedFile(name) {
  if (!storedFiles.has(name)) {
    storedFiles.set(name, storageFolder.getFileHandle(name).then((h) => h.getFile()));
  }
  return storedFiles.get(name);
}

// What one entry adds to a ZIP, roughly (the Zip64 fields aside): headers and bytes.
const encoder = new TextEncoder();
const zipShare = (o) => 30 + 46 + 2 * encoder.encode(o.path).length + (o.size || 0);
let zipBytes = 22;

function onOutput(item, m) {
  const output = { path: m.path, size: m.size, file: m.file || null, offset: m.offset ?? null, crc: m.crc ?? null, item };
  if (m.bytes) output.blob = new Blob([m.bytes], { type: audioType(m.path) });
  const replaced = latestOutput.get(m.path);
  if (replaced) zipBytes -= zipShare(replaced);
  zipBytes += zipShare(output);
  latestOutput.set(m.path, output);
  item.outputs.push(output);
  if (output.crc === null) checksum(output);
  // Shown once the input's result is shown, in list order.
  if (item.status !== 'working' && item.status !== 'waiting') showOutputLater(item, output);
  renderLater();
  if (folderHandle) writeToFolder(output);
}

function onFolder(item, path) {
  if (!latestFolder.has(path)) zipBytes += 30 + 46 + 2 * (encoder.encode(path).length + 1);
  latestFolder.set(path, item);
  if (folderHandle) makeFolder(path);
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

function showOutputLater(item, output) {
  if (output.element) return;
  if (item.outputList.childElementCount < (item.shown ?? OUTPUTS_SHOWN)) showOutput(item, output);
  else soon(() => renderMore(item));
}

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
  const link = element('a', { download: base, class: 'download', 'data-t': 'download' }, t('download'));
  output.player = element('div', { class: 'player' });
  output.element = element('li', { 'data-path': output.path },
    element('span', { class: 'output-name' }, output.path), ' ',
    element('span', { class: 'output-size' }, formatSize(output.size)), ' ', link, output.player);
  output.element.quenbyOutput = output;
  output.link = link;
  item.outputList.append(output.element);
  playerObserver.observe(output.element);
}

// The link, the player and the picture of an output are made when it first comes into view: a
// long archive's thousands of outputs would otherwise each hold a Blob URL and an audio element.
const playerObserver = new IntersectionObserver((entries) => {
  for (const e of entries) {
    if (!e.isIntersecting) continue;
    playerObserver.unobserve(e.target);
    makePlayer(e.target.quenbyOutput);
  }
}, { rootMargin: '200px' });

async function urlOf(output) {
  if (!output.url) output.url = URL.createObjectURL(await blobOf(output));
  return output.url;
}

async function makePlayer(output) {
  const itemGeneration = output.item.generation;
  let url;
  try {
    url = await urlOf(output);
  } catch {
    return;
  }
  if (itemGeneration !== generation) return;
  output.link.href = url;
  output.element.dataset.ready = 'true';
  // An empty output has nothing to play or draw.
  if (!output.size) {
    output.player.replaceChildren(element('span', { class: 'empty', 'data-t': 'emptyOutput' }, t('emptyOutput')));
    return;
  }
  const canvas = element('canvas', { width: 300, height: 48, class: 'waveform', role: 'img',
    'data-t-aria': 'waveform', 'data-name': output.path });
  canvas.setAttribute('aria-label', t('waveform', { name: output.path }));
  const audio = element('audio', { controls: true, preload: 'metadata', src: url });
  audio.setAttribute('aria-label', output.path);
  output.player.replaceChildren(canvas, audio);
  waveformLater(canvas, output);
}

// Pictures are drawn one at a time, from the output's file: WAV samples read in pieces, OGG
// outputs decoded by the browser (up to a size).
let drawing = Promise.resolve();
const OGG_PICTURE_LIMIT = 64 << 20;
function waveformLater(canvas, output) {
  drawing = drawing.then(async () => {
    try {
      const blob = await blobOf(output);
      if (audioType(output.path) === 'audio/wav') {
        const peaks = await peaksOfWavBlob(blob);
        if (peaks) drawPeaks(canvas, peaks);
      } else if (blob.size <= OGG_PICTURE_LIMIT) {
        const context = new OfflineAudioContext(1, 1, 44100);
        const buffer = await context.decodeAudioData(await blob.arrayBuffer());
        drawPeaks(canvas, peaksOfAudioBuffer(buffer));
      }
      canvas.dataset.drawn = 'true';
    } catch { /* no picture for an output the browser cannot read or decode */ }
  });
}

// ---- checksums for the ZIP, worked out beside the conversion

let crcWorker = null;
const crcWaiting = new Map();  // id -> output
let nextCrc = 1;
let crcWaiters = [];
let crcOutbox = [];
function startCrcWorker() {
  crcWorker = new Worker('crc_worker.mjs', { type: 'module' });
  crcWorker.onmessage = ({ data }) => {
    for (const answer of data) {
      const output = crcWaiting.get(answer.id);
      crcWaiting.delete(answer.id);
      if (!output) continue;
      if (answer.error) output.crcError = answer.error; else output.crc = answer.crc;
    }
    for (const w of crcWaiters) w();
  };
}
// Outputs are named to the worker in bundles, once a frame at most.
function checksum(output) {
  // A packed output is read once its pack is closed.
  if (output.offset != null && !closedPacks.has(output.file)) {
    const asked = generation;
    packReady(output.file).then(() => { if (asked === generation) checksum(output); }, (e) => {
      output.crcError = String(e && e.message || e);
      for (const w of crcWaiters) w();
    });
    return;
  }
  const id = nextCrc++;
  crcWaiting.set(id, output);
  crcOutbox.push(output.file ? { id, session, file: output.file, offset: output.offset, size: output.size } : { id, blob: output.blob });
  soon(sendChecksums);
}
function sendChecksums() {
  if (crcOutbox.length) crcWorker.postMessage(crcOutbox);
  crcOutbox = [];
}

// ---- the ZIP

function zipEntries() {
  // In list order: each input's folders (empty ones are kept, as the command line makes them),
  // then its outputs in the order they were made; an output made again by a later input is the
  // later one's.
  const entries = [];
  for (const id of order) {
    const item = items.get(id);
    for (const [path, owner] of latestFolder) if (owner === item) entries.push({ path, folder: true });
    for (const o of item.outputs) {
      if (latestOutput.get(o.path) === o) entries.push({ path: o.path, size: o.size, crc: o.crc, output: o });
    }
  }
  return entries;
}

function renderZipLabel() {
  const count = latestOutput.size + latestFolder.size;
  $('zip-holds').textContent = count ? t('zipHolds', { files: latestOutput.size, size: formatSize(zipBytes) }) : t('zipNothing');
  $('zip').disabled = count === 0 || busy() || zipping;
}

let zipping = false;
let zipUrl = null;
async function downloadZip() {
  if (zipping || busy()) return;
  const entries = zipEntries();
  if (!entries.length) return;
  zipping = true;
  const zipGeneration = generation;
  renderZipLabel();
  try {
    // Every output's checksum, and its Blob; the ZIP references the Blobs.
    const files = entries.filter((e) => !e.folder);
    for (;;) {
      const done = files.filter((e) => e.output.crc !== null || e.output.crcError).length;
      if (zipGeneration !== generation) return;
      if (done === files.length) break;
      setStatus('zipPreparing', { done, total: files.length });
      await new Promise((resolve) => { crcWaiters = [resolve]; setTimeout(resolve, 500); });
    }
    const broken = files.find((e) => e.output.crcError);
    if (broken) throw new Error(`${broken.path}: ${broken.output.crcError}`);
    for (const e of files) { e.crc = e.output.crc; e.data = await blobOf(e.output); }
    if (zipGeneration !== generation) return;
    const zip = makeZip(entries);
    if (zipUrl) URL.revokeObjectURL(zipUrl);
    zipUrl = URL.createObjectURL(zip.blob);
    const a = element('a', { href: zipUrl, download: 'quenby-outputs.zip' });
    document.body.append(a);
    a.click();
    a.remove();
    lastZip = { size: zip.size, entries: zip.count };
    setStatus('zipReady', { size: formatSize(zip.size), bytes: new Intl.NumberFormat(language).format(zip.size), entries: zip.count });
  } catch (e) {
    setStatus('zipFailed', { reason: e.message || String(e) });
  } finally {
    zipping = false;
    renderZipLabel();
  }
}
let lastZip = null;

// ---- a chosen folder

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
  for (const path of latestFolder.keys()) makeFolder(path);
  for (const output of latestOutput.values()) writeToFolder(output);
}

async function folderOf(handle, parts) {
  let dir = handle;
  for (const p of parts) dir = await dir.getDirectoryHandle(p, { create: true });
  return dir;
}

function makeFolder(path) {
  const handle = folderHandle;
  folderWrites = folderWrites.then(() => folderOf(handle, path.split('/')).catch((e) => {
    setStatus('folderFailed', { path, reason: e.message || String(e) });
  }));
}

// Each output into the chosen folder, one after the other, streamed from its file. The browser
// writes into a swap file and puts it in place when the writer closes, so the folder never holds
// a half-written file.
function writeToFolder(output) {
  const handle = folderHandle;
  folderWrites = folderWrites.then(async () => {
    try {
      const parts = output.path.split('/');
      const dir = await folderOf(handle, parts.slice(0, -1));
      const file = await dir.getFileHandle(parts.at(-1), { create: true });
      const writable = await file.createWritable();
      await (await blobOf(output)).stream().pipeTo(writable);
    } catch (e) {
      setStatus('folderFailed', { path: output.path, reason: e.message || String(e) });
    }
  });
  return folderWrites;
}

// ---- Cancel and Clear, which work in every state

function cancel() {
  if (!busy()) return;
  cancelled = true;
  // Inputs not yet given to a worker are not started; those being converted finish the output
  // they are making.
  for (const item of jobs.splice(0)) settle(item, 'cancelled');
  // Inputs a worker holds and has not begun are not started either; it says so for each.
  for (const c of converters) if (c && c.jobs.length) c.worker.postMessage({ type: 'cancel', jobIds: c.jobs.map((j) => j.jobId) });
  setStatus('cancelling');
  checkFinished();
}

function clearList() {
  // Whatever runs is stopped at once: the workers are replaced, answers to earlier requests are
  // dropped, and the storage's files of this page are removed.
  ++generation;
  const wasBusy = busy();
  jobs.length = 0;
  planning = 0;
  plans.clear();
  // The storage's files of the list: its outputs, and the open files of workers stopped now.
  const files = new Set();
  const prefixes = [];
  for (const item of items.values()) for (const o of item.outputs) if (o.file) files.add(o.file);
  if (wasBusy || converters.some((c) => c && c.jobs.length)) {
    for (const c of converters) { if (c) { c.worker.terminate(); if (c.prefix) prefixes.push(`${c.prefix}-`); } }
    converters.length = 0;
    startConverters();
    helper.terminate();
    startHelper();
  }
  for (const item of items.values()) for (const o of item.outputs) if (o.url) URL.revokeObjectURL(o.url);
  if (zipUrl) { URL.revokeObjectURL(zipUrl); zipUrl = null; }
  crcWaiting.clear();
  dirtyItems.clear();
  clearTimeout(renderTimer);
  renderTimer = 0;
  storedFiles.clear();
  closedPacks.clear();
  lostPacks.clear();
  packWaiters.clear();
  crcOutbox = [];
  crcWorker.terminate();
  startCrcWorker();
  items.clear();
  order.length = 0;
  reported = 0;
  latestOutput.clear();
  latestFolder.clear();
  zipBytes = 22;
  zipping = false;
  cancelled = false;
  progress = { made: 0, total: 0, bytesDone: 0, bytesTotal: 0 };
  $('list-body').replaceChildren();
  $('list').hidden = true;
  $('cancel').disabled = true;
  document.body.classList.remove('busy');
  renderProgress();
  renderZipLabel();
  setStatus('idle');
  removeStored(files, prefixes);
}

// Files of the storage removed (by name, or every one whose name begins with one of `prefixes`),
// once no worker holds them open any more (a worker just stopped may hold them a moment longer).
let emptying = Promise.resolve();
function removeStored(files, prefixes) {
  if (!storageFolder || (!files.size && !prefixes.length)) return;
  emptying = emptying.then(async () => {
    for (let attempt = 0; attempt < 20; ++attempt) {
      let left = 0;
      for await (const name of storageFolder.keys()) {
        if (!files.has(name) && !prefixes.some((p) => name.startsWith(p))) continue;
        try { await storageFolder.removeEntry(name); files.delete(name); } catch { ++left; }
      }
      if (!left) return;
      await new Promise((r) => setTimeout(r, 250));
    }
  });
}

// Folders of pages no longer open: each open page holds a lock named after its folder.
async function removeOldSessions() {
  try {
    const held = new Set(((await navigator.locks.query()).held || []).map((l) => l.name));
    const root = await navigator.storage.getDirectory();
    const sessions = await root.getDirectoryHandle(SESSIONS_FOLDER, { create: true });
    for await (const name of sessions.keys()) {
      if (name !== session && !held.has(`quenby-${name}`)) {
        try { await sessions.removeEntry(name, { recursive: true }); } catch { /* in use */ }
      }
    }
  } catch { /* nothing to tidy */ }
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

function startConverters() {
  for (let id = 0; id < WORKERS; ++id) startConverter(id);
}

applyTexts();
startHelper();
startCrcWorker();
storage = await storageAvailable();
if (storage) {
  try {
    if (navigator.locks) navigator.locks.request(`quenby-${session}`, () => new Promise(() => {}));
    storageFolder = await sessionFolder(session);
    removeOldSessions();
  } catch {
    storage = false;
  }
}
startConverters();

if ('serviceWorker' in navigator) {
  navigator.serviceWorker.register('sw.js').then(() => navigator.serviceWorker.ready).then(() => {
    $('offline-note').dataset.t = 'offlineReady';
    $('offline-note').textContent = t('offlineReady');
  }).catch(() => { /* served without a service worker: still works online */ });
}

// For the tests and the curious: the page's state, read only.
window.quenby = {
  get language() { return language; },
  get busy() { return busy() || zipping; },
  get workers() { return WORKERS; },
  get core() { return plainCore ? 'plain' : 'simd'; },
  get storage() { return storage; },
  get progress() { return { ...progress }; },
  get lastZip() { return lastZip; },
  outputs: () => [...latestOutput.values()].map((o) => ({ path: o.path, size: o.size, crc: o.crc, stored: !!o.file })),
  folders: () => [...latestFolder.keys()],
  items: () => order.map((id) => { const i = items.get(id); return { name: i.name, kind: i.kind, status: i.status, failureKind: i.failureKind || null, reason: i.reason || null, made: i.made ?? null, outputs: i.outputs.map((o) => o.path) }; }),
  outputBytes: async (path) => new Uint8Array(await (await blobOf(latestOutput.get(path))).arrayBuffer()),
  outputSha256: async (path) => {
    const digest = await crypto.subtle.digest('SHA-256', await (await blobOf(latestOutput.get(path))).arrayBuffer());
    return [...new Uint8Array(digest)].map((b) => b.toString(16).padStart(2, '0')).join('');
  },
};
