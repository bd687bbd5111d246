// Keeps the game's files for play with no network: they are stored when the worker installs, and
// every request of this site is answered from that store first. A new build has another version
// (scripts/build-web writes it): its worker installs beside the running one, taking the files
// both versions share from the older store, and waits until a page asks it to take over (the
// next launch); once it does, the older stores go.
const version = '@VERSION@';
const files = @FILES@;
// Fetched by the game after its first frame (the full kana face): stored after the files above,
// so they never hold the first screen's downloads back; without them the game still plays.
const later = @LATER@;
const store = 'mojimekuri-' + version;

// A name that carries its content's hash (mojimekuri.0123456789ab.wasm) always means the same
// bytes: an older store's copy or the HTTP cache's is as good as the server's. Any other file is
// asked of the server each time (a 304 when it is unchanged), so a stale copy is never stored.
const hashed = (url) => /\.[0-9a-f]{12}\.[a-z0-9]+$/.test(url);

async function fill(cache, urls) {
  const names = (await caches.keys()).filter((k) => k.startsWith('mojimekuri-') && k !== store);
  await Promise.all(urls.map(async (url) => {
    if (hashed(url)) {
      for (const name of names) {
        const kept = await (await caches.open(name)).match(url);
        if (kept) return cache.put(url, kept);
      }
    }
    const r = await fetch(new Request(url, { cache: hashed(url) ? 'default' : 'no-cache' }));
    if (!r.ok) throw new Error(url + ': HTTP ' + r.status);
    return cache.put(url, r);
  }));
}

self.addEventListener('install', (event) => {
  event.waitUntil(caches.open(store).then((c) => fill(c, files).then(() => fill(c, later).catch(() => {}))));
});

self.addEventListener('message', (event) => {
  // Held open until the browser has it: a worker let go right after the message may be stopped
  // before it is promoted.
  if (event.data === 'take-over') event.waitUntil(self.skipWaiting());
});

self.addEventListener('activate', (event) => {
  event.waitUntil(
    caches.keys()
      .then((keys) => Promise.all(keys.filter((k) => k.startsWith('mojimekuri-') && k !== store).map((k) => caches.delete(k))))
      .then(() => self.clients.claim()));
});

self.addEventListener('fetch', (event) => {
  const req = event.request;
  const url = new URL(req.url);
  // Only this site's own files; anything else (the house service) goes to the network as it is.
  if (req.method !== 'GET' || url.origin !== self.location.origin) return;
  // The page is one, whatever its query.
  const key = req.mode === 'navigate' && /\/(index\.html)?$/.test(url.pathname) ? './' : req;
  event.respondWith(
    caches.open(store)
      .then((c) => c.match(key, { ignoreSearch: true, ignoreVary: true }))
      .then((hit) => hit || fetch(req)));
});
