// The game's WebAssembly build in Debian's chromium: it loads to the start button, plays the
// autoplay road through real mouse events with the desktop's results, keeps its bests across a
// reload, plays from a touch tap (and starts its sound then), asks no host but its own and its
// house service, plays offline after a first visit, draws the title as the desktop does; a first
// visit moves each file once and compressed, a new version waits for the next launch, the
// manifest makes it installable; it shows the privacy page in a frame over its panel (or says, on
// the panel, that it went to a tab), starts a phone opened in landscape once it is upright, draws
// "—" and "€" in its news, and keeps the lower bests of two tabs that play at once.
//
// node game_page.mjs SITE EXPECT OUT
//   SITE    the built site (build-web)
//   EXPECT  the desktop's answers: autoplay1.jsonl and autoplay2.jsonl (two runs on one fresh
//           store, `--autoplay all --seed 3`), title.png (the desktop's headless title screen)
//           and house.txt (the house service's origin in the settings)
//   OUT     where the page's screenshots go
import http from 'node:http';
import { cpSync, existsSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { brotliCompressSync, gzipSync } from 'node:zlib';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { serve, launch, openPage, readPage, screenshotPixels, countPixels, touchTap, stepper } from './harness.mjs';

const [siteDir, expectDir, outDir] = process.argv.slice(2);
const expected1 = readFileSync(join(expectDir, 'autoplay1.jsonl'), 'utf8').trim().split('\n');
const expected2 = readFileSync(join(expectDir, 'autoplay2.jsonl'), 'utf8').trim().split('\n');
const house = readFileSync(join(expectDir, 'house.txt'), 'utf8').trim();
const width = 540, height = 960;
// The title screen's clouds and stars drift, so the two pictures differ where they stand.
const maxMeanDifference = 6;

const site = await serve(siteDir);
// A web service of another origin on loopback, as the house service is to the page: one answer
// the page may read (CORS headers), one it may not, one that never comes and two too large.
const service = http.createServer((req, res) => {
  const cors = { 'Access-Control-Allow-Origin': '*' };
  if (req.url === '/cors') res.writeHead(200, { ...cors, 'Content-Type': 'text/plain' }).end('ok');
  else if (req.url === '/plain') res.writeHead(200, { 'Content-Type': 'text/plain' }).end('ok');
  else if (req.url === '/silent') res.writeHead(200, cors); // headers, then nothing until the time-out
  else if (req.url === '/announced') res.writeHead(200, { ...cors, 'Content-Length': 5000 }).end('x'.repeat(5000));
  else if (req.url === '/streamed') {
    res.writeHead(200, cors); // chunked: the size shows only as it arrives
    for (let i = 0; i < 5; i++) res.write('y'.repeat(1000));
    res.end();
  } else res.writeHead(404, cors).end();
});
await new Promise((ok) => service.listen(0, '127.0.0.1', ok));
const serviceOrigin = `http://127.0.0.1:${service.address().port}`;
let browser = null, close = async () => {};
// Each part starts from a first visit, with empty storage.
const foreign = [];
let page, lines, waitForLine;
async function firstVisit({ origin = site.origin, allow = [] } = {}) {
  if (page) foreign.push(...page.foreignSeen);
  // A browser of its own (a fresh profile): IndexedDB in an extra browser context of one
  // browser never finished a sync here.
  await close();
  ({ browser, close } = await launch({ width, height }));
  const opened = await openPage(browser, origin, { echo: process.env.MOJI_WEB_ECHO === '1', allow: [serviceOrigin, ...allow] });
  ({ page, lines, waitForLine } = opened);
  await page.setViewport({ width, height, deviceScaleFactor: 1, hasTouch: true });
  page.foreignSeen = opened.foreign;
}
const { step, finish } = stepper();
const figures = {};

// The page is read without a user gesture, so that only the test's taps and clicks count as one.
const state = () => readPage(page, 'JSON.parse(Module.UTF8ToString(Module._moji_state()))');
const where = (name) => readPage(page, `(() => {
  const bytes = new TextEncoder().encode(${JSON.stringify(name)} + '\\0');
  const at = Module._malloc(bytes.length);
  Module.HEAPU8.set(bytes, at);
  const r = JSON.parse(Module.UTF8ToString(Module._moji_where(at)));
  Module._free(at);
  return r;
})()`);
const audioState = () => readPage(page, "Module.SDL2 && Module.SDL2.audioContext ? Module.SDL2.audioContext.state : 'none'");
// Polls the page until test(state) holds, every 100 ms, for up to `ms`.
async function until(test, what, ms = 60000) {
  const end = Date.now() + ms;
  let last = null;
  while (Date.now() < end) {
    try {
      last = await state();
      if (test(last)) return last;
    } catch { /* the module is still loading */ }
    await new Promise((r) => setTimeout(r, 100));
  }
  throw new Error(`no ${what} within ${ms / 1000} s; last state ${JSON.stringify(last)}`);
}
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const gameLines = () => lines.filter((l) => l.startsWith('{"mode"'));
// The roads play a second of game time per animation frame (`frames=60`), the last frame of each
// drawn: the same games as one frame per animation frame, in seconds.
async function autoplay(query) {
  lines.length = 0;
  await page.goto(`${site.origin}/?${query}`);
  const done = await waitForLine((l) => l.startsWith('autoplay: done'), 300000);
  if (done !== 'autoplay: done 0') throw new Error(`${done}; errors:\n${lines.filter((l) => l.includes('[error]')).join('\n')}`);
  return gameLines();
}
// Every write has reached IndexedDB: no change waiting and no sync on its way.
async function synced() {
  const end = Date.now() + 10000;
  for (;;) {
    const s = await readPage(page, 'Module.moji.storage()');
    if (!s.dirty && !s.syncing && s.syncs > 0 && !s.error) return s;
    if (Date.now() > end) throw new Error(`storage not synced: ${JSON.stringify(s)}`);
    await sleep(50);
  }
}
function compareLines(got, want) {
  if (got.length !== want.length) throw new Error(`${got.length} game lines, expected ${want.length}:\n${got.join('\n')}`);
  for (let i = 0; i < want.length; i++) {
    if (got[i] !== want[i]) throw new Error(`game ${i}: ${got[i]}\n  the desktop: ${want[i]}`);
  }
}

await firstVisit();
await step('autoplay all seed 3 plays through mouse events with the desktop results', async () => {
  const t0 = Date.now();
  const got = await autoplay('autoplay=all&seed=3&frames=60');
  figures.autoplayMs = Date.now() - t0;
  compareLines(got, expected1);
  await synced();
});

await step('the bests survive a reload', async () => {
  // The second run on the same store: its "best" and "newRecord" come from the first run's.
  compareLines(await autoplay('autoplay=all&seed=3&frames=60'), expected2);
  await synced();
});

await firstVisit();
await step('the page loads and shows the start button', async () => {
  const t0 = Date.now();
  await page.goto(site.origin + '/?seed=3');
  const s = await until((x) => x.start, 'start button');
  figures.navigationToStartMs = Date.now() - t0;
  if (s.screen[0] !== width || s.screen[1] !== height) throw new Error(`screen ${s.screen}`);
  // Read without a gesture: the next step's tap must be the page's first user activation.
  const title = await readPage(page, 'document.title');
  if (title !== 'もじめくり') throw new Error(`title ${title}`);
  const hidden = await readPage(page, "getComputedStyle(document.getElementById('loading')).display");
  if (hidden !== 'none') throw new Error('the loading bar is still shown');
});

await step('a touch tap on the start button plays, and the sound starts with it', async () => {
  const s = await until((x) => x.start, 'start button');
  const before = await audioState();
  if (before === 'running') throw new Error('the audio context ran before any tap');
  // Touch events alone, through the DevTools protocol: only the tap's end counts as a user
  // activation, as on a touch-only phone.
  await touchTap(page, s.start[0], s.start[1]);
  await until((x) => x.screens.includes('StartScene') && !x.screens.includes('LoadScene'), 'title screen after the tap');
  const after = await audioState();
  if (after !== 'running') throw new Error(`audio context ${after} after the tap (before: ${before})`);
});

await step('the title screen looks as on the desktop', async () => {
  // The road's title picture: 1.1 s after the loading screen has gone.
  await sleep(1100);
  const png = await page.screenshot({ type: 'png' });
  writeFileSync(join(outDir, 'title-web.png'), png);
  const web = await screenshotPixels(page, png);
  const desk = await screenshotPixels(page, readFileSync(join(expectDir, 'title.png')));
  if (web.width !== desk.width || web.height !== desk.height) throw new Error(`sizes ${web.width}x${web.height} and ${desk.width}x${desk.height}`);
  let sum = 0;
  for (let i = 0; i < web.data.length; i += 4) {
    for (let c = 0; c < 3; c++) sum += Math.abs(web.data[i + c] - desk.data[i + c]);
  }
  const mean = sum / (web.width * web.height * 3);
  figures.titleMeanAbsDifference = Number(mean.toFixed(3));
  if (mean > maxMeanDifference) throw new Error(`mean absolute difference ${mean.toFixed(2)} per channel > ${maxMeanDifference}`);
});

await step('a store write whose sync fails is written by the next sync', async () => {
  await synced();
  // IndexedDB refuses every transaction for a while, as when the browser's storage has a fault.
  await readPage(page, `(() => {
    const real = IDBDatabase.prototype.transaction;
    window.mojiRefuseStorage = true;
    IDBDatabase.prototype.transaction = function () {
      if (!window.mojiRefuseStorage) return real.apply(this, arguments);
      throw new DOMException('refused for the test', 'UnknownError');
    };
  })()`);
  const at = await where('SoundBtn');
  if (!at) throw new Error('no SoundBtn on the title');
  await page.mouse.click(at[0], at[1]); // the sound off: a preference written
  await waitForLine((l) => l.startsWith('Storage: sync failed'), 10000);
  await readPage(page, 'window.mojiRefuseStorage = false');
  const s = await synced();
  if (s.error) throw new Error(`still failing: ${s.error}`);
  await page.mouse.click(at[0], at[1]); // and on again, as the title's picture expects
  await synced();
});

await step('a game runs in the browser (frame time measured by the page)', async () => {
  const at = await where('StageBtn0');
  if (!at) throw new Error('no StageBtn0 on the title');
  await page.mouse.click(at[0], at[1]);
  await until((x) => x.screens.includes('GameScene'), 'game screen');
  await page.evaluate(() => window.mojiFramesReset());
  await sleep(5000);
  const f = await page.evaluate(() => window.mojiFrames());
  figures.gameFrames = { count: f.count, meanMs: Number(f.meanMs.toFixed(2)), maxMs: Number(f.maxMs.toFixed(1)) };
  if (f.count < 10) throw new Error(`only ${f.count} frames in 5 s`);
});

await step('turned to landscape the game stays portrait, centred and whole, and turned back it fills the page again', async () => {
  await page.setViewport({ width: height, height: width, deviceScaleFactor: 1, hasTouch: true });
  const wide = await until((x) => x.screen[1] === width, 'the screen laid out for landscape', 10000);
  // Portrait in a landscape page: as tall as the page, narrower than it is tall, in the middle.
  if (!(wide.screen[0] < wide.screen[1])) throw new Error(`screen ${wide.screen} in a ${height}x${width} page`);
  const png = await page.screenshot({ type: 'png' });
  writeFileSync(join(outDir, 'landscape-web.png'), png);
  const px = await screenshotPixels(page, png);
  const at = (x, y) => { const i = (y * px.width + x) * 4; return [px.data[i], px.data[i + 1], px.data[i + 2]]; };
  const same = (a, b) => a.every((v, i) => Math.abs(v - b[i]) <= 2);
  const margin = Math.floor((height - wide.screen[0]) / 2);
  // The two bars beside the game are one colour, and the game's own pixels differ from it.
  if (!same(at(2, width / 2), at(height - 3, width / 2))) throw new Error('the bars beside the game differ');
  let inside = 0;
  for (let x = margin + 4; x < height - margin - 4; x += 8) if (!same(at(x, width / 2), at(2, width / 2))) inside++;
  if (inside < 4) throw new Error('nothing of the game between the bars');
  await page.setViewport({ width, height, deviceScaleFactor: 1, hasTouch: true });
  await until((x) => x.screen[0] === width && x.screen[1] === height, 'the screen laid out for portrait again', 10000);
});

await step('a hidden page is a minimised window: its sound stops and starts again when it shows', async () => {
  const visible = () => readPage(page, 'document.visibilityState');
  if ((await audioState()) !== 'running') throw new Error(`audio ${await audioState()} before hiding`);
  const other = await browser.newPage();
  await other.bringToFront();
  try {
    const end = Date.now() + 5000;
    while ((await visible()) !== 'hidden' && Date.now() < end) await sleep(50);
    if ((await visible()) !== 'hidden') throw new Error('the game page did not become hidden');
    await sleep(300);
    const hiddenAudio = await audioState();
    if (hiddenAudio !== 'suspended') throw new Error(`audio ${hiddenAudio} while hidden`);
  } finally {
    await other.close();
    await page.bringToFront();
  }
  const before = (await state()).frame;
  await until((x) => x.frame > before + 10, 'frames after showing again', 10000);
  const shownAudio = await audioState();
  if (shownAudio !== 'running') throw new Error(`audio ${shownAudio} after showing again`);
});

await step('fetch reads a web service that allows it and fails at once, at the time-out or the size bound otherwise', async () => {
  // The page's transport as the game drives it: start, poll the state, read the outcome.
  const got = await readPage(page, `(async () => {
    const moji = Module.moji, out = {};
    for (const path of ['cors', 'plain', 'silent', 'announced', 'streamed']) {
      const id = moji.httpStart('GET', ${JSON.stringify(serviceOrigin)} + '/' + path, new Uint8Array(0), 1500, 4096);
      while (moji.httpState(id) === 0) await new Promise((r) => setTimeout(r, 20));
      const t = moji.http(id);
      out[path] = { state: moji.httpState(id), status: t.status, tooLarge: t.tooLarge, error: t.error,
                    body: t.body ? new TextDecoder().decode(t.body) : null };
      moji.httpDrop(id);
    }
    return out;
  })()`);
  const want = {
    cors: (r) => r.state === 1 && r.status === 200 && r.body === 'ok',
    plain: (r) => r.state === 2 && r.body === null,
    silent: (r) => r.state === 2 && r.error === 'timed out after 2 s',
    announced: (r) => r.tooLarge && r.body === null,
    streamed: (r) => r.tooLarge && r.body === null,
  };
  for (const [path, ok] of Object.entries(want)) {
    if (!ok(got[path])) throw new Error(`${path}: ${JSON.stringify(got[path])}`);
  }
});

await step('a link opens in a new tab; sharing without the Web Share API downloads the picture and copies the text', async () => {
  const tabs = (await browser.pages()).length;
  const opened = new Promise((ok) => browser.once('targetcreated', (t) => ok(t)));
  const how = await page.evaluate((url) => Module.moji.openUrl(url), serviceOrigin + '/cors');
  const tab = await opened;
  if (how !== 1 || tab.url() !== serviceOrigin + '/cors') throw new Error(`opened ${tab.url()} (${how})`);
  const other = await tab.page();
  // The new tab cannot reach back into the game's page.
  if (await other.evaluate(() => window.opener !== null)) throw new Error('the new tab has an opener');
  await other.close();
  if ((await browser.pages()).length !== tabs) throw new Error('tabs left open');

  const downloads = mkdtempSync(join(tmpdir(), 'mojimekuri-downloads-'));
  try {
    const cdp = await page.createCDPSession();
    await cdp.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: downloads });
    await browser.defaultBrowserContext().overridePermissions(site.origin, ['clipboard-read', 'clipboard-write', 'clipboard-sanitized-write']);
    const r = await page.evaluate(() => Module.moji.share('もじめくり 12.3びょう', 'https://example.invalid/app', '/assets/Icon/App.png'));
    const hasShare = await page.evaluate(() => typeof navigator.share === 'function');
    if (hasShare) throw new Error('this browser has the Web Share API: the fallback is not what runs here');
    if (r !== 2) throw new Error(`share answered ${r}`);
    const end = Date.now() + 10000;
    while (!existsSync(join(downloads, 'App.png')) && Date.now() < end) await sleep(100);
    const files = readdirSync(downloads);
    if (!files.includes('App.png')) throw new Error(`downloads: ${files.join(', ') || 'none'}`);
    const png = readFileSync(join(downloads, 'App.png'));
    if (!png.subarray(1, 4).equals(Buffer.from('PNG'))) throw new Error('the download is not the picture');
    const clip = await page.evaluate(() => navigator.clipboard.readText());
    if (clip !== 'もじめくり 12.3びょう https://example.invalid/app') throw new Error(`clipboard: ${clip}`);
  } finally {
    rmSync(downloads, { recursive: true, force: true });
  }
});

await step('it plays offline after the first visit', async () => {
  await page.goto(site.origin + '/?seed=3');
  await page.evaluate(() => navigator.serviceWorker.ready);
  await until((x) => x.start, 'start button');
  await page.setOfflineMode(true);
  const served = site.requests.length;
  try {
    await page.reload();
    await until((x) => x.start, 'start button offline');
  } finally {
    await page.setOfflineMode(false);
  }
  const controlled = await page.evaluate(() => !!navigator.serviceWorker.controller);
  if (!controlled) throw new Error('the page is not under the service worker');
  // The worker's update check (sw.js) is the browser's own request, outside the page's emulated
  // network; offline it fails and the page plays on. Nothing the page plays from may come.
  const fromServer = site.requests.slice(served).filter((p) => p !== '/sw.js');
  if (fromServer.length) throw new Error(`the server still answered ${fromServer.join(', ')}`);
});

// The service worker of the page: 'none', or the state of its active worker.
const workerState = () => readPage(page, `navigator.serviceWorker.getRegistration()
  .then((r) => (r && r.active ? r.active.state : 'none'))`);
async function workerActivated(ms = 60000) {
  const end = Date.now() + ms;
  let last;
  while (Date.now() < end) {
    last = await workerState().catch(() => 'loading');
    if (last === 'activated') return;
    await sleep(100);
  }
  throw new Error(`no active service worker within ${ms / 1000} s (${last})`);
}
// The paths a part of the server's log sent with a body, and how often each.
function bodiesSent(log) {
  const n = {};
  for (const a of log) if (a.status === 200) n[a.path] = (n[a.path] || 0) + 1;
  return n;
}
// What the worker's stores hold: their names and each one's paths.
const workerStores = () => readPage(page, `caches.keys().then((keys) => Promise.all(keys.map(async (k) =>
  [k, (await (await caches.open(k)).keys()).map((r) => new URL(r.url).pathname)])))`);

await firstVisit();
const consoleKinds = [];
page.on('console', (m) => consoleKinds.push([m.type(), m.text()]));
await step('a first visit moves each file once, compressed, and the worker keeps what the page fetched', async () => {
  const from = site.sent.length;
  await page.goto(site.origin + '/');
  await until((x) => x.start, 'start button');
  await workerActivated();
  const sent = site.sent.slice(from);
  const twice = Object.entries(bodiesSent(sent)).filter(([, n]) => n > 1);
  if (twice.length) throw new Error(`sent more than once: ${twice.map(([p, n]) => `${p} ${n}x`).join(', ')}`);
  const plain = sent.filter((a) => a.status === 200 && /\.(js|wasm|data|ttf)$/.test(a.path) && !a.encoding);
  if (plain.length) throw new Error(`sent uncompressed: ${plain.map((a) => a.path).join(', ')}`);
  // Every file the worker lists is in its store, the full kana face included.
  const listed = [...readFileSync(join(siteDir, 'sw.js'), 'utf8').matchAll(/^const (?:files|later) = (\[.*\]);$/gm)]
    .flatMap((m) => JSON.parse(m[1].replace(/'/g, '"')))
    .map((f) => new URL(f, site.origin + '/').pathname);
  const stores = await workerStores();
  if (stores.length !== 1) throw new Error(`stores ${JSON.stringify(stores)}`);
  const absent = listed.filter((f) => !stores[0][1].includes(f));
  if (!listed.some((f) => f.includes('/fonts/full/')) || absent.length) throw new Error(`not stored: ${absent.join(', ')} (listed: ${listed.join(', ')})`);
});

await step("the game's information lines reach the console as information, not as errors", async () => {
  const info = consoleKinds.filter(([, t]) => t.startsWith('[info] '));
  if (!info.length) throw new Error('no [info] line at all');
  const asErrors = info.filter(([k]) => k === 'error');
  if (asErrors.length) throw new Error(`${asErrors.length} of ${info.length} as console errors, e.g. ${asErrors[0][1]}`);
  const errors = consoleKinds.filter(([k, t]) => t.startsWith('[error] ') && k !== 'error');
  if (errors.length) throw new Error(`error lines not as errors: ${errors.map(([, t]) => t).join('; ')}`);
});

await step('a whole game played by touch ends on the result screen, and then the page asks to keep its storage', async () => {
  const asked = () => lines.some((l) => l.startsWith('storage: persistent'));
  const s = await until((x) => x.start, 'start button');
  await touchTap(page, s.start[0], s.start[1]);
  await until((x) => x.screens.includes('StartScene') && !x.screens.includes('LoadScene'), 'the title screen');
  const mode = await where('StageBtn0');
  await touchTap(page, mode[0], mode[1]);
  await until((x) => x.screens.includes('GameScene'), 'the game screen');
  if (asked()) throw new Error('asked before any game was finished');
  // Each answer button in turn until the question moves on: a wrong one may be tried again.
  const end = Date.now() + 120000;
  while (!(await state()).screens.includes('ResultScene')) {
    if (Date.now() > end) throw new Error('no result screen within 120 s');
    for (let b = 0; b < 4; b++) {
      const at = await where('Btn' + b);
      if (at) await touchTap(page, at[0], at[1]);
      await sleep(250);
    }
  }
  await waitForLine((l) => l.startsWith('storage: persistent'), 10000);
});

await step('the manifest has an id, icons at 192 and 512 pixels and a maskable one inside the safe zone, and the page is installable', async () => {
  const m = JSON.parse(readFileSync(join(siteDir, 'manifest.webmanifest'), 'utf8'));
  if (!m.id) throw new Error('no id');
  const size = (f) => { const b = readFileSync(join(siteDir, f)); return [b.readUInt32BE(16), b.readUInt32BE(20)]; };
  for (const [sizes, purpose] of [['192x192', 'any'], ['512x512', 'any'], ['512x512', 'maskable']]) {
    const icon = (m.icons || []).find((i) => i.sizes === sizes && (i.purpose || 'any').split(' ').includes(purpose));
    if (!icon) throw new Error(`no ${purpose} icon of ${sizes}`);
    if (size(icon.src).join('x') !== sizes) throw new Error(`${icon.src} is ${size(icon.src).join('x')}, not ${sizes}`);
  }
  // A launcher keeps the middle circle of 80% of the maskable icon: outside it, only the
  // background colour.
  const maskable = m.icons.find((i) => i.purpose === 'maskable');
  const px = await screenshotPixels(page, readFileSync(join(siteDir, maskable.src)));
  const bg = m.background_color.match(/[0-9a-f]{2}/gi).map((h) => parseInt(h, 16));
  let outside = 0, inside = 0;
  for (let y = 0; y < px.height; y++) {
    for (let x = 0; x < px.width; x++) {
      const i = (y * px.width + x) * 4;
      const other = [0, 1, 2].some((c) => Math.abs(px.data[i + c] - bg[c]) > 8) || px.data[i + 3] < 250;
      const r = Math.hypot(x + 0.5 - px.width / 2, y + 0.5 - px.height / 2);
      if (other && r > 0.4 * px.width) outside++;
      if (other && r <= 0.4 * px.width) inside++;
    }
  }
  if (outside) throw new Error(`${outside} pixels of the picture outside the safe zone`);
  if (inside < 0.3 * px.width * px.height) throw new Error(`the picture fills only ${inside} pixels`);
  const cdp = await page.createCDPSession();
  const { installabilityErrors } = await cdp.send('Page.getInstallabilityErrors');
  if (installabilityErrors.length) throw new Error(`not installable: ${JSON.stringify(installabilityErrors)}`);
});

await step('a new version installs beside the running one, fetches only what changed, and takes over at the next launch', async () => {
  // A copy of the site on a server (an origin) of its own, first visited as the build made it.
  const dir = mkdtempSync(join(tmpdir(), 'mojimekuri-site-'));
  cpSync(siteDir, dir, { recursive: true, filter: (f) => !/^\/(obj|tests|test-expect|test-out)(\/|$)/.test(f.slice(siteDir.length)) });
  const copy = await serve(dir);
  try {
    await firstVisit({ origin: copy.origin });
    await page.goto(copy.origin + '/');
    await until((x) => x.start, 'start button');
    await workerActivated();
    const storesA = await workerStores();
    if (storesA.length !== 1) throw new Error(`stores of the first version: ${JSON.stringify(storesA)}`);
    // The next version: one file changed (the program's script), as a new build of that change
    // writes it: a new name where names carry hashes, and a new version of the worker.
    const read = (f) => readFileSync(join(dir, f), 'utf8');
    const scriptA = read('index.html').match(/mojimekuri(?:\.[0-9a-f]{12})?\.js/)[0];
    const scriptB = scriptA === 'mojimekuri.js' ? scriptA : 'mojimekuri.0123456789ab.js';
    const write = (f, text, packed) => {
      writeFileSync(join(dir, f), text);
      for (const [ext, pack] of [['.br', brotliCompressSync], ['.gz', gzipSync]]) {
        rmSync(join(dir, f + ext), { force: true });
        if (packed) writeFileSync(join(dir, f + ext), pack(Buffer.from(text)));
      }
    };
    write(scriptB, read(scriptA) + '\n// the next version\n', false);
    write('index.html', read('index.html').replaceAll(scriptA, scriptB), true);
    write('sw.js', read('sw.js').replaceAll(scriptA, scriptB).replace(/const version = '([^']*)'/, "const version = '$1-next'"), true);
    const from = copy.sent.length;
    // A launch: the running version plays, and its page finds the new one, which installs.
    await page.goto(copy.origin + '/');
    await until((x) => x.start, 'start button');
    const end = Date.now() + 60000;
    for (;;) {
      const keys = (await workerStores()).map(([k]) => k);
      const installing = await readPage(page, 'navigator.serviceWorker.getRegistration().then((r) => !!(r && r.installing))');
      if (keys.some((k) => k.endsWith('-next')) && !installing) break;
      if (Date.now() > end) throw new Error(`the new version did not install (stores ${keys.join(', ')})`);
      await sleep(100);
    }
    const fetched = Object.keys(bodiesSent(copy.sent.slice(from)));
    const unneeded = fetched.filter((p) => !['/sw.js', '/index.html', '/' + scriptB].includes(p));
    if (unneeded.length) throw new Error(`fetched again: ${unneeded.join(', ')} (all: ${fetched.join(', ')})`);
    if (!fetched.includes('/' + scriptB)) throw new Error(`the changed file was not fetched (${fetched.join(', ')})`);
    const running = await readPage(page, '[...document.scripts].map((s) => s.src).join(" ")');
    if (!running.includes(scriptA)) throw new Error(`the running page changed under the player: ${running}`);
    const waiting = await readPage(page, 'navigator.serviceWorker.getRegistration().then((r) => (r && r.waiting ? r.waiting.state : "none"))');
    if (waiting !== 'installed') throw new Error(`the new worker is ${waiting}, not waiting`);
    // The next launch starts the new version, from its store: the app closed and opened again,
    // as a phone launches it (a page of its own; the one that found the version is gone).
    const next = copy.sent.length;
    foreign.push(...page.foreignSeen);
    await page.close();
    const relaunched = await openPage(browser, copy.origin, { echo: process.env.MOJI_WEB_ECHO === '1', allow: [serviceOrigin] });
    ({ page, lines, waitForLine } = relaunched);
    await page.setViewport({ width, height, deviceScaleFactor: 1, hasTouch: true });
    page.foreignSeen = relaunched.foreign;
    await page.goto(copy.origin + '/');
    const t = Date.now() + 30000;
    while (!(await readPage(page, '[...document.scripts].map((s) => s.src).join(" ")').catch(() => '')).includes(scriptB)) {
      if (Date.now() > t) {
        const seen = await readPage(page, `navigator.serviceWorker.getRegistration().then((r) => JSON.stringify({
          controller: navigator.serviceWorker.controller && navigator.serviceWorker.controller.scriptURL,
          active: r && r.active && r.active.state, waiting: r && r.waiting && r.waiting.state,
          installing: r && r.installing && r.installing.state }))`).catch((e) => String(e));
        throw new Error(`the next launch did not start the new version (${seen}; asked since: ${copy.sent.slice(next).map((a) => a.path + ' ' + a.status).join(', ')})`);
      }
      await sleep(100);
    }
    await until((x) => x.start, 'start button of the new version');
    const stores = (await workerStores()).map(([k]) => k);
    if (stores.length !== 1 || !stores[0].endsWith('-next')) throw new Error(`stores after the take-over: ${stores.join(', ')}`);
    const again = Object.keys(bodiesSent(copy.sent.slice(next))).filter((p) => p !== '/sw.js');
    if (again.length) throw new Error(`the next launch fetched ${again.join(', ')}`);
  } finally {
    if (page) foreign.push(...page.foreignSeen);
    await close();
    close = async () => {};
    page = null;
    await copy.close();
    rmSync(dir, { recursive: true, force: true });
  }
});


// The maker's web site on loopback: the same privacy page framable, and refused to frames.
const privacyAsked = [];
const privacySite = http.createServer((req, res) => {
  privacyAsked.push({ url: req.url, dest: req.headers['sec-fetch-dest'] || '' });
  const body = '<!doctype html><meta charset="utf-8"><title>privacy</title>' +
    '<body style="margin:0;background:#3c8f5a;color:#fff;font:20px sans-serif"><p>privacy policy</p>' +
    "<script>parent.postMessage('mojimekuri:page-shown', '*')</script>";
  const headers = { 'Content-Type': 'text/html; charset=utf-8' };
  if (req.url.startsWith('/refusing/')) headers['X-Frame-Options'] = 'DENY';
  res.writeHead(req.url.includes('/appli/privacy/') ? 200 : 404, headers).end(body);
});
await new Promise((ok) => privacySite.listen(0, '127.0.0.1', ok));
const privacyOrigin = `http://127.0.0.1:${privacySite.address().port}`;
await step('the privacy button by touch shows the page in a frame over the panel, or says it went to a new tab', async () => {
  const frameBox = () => readPage(page, `(() => {
    const f = document.querySelector('iframe');
    if (!f) return null;
    const r = f.getBoundingClientRect();
    return { x: r.x, y: r.y, w: r.width, h: r.height, visible: getComputedStyle(f).visibility === 'visible',
             src: f.src, sandbox: f.getAttribute('sandbox'), referrer: f.referrerPolicy };
  })()`);
  const near = (a, b, what) => { if (Math.abs(a - b) > 1.5) throw new Error(`${what}: ${a} against ${b}`); };
  const green = (r, g, b) => Math.abs(r - 0x3c) < 12 && Math.abs(g - 0x8f) < 12 && Math.abs(b - 0x5a) < 12;
  for (const kind of ['framable', 'refusing']) {
    await firstVisit({ allow: [privacyOrigin] });
    // A Japanese browser, as the panel's language follows the device's.
    const cdp = await page.createCDPSession();
    await cdp.send('Emulation.setUserAgentOverride', { userAgent: await browser.userAgent(), acceptLanguage: 'ja-JP' });
    privacyAsked.length = 0;
    await page.goto(`${site.origin}/?seed=3&site=${encodeURIComponent(`${privacyOrigin}/${kind}`)}`);
    await until((x) => x.screens.includes('LoadScene'), 'loading screen');
    let at = null;
    for (const end = Date.now() + 20000; !at && Date.now() < end; await sleep(100)) at = await where('PrivacyButton');
    if (!at) throw new Error('no privacy button');
    await sleep(500);
    const tabs = [];
    browser.on('targetcreated', (t) => { if (t.type() === 'page') tabs.push(t); });
    await touchTap(page, at[0], at[1]);
    const address = `${privacyOrigin}/${kind}/appli/privacy/kidsjp/`;
    if (kind === 'framable') {
      let box = null;
      for (const end = Date.now() + 10000; !(box && box.visible) && Date.now() < end; await sleep(100)) box = await frameBox();
      if (!box || !box.visible) throw new Error(`no frame shown: ${JSON.stringify(box)}`);
      if (box.src !== address) throw new Error(`frame of ${box.src}, not ${address}`);
      if (box.sandbox !== 'allow-scripts allow-popups allow-popups-to-escape-sandbox' || box.referrer !== 'no-referrer') {
        throw new Error(`frame sandbox "${box.sandbox}", referrer policy "${box.referrer}"`);
      }
      await sleep(300);
      box = await frameBox();
      // Over the page area of the panel, the whole width, under the title bar and its close button.
      const area = await where('WebviewObjRectTransform');
      near(box.x + box.w / 2, area[0], 'frame centre x');
      near(box.y + box.h / 2, area[1], 'frame centre y');
      near(box.w, width, 'frame width');
      const closeAt = await where('CloseButton');
      if (!(closeAt[1] < box.y)) throw new Error(`the close button at ${closeAt} is under the frame at ${box.y}`);
      if (tabs.length) throw new Error(`a tab opened beside the frame: ${tabs.map((t) => t.url())}`);
      const png = await page.screenshot({ type: 'png' });
      writeFileSync(join(outDir, 'privacy-framed-web.png'), png);
      const px = await screenshotPixels(page, png);
      const inside = [Math.ceil(box.x) + 2, Math.ceil(box.y) + 2, Math.floor(box.x + box.w) - 2, Math.floor(box.y + box.h) - 2];
      const share = countPixels(px, inside, green) / ((inside[2] - inside[0]) * (inside[3] - inside[1]));
      if (share < 0.9) throw new Error(`the framed page covers ${(share * 100).toFixed(1)}% of its box`);
      if (countPixels(px, [0, 0, width, Math.floor(box.y) - 1], green)) throw new Error('the page shows above its frame');
      // Following the page: a smaller window, the frame over the area again.
      await page.setViewport({ width: 405, height: 720, deviceScaleFactor: 1, hasTouch: true });
      let moved = null;
      for (const end = Date.now() + 5000; Date.now() < end; await sleep(100)) {
        moved = await frameBox();
        if (moved && Math.abs(moved.w - 405) < 1.5) break;
      }
      const areaNow = await where('WebviewObjRectTransform');
      near(moved.w, 405, 'frame width after the resize');
      near(moved.y + moved.h / 2, areaNow[1], 'frame centre y after the resize');
      await page.setViewport({ width, height, deviceScaleFactor: 1, hasTouch: true });
      await sleep(300);
    } else {
      const end = Date.now() + 10000;
      while (!tabs.length && Date.now() < end) await sleep(100);
      if (!tabs.length) throw new Error('no tab opened for a page its site refuses to frame');
      if (tabs[0].url() !== address) throw new Error(`tab of ${tabs[0].url()}`);
      // The frame was tried first, and it is gone.
      if (!privacyAsked.some((r) => r.dest === 'iframe')) throw new Error(`never asked for as a frame: ${JSON.stringify(privacyAsked)}`);
      if (await frameBox()) throw new Error('a refused frame is left over the panel');
      const other = await tabs[0].page();
      if (other) await other.close();
      await page.bringToFront();
      const shown = (await state()).frame;
      await until((x) => x.frame > shown + 20, 'frames after coming back', 10000);
      const png = await page.screenshot({ type: 'png' });
      writeFileSync(join(outDir, 'privacy-refused-web.png'), png);
      const px = await screenshotPixels(page, png);
      // The page area is the light sheet with a line of dark writing across its middle.
      const area = await where('WebviewObjRectTransform');
      const band = [40, Math.floor(area[1]) - 60, width - 40, Math.floor(area[1]) + 60];
      const dark = countPixels(px, band, (r, g, b) => r < 140 && g < 150 && b < 170);
      const light = countPixels(px, band, (r, g, b) => r > 230 && g > 230 && b > 230);
      if (dark < 300 || light < 0.6 * (band[2] - band[0]) * (band[3] - band[1])) throw new Error(`the sheet: ${dark} dark, ${light} light pixels`);
      if (!lines.some((l) => l.includes('handed to a new tab'))) throw new Error('no line says the page went to a new tab');
    }
    // The close button takes the panel and its frame away.
    const closeAt = await where('CloseButton');
    await touchTap(page, closeAt[0], closeAt[1]);
    await sleep(800);
    if (await frameBox()) throw new Error('the frame outlived the panel');
    if (await where('WebViewObj')) throw new Error('the panel is still open');
  }
});
await new Promise((ok) => privacySite.close(ok));
// A phone of its own (Chromium's mobile emulation: a finger is the page's pointer) at `viewport`,
// on a first visit; `answer` may answer the page's requests to its house service.
async function phoneVisit(viewport, answer = null) {
  if (page) foreign.push(...page.foreignSeen);
  await close();
  ({ browser, close } = await launch(viewport));
  const opened = await openPage(browser, site.origin, { echo: process.env.MOJI_WEB_ECHO === '1', allow: [serviceOrigin], answer });
  ({ page, lines, waitForLine } = opened);
  await page.setViewport({ ...viewport, deviceScaleFactor: 1, hasTouch: true, isMobile: true });
  page.foreignSeen = opened.foreign;
}
// How many pixels of a square in the middle of a screenshot are near each colour (0xRRGGBB).
function middleColours(px, share, colours) {
  const side = Math.floor(Math.min(px.width, px.height) * share);
  const box = [(px.width - side) >> 1, (px.height - side) >> 1, (px.width + side) >> 1, (px.height + side) >> 1];
  return colours.map((c) => countPixels(px, box, (r, g, b) =>
    Math.max(Math.abs(r - (c >> 16)), Math.abs(g - ((c >> 8) & 255)), Math.abs(b - (c & 255))) < 24));
}

await phoneVisit({ width: 844, height: 390 });
await step('a phone opened in landscape shows the turn picture, and turned upright the game starts on the whole page', async () => {
  await page.goto(site.origin + '/?seed=3');
  if (!(await readPage(page, "matchMedia('(pointer: coarse)').matches"))) throw new Error('the emulated phone has no coarse pointer');
  const wide = await until((x) => x.screens.length > 0, 'a first screen', 30000);
  if (!wide.screens.includes('TurnScreen') || wide.screens.includes('LoadScene')) throw new Error(`screens ${wide.screens} in landscape`);
  if (wide.screen[0] !== 844 || wide.screen[1] !== 390) throw new Error(`screen ${wide.screen} in an 844x390 page`);
  await sleep(500);
  const png = await page.screenshot({ type: 'png' });
  writeFileSync(join(outDir, 'turn-phone-web.png'), png);
  // The picture: the phone's ink and the arrow's orange in the middle of the page.
  const [ink, orange] = middleColours(await screenshotPixels(page, png), 0.7, [0x3A3352, 0xFF8A3D]);
  if (ink < 1000 || orange < 500) throw new Error(`the turn picture is not in the middle (ink ${ink}, orange ${orange})`);
  await sleep(1000);
  if ((await state()).screens.includes('LoadScene')) throw new Error('the loading screen began while the phone was landscape');

  await page.setViewport({ width: 390, height: 844, deviceScaleFactor: 1, hasTouch: true, isMobile: true });
  const tall = await until((x) => x.start, 'the start button once upright', 30000);
  if (tall.screens.includes('TurnScreen')) throw new Error('the turn picture stayed');
  // Laid out for the upright page, not letterboxed inside the landscape one.
  if (tall.screen[0] !== 390 || tall.screen[1] !== 844) throw new Error(`screen ${tall.screen} in a 390x844 page`);
  await sleep(300);
  writeFileSync(join(outDir, 'turned-upright-web.png'), await page.screenshot({ type: 'png' }));
});

// The house service's start-up answers with a news item whose text has a dash and a euro sign,
// which neither kana face has.
// One line, with no long flat stroke of its own (no ー) for the dash to be told from.
const newsText = { jp: 'あたらしい もじが ふえたよ — 10€', en: 'New letters — 10€' };
function houseAnswer(req) {
  if (!req.url().startsWith(house + '/')) return null;
  const headers = { 'Access-Control-Allow-Origin': '*', 'Content-Type': 'text/plain; charset=utf-8' };
  if (req.url().endsWith('/appli/ipcheck_v2.php')) return { status: 200, headers, body: 'JP' };
  const mode = new URLSearchParams(req.postData() || '').get('Mode');
  const body = {
    CommonInfo: '[]',
    Property: '[{"Bundle":"All","Maintenance":"False"},{"Bundle":"mojimekuri","Maintenance":"False","ReviewVer":"0.0.0","AndroidID":"x","AndroidVer":"0.0.1"}]',
    Nortification: JSON.stringify([{ DiscriptJP: newsText.jp, DiscriptEN: newsText.en }]),
  }[mode];
  return body === undefined ? { status: 404, headers, body: 'Error' } : { status: 200, headers, body };
}
// A dash is a long thin stroke: a row of at least `long` dark pixels with light rows three
// pixels above and below it. Neither a box nor any other character of the news text has one.
function dashes(px, [x0, y0, x1, y1], long) {
  const dark = (x, y) => {
    const i = (y * px.width + x) * 4;
    return px.data[i] < 150 && px.data[i + 1] < 150;
  };
  let found = 0;
  for (let y = y0; y < y1; y++) {
    let run = 0;
    for (let x = x0; x <= x1; x++) {
      if (x < x1 && dark(x, y)) { run++; continue; }
      if (run >= long) {
        let thin = true;
        for (let k = x - run; k < x && thin; k++) thin = !dark(k, y - 3) && !dark(k, y + 3);
        if (thin) found++;
      }
      run = 0;
    }
  }
  return found;
}
await phoneVisit({ width: 390, height: 844 }, houseAnswer);
await step('the news notice draws "—" and "€" (from the Latin face), never a box', async () => {
  // A Japanese phone: the news in Japanese.
  if (!page.mojiSession) page.mojiSession = await page.createCDPSession();
  await page.mojiSession.send('Emulation.setUserAgentOverride', { userAgent: await browser.userAgent(), acceptLanguage: 'ja-JP,ja' });
  await page.goto(site.origin + '/?seed=3');
  const end = Date.now() + 30000;
  let at = null;
  while (!at && Date.now() < end) {
    try { at = await where('NewsCloseObj'); } catch { /* the module is still loading */ }
    if (!at) await sleep(100);
  }
  if (!at) throw new Error(`no news notice; errors:\n${lines.filter((l) => l.includes('[error]')).join('\n')}`);
  await sleep(500);
  const png = await page.screenshot({ type: 'png' });
  writeFileSync(join(outDir, 'news-web.png'), png);
  // The text is drawn, and in its line the dash is a dash (a glyph), not a box.
  const text = await where('NewsDiscriptObj');
  const px = await screenshotPixels(page, png);
  const line = [20, Math.round(text[1]) - 14, px.width - 20, Math.round(text[1]) + 14];
  const ink = countPixels(px, line, (r, g) => r < 150 && g < 150);
  if (ink < 100) throw new Error(`no text in the news notice (${ink} dark pixels)`);
  const found = dashes(px, line, 10);
  if (found < 1) throw new Error('no dash in the news text');
});

await step('two tabs that each store bests keep the lower of each, and both titles show them', async () => {
  // Both tabs read the empty store before either has synced, and each plays: the first all four
  // modes (seed 3), the second mode 0 with a faster time (seed 15). Whichever syncs last writes
  // its whole files; the store must still end with the lower best of every mode.
  const lineOf = (tab) => tab.lines.filter((l) => l.startsWith('{"mode"')).map((l) => JSON.parse(l));
  const storeOf = (tab) => readPage(tab.page, 'Module.moji.storage()');
  const stateOf = (tab) => readPage(tab.page, 'JSON.parse(Module.UTF8ToString(Module._moji_state()))');
  const row = (t) => String(Math.trunc(t)).padStart(4, ' ');
  let a, b, want;
  for (let attempt = 1; ; attempt++) {
    await firstVisit();
    a = { page, lines, waitForLine };
    const opened = await openPage(browser, site.origin, { echo: process.env.MOJI_WEB_ECHO === '1', allow: [serviceOrigin] });
    b = { page: opened.page, lines: opened.lines, waitForLine: opened.waitForLine };
    await b.page.setViewport({ width, height, deviceScaleFactor: 1, hasTouch: true });
    b.page.foreignSeen = opened.foreign;
    // The roads play frame by frame and a hidden tab has none, so they go one after the other;
    // once each game has started on the store it read, IndexedDB takes nothing from either until
    // both have played, so that neither sees the other's bests first, as with two tabs at once.
    const refuse = `(() => {
      const real = IDBDatabase.prototype.transaction;
      window.mojiRefuseStorage = true;
      IDBDatabase.prototype.transaction = function () {
        if (!window.mojiRefuseStorage) return real.apply(this, arguments);
        throw new DOMException('refused for the test', 'UnknownError');
      };
    })()`;
    await Promise.all([a.page.goto(`${site.origin}/?autoplay=all&seed=3&frames=60`), b.page.goto(`${site.origin}/?autoplay=0&seed=15&frames=60`)]);
    for (const tab of [a, b]) {
      const end = Date.now() + 60000;
      while (!(await readPage(tab.page, `!!(window.Module && Module._moji_state && JSON.parse(Module.UTF8ToString(Module._moji_state())).screen)`).catch(() => false))) {
        if (Date.now() > end) throw new Error('a tab\'s game did not start');
        await sleep(20);
      }
      await readPage(tab.page, refuse);
    }
    for (const tab of [a, b]) {
      await tab.page.bringToFront();
      const done = await tab.waitForLine((l) => l.startsWith('autoplay: done'), 600000);
      if (done !== 'autoplay: done 0') throw new Error(done);
    }
    for (const tab of [a, b]) await readPage(tab.page, 'window.mojiRefuseStorage = false');
    // A tab syncs when it shows (a hidden one has no frames): each in turn, the faster one first.
    for (const tab of [b, a]) {
      await tab.page.bringToFront();
      const end = Date.now() + 10000;
      while (Date.now() < end) {
        const s = await storeOf(tab);
        if (!s.dirty && !s.syncing && s.syncs > 0 && !s.error) break;
        await sleep(50);
      }
    }
    // Both saw no best of mode 0 at their result screens: they overlapped. And both played their
    // seed's game on an empty store: a tab that started after the other's first write (its
    // player number) draws other questions, and its time is not the fresh game's.
    figures.twoTabsTries = attempt;
    const overlapped = lineOf(a)[0].newRecord && lineOf(b)[0].newRecord;
    if (overlapped && lineOf(b)[0].time < lineOf(a)[0].time) break;
    foreign.push(...b.page.foreignSeen);
    await b.page.close();
    if (attempt === 3) {
      throw new Error(overlapped ? `in 3 tries the second tab was never the faster one in mode 0 (last: ${lineOf(b)[0].time} against ${lineOf(a)[0].time}; lines ${JSON.stringify(lineOf(b))})`
        : 'in 3 tries the second tab never read the store before the first had synced');
    }
  }
  want = [9999, 9999, 9999, 9999];
  for (const g of [...lineOf(a), ...lineOf(b)]) want[g.mode] = Math.min(want[g.mode], g.time);
  if (!(want[0] < lineOf(a)[0].time)) throw new Error('the second tab was not the faster one in mode 0');
  // The tabs tell each other once synced; each merges what the other stored, in a frame of its
  // own: a hidden tab has none, so each is shown in turn, as a child going back and forth would.
  const end = Date.now() + 15000;
  let states = [];
  for (let turn = 0; ; turn++) {
    await [a, b][turn % 2].page.bringToFront();
    states = [await stateOf(a), await stateOf(b)];
    const ok = states.every((s) => JSON.stringify(s.bests) === JSON.stringify(want) &&
      JSON.stringify(s.titleRows) === JSON.stringify(want.map(row)));
    const quiet = (await Promise.all([a, b].map(storeOf))).every((s) => !s.dirty && !s.syncing && !s.error);
    if (ok && quiet) break;
    if (Date.now() > end) {
      throw new Error(`want bests ${JSON.stringify(want)}; the tabs hold ${JSON.stringify(states.map((s) => [s.bests, s.titleRows]))}`);
    }
    await sleep(100);
  }
  // What IndexedDB holds, as a third tab reads it.
  const third = await openPage(browser, site.origin, { echo: false, allow: [serviceOrigin] });
  await third.page.goto(`${site.origin}/?seed=3`);
  const thirdEnd = Date.now() + 60000;
  let stored = null;
  while (Date.now() < thirdEnd) {
    try {
      stored = (await readPage(third.page, 'JSON.parse(Module.UTF8ToString(Module._moji_state()))')).bests;
      if (stored) break;
    } catch { /* still loading */ }
    await sleep(100);
  }
  if (JSON.stringify(stored) !== JSON.stringify(want)) throw new Error(`the store holds ${JSON.stringify(stored)}, want ${JSON.stringify(want)}`);
  foreign.push(...third.foreign);
  await third.page.close();

  // A stored copy that cannot be read holds back nothing of this tab's: its change is written.
  await b.page.bringToFront();
  const before = (await storeOf(b)).syncs;
  await readPage(b.page, `(() => {
    const real = IDBDatabase.prototype.transaction;
    IDBDatabase.prototype.transaction = function (names, mode) {
      if (mode === 'readwrite') return real.apply(this, arguments);
      IDBDatabase.prototype.transaction = real;
      throw new DOMException('refused for the test', 'UnknownError');
    };
  })()`);
  const at = await readPage(b.page, `(() => {
    const bytes = new TextEncoder().encode('SoundBtn\\0');
    const p = Module._malloc(bytes.length);
    Module.HEAPU8.set(bytes, p);
    const r = JSON.parse(Module.UTF8ToString(Module._moji_where(p)));
    Module._free(p);
    return r;
  })()`);
  if (!at) throw new Error('no SoundBtn on the second tab\'s title');
  await touchTap(b.page, at[0], at[1]);
  await b.waitForLine((l) => l.startsWith('Storage: could not read the saved copy'), 10000);
  const syncEnd = Date.now() + 10000;
  for (;;) {
    const s = await storeOf(b);
    if (s.syncs > before && !s.dirty && !s.syncing && !s.error) break;
    if (Date.now() > syncEnd) throw new Error(`the change was not written: ${JSON.stringify(s)}`);
    await sleep(50);
  }
  foreign.push(...b.page.foreignSeen);
  await b.page.close();
});

if (page) foreign.push(...page.foreignSeen);
await step('nothing is asked of another host than the site and its house service', async () => {
  const others = foreign.filter((u) => !u.startsWith(house + '/'));
  if (others.length) throw new Error(`requests elsewhere: ${others.join(', ')}`);
  if (site.missing.length) throw new Error(`missing files: ${site.missing.join(', ')}`);
});

console.log(`figures ${JSON.stringify(figures)}`);
if (page) await page.close();
await close();
await site.close();
await new Promise((ok) => service.close(ok));
process.exit(finish());
