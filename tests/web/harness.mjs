// What the browser tests of the WebAssembly build share: a static server for the built site on
// 127.0.0.1, Debian's chromium driven through puppeteer-core with software WebGL, a guard that
// fails any request to another host, and a reader of the page's console lines.
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import puppeteer from 'puppeteer-core';

export { serve } from './site.mjs';

// Headless chromium with WebGL on SwiftShader, the CPU implementation: there is no GPU here.
// Background services that would call home are off, so every request the browser makes is the
// page's own.
export async function launch({ width = 540, height = 960 } = {}) {
  const profile = mkdtempSync(join(tmpdir(), 'mojimekuri-web-'));
  const args = [
    '--headless=new', '--use-angle=swiftshader', '--enable-unsafe-swiftshader', '--ignore-gpu-blocklist',
    '--disable-background-networking', '--disable-component-update', '--disable-sync',
    '--disable-default-apps', '--disable-extensions', '--no-first-run', '--no-default-browser-check',
    '--metrics-recording-only', '--disable-domain-reliability', '--disable-breakpad',
    `--user-data-dir=${profile}`, `--window-size=${width},${height}`,
  ];
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  const browser = await puppeteer.launch({
    executablePath: process.env.MOJI_CHROMIUM || '/usr/bin/chromium',
    headless: false, // the flag above picks the mode
    ignoreDefaultArgs: true,
    args,
    defaultViewport: { width, height, deviceScaleFactor: 1 },
  });
  return {
    browser,
    close: async () => {
      await browser.close();
      rmSync(profile, { recursive: true, force: true });
    },
  };
}

// Opens a page whose every request outside `origin` (and the `allow` origins) is refused and
// recorded in `foreign`, and
// whose console lines are kept in `lines` (and echoed when `echo` is set). `answer(request)` may
// answer a request itself (puppeteer's respond() fields: status, headers, body), as a service on
// another host would: the page's own code sends it as always.
export async function openPage(browser, origin, { echo = true, allow = [], answer = null } = {}) {
  const page = await browser.newPage();
  const foreign = [];
  const lines = [];
  const waiters = [];
  await page.setRequestInterception(true);
  page.on('request', (req) => {
    const url = req.url();
    const answered = answer && answer(req);
    if (answered) {
      req.respond(answered);
    } else if (url.startsWith(origin + '/') || url.startsWith('data:') || url.startsWith('blob:') ||
        allow.some((o) => url.startsWith(o + '/'))) {
      req.continue();
    } else {
      foreign.push(url);
      req.abort('blockedbyclient');
    }
  });
  const take = (text) => {
    lines.push(text);
    if (echo) console.log(`  page: ${text}`);
    for (const w of [...waiters]) {
      if (w.match(text)) {
        waiters.splice(waiters.indexOf(w), 1);
        w.resolve(text);
      }
    }
  };
  page.on('console', (msg) => take(msg.text()));
  page.on('pageerror', (e) => take(`page error: ${e.message}`));
  // The first line that `match` accepts, including one already seen; rejects after `ms` so that
  // a page that never gets there fails instead of hanging the run.
  const waitForLine = (match, ms = 90000) => {
    const seen = lines.find((l) => match(l));
    if (seen !== undefined) return Promise.resolve(seen);
    return new Promise((ok, fail) => {
      const w = { match, resolve: ok };
      waiters.push(w);
      setTimeout(() => {
        const i = waiters.indexOf(w);
        if (i >= 0) {
          waiters.splice(i, 1);
          fail(new Error(`no console line matched within ${ms / 1000} s; last lines:\n${lines.slice(-10).join('\n')}`));
        }
      }, ms);
    });
  };
  return { page, foreign, lines, waitForLine };
}

// Evaluates `expression` in the page as a script of its own would, and returns its value.
// page.evaluate() runs with a user gesture, which would let the page start its sound without a
// tap; tests that watch for that tap read the page through this instead.
export async function readPage(page, expression) {
  if (!page.mojiSession) page.mojiSession = await page.createCDPSession();
  const r = await page.mojiSession.send('Runtime.evaluate', { expression, returnByValue: true, awaitPromise: true });
  if (r.exceptionDetails) throw new Error(r.exceptionDetails.exception?.description || r.exceptionDetails.text);
  return r.result.value;
}

// A finger on the page, through the DevTools protocol as a touch screen sends it
// (Input.dispatchTouchEvent): nothing in these calls carries a user gesture of its own, so what
// the page may do only after one (start its sound, open a tab) follows from the touch alone.
// Points are in CSS pixels of the page.
async function touchEvent(page, type, points) {
  if (!page.mojiSession) page.mojiSession = await page.createCDPSession();
  await page.mojiSession.send('Input.dispatchTouchEvent', {
    type,
    touchPoints: points.map(([x, y]) => ({ x, y, radiusX: 4, radiusY: 4, force: 1, id: 0 })),
  });
}

// A tap: the finger goes down and comes up at one place, `holdMs` apart.
export async function touchTap(page, x, y, holdMs = 60) {
  await touchEvent(page, 'touchStart', [[x, y]]);
  await new Promise((r) => setTimeout(r, holdMs));
  await touchEvent(page, 'touchEnd', []);
}

// A drag: down at `from`, moved in `steps` even steps `stepMs` apart, up at `to`.
export async function touchDrag(page, from, to, { steps = 8, stepMs = 30 } = {}) {
  await touchEvent(page, 'touchStart', [from]);
  for (let i = 1; i <= steps; i++) {
    await new Promise((r) => setTimeout(r, stepMs));
    const k = i / steps;
    await touchEvent(page, 'touchMove', [[from[0] + (to[0] - from[0]) * k, from[1] + (to[1] - from[1]) * k]]);
  }
  await touchEvent(page, 'touchEnd', []);
}

// The RGBA pixels of a PNG screenshot, decoded by the browser itself on a 2D canvas (a WebGL
// canvas reads back black, so tests look at screenshots instead).
export async function screenshotPixels(page, png) {
  const b64 = Buffer.from(png).toString('base64');
  const out = await page.evaluate(async (data) => {
    const img = new Image();
    img.src = 'data:image/png;base64,' + data;
    await img.decode();
    const c = document.createElement('canvas');
    c.width = img.width;
    c.height = img.height;
    const g = c.getContext('2d');
    g.drawImage(img, 0, 0);
    const bytes = g.getImageData(0, 0, c.width, c.height).data;
    let raw = '';
    for (let i = 0; i < bytes.length; i += 0x8000) raw += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    return { width: c.width, height: c.height, rgba: btoa(raw) };
  }, b64);
  return { width: out.width, height: out.height, data: Buffer.from(out.rgba, 'base64') };
}

// Counts the pixels inside [x0, x1) x [y0, y1) for which test(r, g, b) holds.
export function countPixels(pixels, [x0, y0, x1, y1], test) {
  let n = 0;
  for (let y = y0; y < y1; y++) {
    for (let x = x0; x < x1; x++) {
      const i = (y * pixels.width + x) * 4;
      if (test(pixels.data[i], pixels.data[i + 1], pixels.data[i + 2])) n++;
    }
  }
  return n;
}

// Runs named steps, prints "ok NAME" or "FAILED NAME: why" for each and a closing count line.
export function stepper() {
  let passed = 0;
  let failed = 0;
  return {
    async step(name, body) {
      // MOJI_WEB_ONLY=TEXT runs only the steps whose names hold TEXT (while working on one).
      const only = process.env.MOJI_WEB_ONLY;
      if (only && !name.includes(only)) return;
      try {
        await body();
        passed++;
        console.log(`ok ${name}`);
      } catch (e) {
        failed++;
        console.log(`FAILED ${name}: ${e.stack || e}`);
      }
    },
    finish() {
      console.log(`${passed} passed, ${failed} failed`);
      return failed === 0 ? 0 : 1;
    },
  };
}
