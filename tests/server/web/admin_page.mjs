// The admin page in a real browser (Debian's chromium through puppeteer-core): a wrong password
// is refused, log in, draft news, see the draft beside what is published exactly as a device
// receives it, and the game itself (the web build, served by the service) show the news notice
// in the draft's phone frame and not in the published one; the frame cannot reach the admin page;
// publish, and a device's headless run of the game shows the news; draft maintenance and see it
// in the frame, discard it; a change without the CSRF token is refused; log out, which ends the
// preview token; the access log never holds it. Saves screenshots of the page and of the frames.
// usage: node admin_page.mjs MOJIMEKURI_HOUSE_BINARY SCREENSHOT_DIR [WEB_SITE GAME_BINARY]
//   WEB_SITE: the game's web build (scripts/build-web); without one the frames' steps are skipped
import { spawn, execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync, mkdirSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import assert from 'node:assert/strict';
import puppeteer from 'puppeteer-core';

const [bin, shots, site, game] = process.argv.slice(2);
if (!bin || !shots) {
  console.error('usage: node admin_page.mjs MOJIMEKURI_HOUSE_BINARY SCREENSHOT_DIR [WEB_SITE GAME_BINARY]');
  process.exit(2);
}
const withGame = !!site && existsSync(join(site, 'index.html')) && !!game && existsSync(game);
mkdirSync(shots, { recursive: true });
const work = mkdtempSync(join(tmpdir(), 'mojihouse-browser-'));
const accessLog = join(work, 'access.log');
const settings = ['--set', `data_dir=${join(work, 'data')}`, '--set', 'listen=127.0.0.1:0',
  '--set', 'admin_listen=127.0.0.1:0', '--set', `access_log=${accessLog}`,
  ...(withGame ? ['--set', `web_root=${site}`] : [])];
const password = 'browser test password';
execFileSync(bin, ['admin', ...settings, 'user-add', 'studio'], { input: password + '\n' });

const server = spawn(bin, ['serve', ...settings], { stdio: ['ignore', 'pipe', 'inherit'] });
const urls = await new Promise((resolve, reject) => {
  let out = '';
  const timer = setTimeout(() => reject(new Error('the service did not start')), 20000);
  server.stdout.on('data', (d) => {
    out += d;
    const house = out.match(/^house (\S+)$/m), admin = out.match(/^admin (\S+)$/m);
    if (house && admin) {
      clearTimeout(timer);
      resolve({ house: house[1], admin: admin[1] });
    }
  });
  server.on('exit', (code) => reject(new Error(`the service exited with ${code}`)));
});

// WebGL on SwiftShader, as the game's own browser test runs it: there is no GPU here.
const args = ['--headless=new', '--use-angle=swiftshader', '--enable-unsafe-swiftshader', '--ignore-gpu-blocklist',
  '--disable-background-networking', '--disable-component-update', '--disable-sync', '--no-first-run',
  '--disable-extensions', `--user-data-dir=${join(work, 'profile')}`, '--window-size=1200,1600'];
if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
const browser = await puppeteer.launch({
  executablePath: '/usr/bin/chromium', headless: false, ignoreDefaultArgs: true, args,
  defaultViewport: { width: 1200, height: 1600 },
});

let passed = 0;
let failed = 0;
async function step(name, body, { needsGame = false } = {}) {
  if (needsGame && !withGame) {
    console.log(`skipped ${name}: no web build (scripts/build-web) in ${site || '(none given)'}`);
    return;
  }
  try {
    await body();
    passed++;
    console.log(`ok ${name}`);
  } catch (e) {
    failed++;
    console.log(`FAILED ${name}: ${e.stack || e}`);
  }
}
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

async function deviceNews() {
  const r = await fetch(urls.house + '/appli/AppProperty/mysql_GetData.php', {
    method: 'POST', headers: { 'Content-Type': 'application/x-www-form-urlencoded' },
    body: 'Mode=Nortification&OS=Android&Bundle=test.bundle',
  });
  return r.text();
}

const text = (page, sel) => page.$eval(sel, (e) => e.textContent);

// The frames' pages, read through the DevTools protocol in each frame's own context, as the
// game's browser test reads its page (Runtime.evaluate: nothing is clicked or granted).
let cdp = null;
const contexts = new Map(); // frame id -> its main world's context id
async function watchContexts(page) {
  cdp = await page.createCDPSession();
  cdp.on('Runtime.executionContextCreated', ({ context }) => {
    if (context.auxData && context.auxData.isDefault) contexts.set(context.auxData.frameId, context.id);
  });
  cdp.on('Runtime.executionContextsCleared', () => contexts.clear());
  await cdp.send('Runtime.enable');
}
async function frameIdNamed(name) {
  const { frameTree } = await cdp.send('Page.getFrameTree');
  const child = (frameTree.childFrames || []).find((f) => f.frame.name === name);
  return child ? child.frame.id : null;
}
async function readFrame(name, expression) {
  const id = await frameIdNamed(name);
  if (!id || !contexts.has(id)) throw new Error(`no frame ${name} yet`);
  const r = await cdp.send('Runtime.evaluate', { expression, contextId: contexts.get(id), returnByValue: true, awaitPromise: true });
  if (r.exceptionDetails) throw new Error(r.exceptionDetails.exception?.description || r.exceptionDetails.text);
  return r.result.value;
}
// The game's objects in a frame, by name, those shown only: { name: text or null }.
const shown = (name) => readFrame(name, `(() => {
  if (typeof Module === 'undefined' || !Module._moji_scene) return null;
  const out = {};
  const walk = (o) => { if (!o.activeInHierarchy) return; out[o.name] = o.text === undefined ? null : o.text; o.children.forEach(walk); };
  JSON.parse(Module.UTF8ToString(Module._moji_scene())).objects.forEach(walk);
  const state = JSON.parse(Module.UTF8ToString(Module._moji_state()));
  out['(start button)'] = !!state.start;
  return out;
})()`).catch(() => null);
// Polls a frame's game until test(objects) holds, for up to `ms`.
async function untilShown(name, test, what, ms = 90000) {
  const end = Date.now() + ms;
  let last = null;
  while (Date.now() < end) {
    last = await shown(name);
    if (last && test(last)) return last;
    await sleep(200);
  }
  throw new Error(`${name}: ${what} did not show within ${ms / 1000} s; shown: ${JSON.stringify(last && Object.keys(last).filter((k) => /Alert|News|Maint|start/.test(k)))}`);
}
async function frameShot(page, id, file) {
  const frame = await page.$(`#${id}`);
  await frame.screenshot({ path: join(shots, file) });
}

try {
  const page = await browser.newPage();
  // Lets the test take a field out of a form; the page itself runs no script.
  await page.setBypassCSP(true);
  await watchContexts(page);

  await step('the page asks for a login', async () => {
    await page.goto(urls.admin, { waitUntil: 'load' });
    assert.match(page.url(), /\/login$/);
  });

  await step('a wrong password is refused', async () => {
    await page.type('#user', 'studio');
    await page.type('#password', 'not the password');
    const [r] = await Promise.all([page.waitForNavigation(), page.click('#login')]);
    assert.equal(r.status(), 401);
    assert.equal(await text(page, '#message'), 'Wrong user name or password.');
    assert.equal((await page.cookies()).some((c) => c.name === 'mh_session'), false);
  });

  await step('log in', async () => {
    await page.type('#user', 'studio');
    await page.type('#password', password);
    await Promise.all([page.waitForNavigation(), page.click('#login')]);
    assert.equal(new URL(page.url()).pathname, '/');
    const session = (await page.cookies()).find((c) => c.name === 'mh_session');
    assert.ok(session, 'session cookie');
    assert.equal(session.httpOnly, true);
    assert.equal(session.sameSite, 'Strict');
  });

  const jp = 'ふゆの あたらしい もじ';
  const en = 'New winter letters';
  const link = 'https://mitokaro.example/news/winter';
  const published = [{ DiscriptJP: jp, DiscriptEN: en, LinkURL: link }];
  await step('draft news: it waits in the draft, and devices do not get it', async () => {
    assert.equal(await deviceNews(), 'null');
    await page.type('#news-jp', jp);
    await page.type('#news-en', en);
    await page.type('#news-link', link);
    await Promise.all([page.waitForNavigation(), page.click('#add-news')]);
    assert.match(await text(page, '#message'), /^Added to the draft/);
    assert.ok((await text(page, '#draft-changes')).includes(en));
    assert.ok(!(await text(page, '#news')).includes(en), 'not among the published news');
    assert.equal(await deviceNews(), 'null');
  });

  await step('the preview shows the draft beside what is published, as a device receives each', async () => {
    await page.$eval('#preview input[name=bundle]', (e) => { e.value = 'test.bundle'; });
    await page.select('#preview select[name=lang]', 'en');
    await Promise.all([page.waitForNavigation(), page.click('#preview-button')]);
    assert.equal(await text(page, '#draft-notice'), 'news');
    assert.equal(await text(page, '#draft-news'), en);
    assert.equal(await text(page, '#draft-link'), link);
    assert.deepEqual(JSON.parse(await text(page, '#draft-notification')), published);
    assert.equal(await text(page, '#live-notice'), 'none');
    assert.equal(await text(page, '#live-notification'), await deviceNews());
    await page.screenshot({ path: join(shots, 'admin-page.png'), fullPage: true });
  });

  let token = null;
  await step('the game in the draft\'s phone frame shows the news notice, the published one does not', async () => {
    await page.goto(urls.admin + '?bundle=test.bundle&lang=ja', { waitUntil: 'load' });
    const src = await page.$eval('#draft-frame', (e) => e.getAttribute('src'));
    token = new URL(src).hash.match(/preview=([0-9a-f]{64})/)[1];
    assert.equal(new URL(src).origin, urls.house);
    const draft = await untilShown('draft-frame', (o) => o.AlertNews !== undefined && o.NewsCloseObj !== undefined,
      'the news notice with its controls');
    assert.equal(draft.NewsDiscriptObj, jp);
    assert.ok('NewsCheckObj' in draft, 'the link control');
    assert.ok(!('AlertNetwork' in draft), 'no no-network notice');
    const live = await untilShown('live-frame', (o) => o['(start button)'], 'the start button');
    assert.ok(!('AlertNews' in live) && !('AlertObj' in live), `a notice in the published frame: ${Object.keys(live)}`);
    await sleep(1500); // the notice's and the loading screen's fade-ins
    await frameShot(page, 'draft-frame', 'preview-news.png');
    await page.screenshot({ path: join(shots, 'admin-preview-news.png'), fullPage: true });
  }, { needsGame: true });

  await step('the frame\'s game has no way into the admin page', async () => {
    const reach = await readFrame('draft-frame', `(async () => {
      const out = {};
      try { out.parent = typeof parent.document.title; } catch (e) { out.parent = e.name; }
      try { await fetch(${JSON.stringify(urls.admin)}, { credentials: 'include' }); out.fetch = 'read'; } catch (e) { out.fetch = e.name; }
      out.session = document.cookie.includes('mh_session');
      return out;
    })()`);
    assert.deepEqual(reach, { parent: 'SecurityError', fetch: 'TypeError', session: false });
  }, { needsGame: true });

  await step('publish: devices get the news, and a device\'s headless run shows it', async () => {
    await page.goto(urls.admin, { waitUntil: 'load' });
    await Promise.all([page.waitForNavigation(), page.click('#publish-draft')]);
    assert.equal(await text(page, '#message'), 'Published.');
    assert.ok(await page.$('#draft-empty'));
    assert.deepEqual(JSON.parse(await deviceNews()), published);
    if (!withGame) return;
    const dump = join(work, 'device-scene.json');
    execFileSync(game, ['--headless', '--data-dir', join(work, 'device', 'data'), '--cache-dir', join(work, 'device', 'cache'),
      '--lang', 'ja', '--set', `house.base_url=${urls.house}`, '--frames', '120', '--dump-scene', dump], { stdio: 'ignore' });
    const objects = {};
    const walk = (o) => { if (!o.activeInHierarchy) return; objects[o.name] = o.text; o.children.forEach(walk); };
    JSON.parse(readFileSync(dump, 'utf8')).objects.forEach(walk);
    assert.ok('AlertNews' in objects, 'the device shows the news notice');
    assert.equal(objects.NewsDiscriptObj, jp);
    assert.ok('NewsCheckObj' in objects, 'with its link control');
  });

  await step('draft maintenance: the draft\'s frame shows the maintenance notice, the published one the news', async () => {
    await page.goto(urls.admin + '?bundle=test.bundle&lang=ja', { waitUntil: 'load' });
    await Promise.all([page.waitForNavigation(), page.click('#toggle-maintenance')]);
    assert.equal(await text(page, '#draft-maintenance'), 'on');
    await page.goto(urls.admin + '?bundle=test.bundle&lang=ja', { waitUntil: 'load' });
    assert.equal(await text(page, '#draft-notice'), 'maintenance');
    assert.equal(await text(page, '#live-notice'), 'news');
    if (!withGame) return;
    const draft = await untilShown('draft-frame', (o) => o.AlertMaintenance !== undefined, 'the maintenance notice');
    assert.ok(!('AlertNews' in draft));
    const live = await untilShown('live-frame', (o) => o.AlertNews !== undefined && o.NewsCloseObj !== undefined, 'the news notice');
    assert.equal(live.NewsDiscriptObj, jp);
    await sleep(1500);
    await frameShot(page, 'draft-frame', 'preview-maintenance.png');
    await page.screenshot({ path: join(shots, 'admin-preview-maintenance.png'), fullPage: true });
  });

  await step('discard the draft: devices never got the maintenance', async () => {
    await Promise.all([page.waitForNavigation(), page.click('#discard-draft')]);
    assert.equal(await text(page, '#message'), 'The draft is discarded.');
    const property = await fetch(urls.house + '/appli/AppProperty/mysql_GetData.php', {
      method: 'POST', headers: { 'Content-Type': 'application/x-www-form-urlencoded' }, body: 'Mode=Property&Bundle=test.bundle',
    });
    assert.equal(await property.text(), '[{"Bundle":"All","Maintenance":"False"}]');
  });

  await step('a change without the CSRF token is refused', async () => {
    await page.goto(urls.admin, { waitUntil: 'load' });
    await page.$eval('#news-form input[name=csrf]', (e) => e.remove());
    await page.type('#news-jp', 'にせもの');
    await page.type('#news-en', 'forged');
    const [r] = await Promise.all([page.waitForNavigation(), page.click('#add-news')]);
    assert.equal(r.status(), 403);
    assert.match(await page.content(), /CSRF/);
    await page.goto(urls.admin, { waitUntil: 'load' });
    assert.ok(await page.$('#draft-empty'), 'nothing drafted');
    assert.deepEqual(JSON.parse(await deviceNews()), published);
  });

  await step('log out, which ends the preview token', async () => {
    await page.goto(urls.admin, { waitUntil: 'load' });
    const src = await page.$eval('#draft-frame', (e) => e.getAttribute('src')).catch(() => null);
    const last = src ? new URL(src).hash.match(/preview=([0-9a-f]{64})/)[1] : null;
    await Promise.all([page.waitForNavigation(), page.click('#logout')]);
    assert.match(page.url(), /\/login$/);
    await page.goto(urls.admin, { waitUntil: 'load' });
    assert.match(page.url(), /\/login$/);
    await page.screenshot({ path: join(shots, 'admin-login.png') });
    if (!last) return;
    const r = await fetch(`${urls.house}/preview/${last}/appli/AppProperty/mysql_GetData.php`, {
      method: 'POST', headers: { 'Content-Type': 'application/x-www-form-urlencoded' },
      body: 'Mode=Nortification&OS=Android&Bundle=mojimekuri',
    });
    assert.equal(r.status, 403);
    assert.match(await r.text(), /^Error: /);
  });

  await step('the access log has the frames\' preview requests, never their token', async () => {
    const log = readFileSync(accessLog, 'utf8');
    assert.ok(log.includes('"path":"/preview/-/appli/AppProperty/mysql_GetData.php","status":200'), 'the draft\'s answers');
    assert.ok(!log.includes(token.slice(0, 12)), 'the token is in the access log');
  }, { needsGame: true });
} finally {
  await browser.close();
  server.kill('SIGTERM');
  await new Promise((r) => server.once('exit', r));
  rmSync(work, { recursive: true, force: true });
}
console.log(`${passed} passed, ${failed} failed`);
process.exit(failed ? 1 : 0);
