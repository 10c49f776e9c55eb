// Keeps the page's own files, so that the page works offline once it has been loaded. Asks the
// network first (a rebuilt page is picked up at once) and answers from the cache when there is
// none. Only the page's own files pass through here: the page makes no other request.
const CACHE = 'quenby-web-@QUENBY_WEB_STAMP@';
const FILES = ['./', 'index.html', 'app.mjs', 'worker.mjs', 'batch_run.mjs', 'i18n.mjs', 'zip.mjs',
  'waveform.mjs', 'output_store.mjs', 'crc_worker.mjs', 'style.css', 'icon.svg', 'quenby_core.mjs', 'quenby_core.wasm'@QUENBY_PLAIN_FILES@];

self.addEventListener('install', (event) => {
  event.waitUntil(caches.open(CACHE).then((c) => c.addAll(FILES)).then(() => self.skipWaiting()));
});

self.addEventListener('activate', (event) => {
  event.waitUntil(caches.keys()
    .then((keys) => Promise.all(keys.filter((k) => k !== CACHE).map((k) => caches.delete(k))))
    .then(() => self.clients.claim()));
});

self.addEventListener('fetch', (event) => {
  const url = new URL(event.request.url);
  if (event.request.method !== 'GET' || url.origin !== self.location.origin) return;
  event.respondWith((async () => {
    const cache = await caches.open(CACHE);
    try {
      const response = await fetch(event.request);
      if (response.ok) cache.put(event.request, response.clone());
      return response;
    } catch (e) {
      const cached = await cache.match(event.request, { ignoreSearch: true });
      if (cached) return cached;
      throw e;
    }
  })());
});
