// The admin page in a real browser (Debian's chromium through puppeteer-core): a wrong password
// is refused, log in, publish news, see it in the preview exactly as a device receives it, a
// change without the CSRF token is refused, log out. Saves a screenshot of the page.
// usage: node admin_page.mjs MOJIMEKURI_HOUSE_BINARY SCREENSHOT_DIR
import { spawn, execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, mkdirSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import assert from 'node:assert/strict';
import puppeteer from 'puppeteer-core';

const [bin, shots] = process.argv.slice(2);
if (!bin || !shots) {
  console.error('usage: node admin_page.mjs MOJIMEKURI_HOUSE_BINARY SCREENSHOT_DIR');
  process.exit(2);
}
mkdirSync(shots, { recursive: true });
const work = mkdtempSync(join(tmpdir(), 'mojihouse-browser-'));
const settings = ['--set', `data_dir=${join(work, 'data')}`, '--set', 'listen=127.0.0.1:0',
  '--set', 'admin_listen=127.0.0.1:0', '--set', 'access_log=off'];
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

const args = ['--headless', '--disable-gpu', '--disable-background-networking', '--disable-component-update',
  '--disable-sync', '--no-first-run', `--user-data-dir=${join(work, 'profile')}`, '--window-size=1200,1600'];
if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
const browser = await puppeteer.launch({
  executablePath: '/usr/bin/chromium', headless: false, ignoreDefaultArgs: true, args,
  defaultViewport: { width: 1200, height: 1600 },
});

let passed = 0;
let failed = 0;
async function step(name, body) {
  try {
    await body();
    passed++;
    console.log(`ok ${name}`);
  } catch (e) {
    failed++;
    console.log(`FAILED ${name}: ${e.stack || e}`);
  }
}

async function deviceNews() {
  const r = await fetch(urls.house + '/appli/AppProperty/mysql_GetData.php', {
    method: 'POST', headers: { 'Content-Type': 'application/x-www-form-urlencoded' },
    body: 'Mode=Nortification&OS=Android&Bundle=test.bundle',
  });
  return r.text();
}

const text = (page, sel) => page.$eval(sel, (e) => e.textContent);

try {
  const page = await browser.newPage();
  // Lets the test take a field out of a form; the page itself runs no script.
  await page.setBypassCSP(true);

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
  await step('publish news', async () => {
    assert.equal(await deviceNews(), 'null');
    await page.type('#news-jp', jp);
    await page.type('#news-en', en);
    await page.type('#news-link', link);
    await Promise.all([page.waitForNavigation(), page.click('#publish-news')]);
    assert.equal(await text(page, '#message'), 'Saved.');
    assert.ok((await text(page, '#news')).includes(en));
  });

  await step('the preview shows what a device receives', async () => {
    await page.$eval('#preview input[name=bundle]', (e) => { e.value = 'test.bundle'; });
    await page.select('#preview select[name=lang]', 'en');
    await Promise.all([page.waitForNavigation(), page.click('#preview-button')]);
    assert.equal(await text(page, '#preview-notice'), 'news');
    assert.equal(await text(page, '#preview-news'), en);
    assert.equal(await text(page, '#preview-link'), link);
    const device = await deviceNews();
    assert.equal(await text(page, '#preview-notification'), device);
    assert.deepEqual(JSON.parse(device), [{ DiscriptJP: jp, DiscriptEN: en, LinkURL: link }]);
    await page.screenshot({ path: join(shots, 'admin-page.png'), fullPage: true });
  });

  await step('a change without the CSRF token is refused', async () => {
    await page.$eval('#news-form input[name=csrf]', (e) => e.remove());
    await page.type('#news-jp', 'にせもの');
    await page.type('#news-en', 'forged');
    const [r] = await Promise.all([page.waitForNavigation(), page.click('#publish-news')]);
    assert.equal(r.status(), 403);
    assert.match(await page.content(), /CSRF/);
    assert.deepEqual(JSON.parse(await deviceNews()), [{ DiscriptJP: jp, DiscriptEN: en, LinkURL: link }]);
  });

  await step('log out', async () => {
    await page.goto(urls.admin, { waitUntil: 'load' });
    await Promise.all([page.waitForNavigation(), page.click('#logout')]);
    assert.match(page.url(), /\/login$/);
    await page.goto(urls.admin, { waitUntil: 'load' });
    assert.match(page.url(), /\/login$/);
    await page.screenshot({ path: join(shots, 'admin-login.png') });
  });
} finally {
  await browser.close();
  server.kill('SIGTERM');
  await new Promise((r) => server.once('exit', r));
  rmSync(work, { recursive: true, force: true });
}
console.log(`${passed} passed, ${failed} failed`);
process.exit(failed ? 1 : 0);
