// Keeps the game's files for play with no network: all of them are stored when the worker
// installs, and every request of this site is answered from that store first. A new build has
// another version (scripts/build-web writes it), so its worker stores the new files and drops
// the old ones.
const version = '@VERSION@';
const files = @FILES@;
// Fetched by the game after its first frame (the full kana face): stored after the files above,
// so they never hold the first screen's downloads back; without them the game still plays.
const later = @LATER@;
const store = 'mojimekuri-' + version;

self.addEventListener('install', (event) => {
  event.waitUntil(
    caches.open(store)
      .then((c) => c.addAll(files).then(() => c.addAll(later).catch(() => {})))
      .then(() => self.skipWaiting()));
});

self.addEventListener('activate', (event) => {
  event.waitUntil(
    caches.keys()
      .then((keys) => Promise.all(keys.filter((k) => k.startsWith('mojimekuri-') && k !== store).map((k) => caches.delete(k))))
      .then(() => self.clients.claim()));
});

self.addEventListener('fetch', (event) => {
  const req = event.request;
  // Only this site's own files; anything else (the house service) goes to the network as it is.
  if (req.method !== 'GET' || new URL(req.url).origin !== self.location.origin) return;
  event.respondWith(
    caches.open(store)
      .then((c) => c.match(req, { ignoreSearch: true }))
      .then((hit) => hit || fetch(req)));
});
