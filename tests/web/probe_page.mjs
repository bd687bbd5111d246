// The web toolchain probe in Debian's chromium: the page loads from 127.0.0.1 only, the program
// reports that the picture, the Japanese text, the Ogg clip, SQLite and the coroutines all worked,
// its database on the browser's persistent storage survives a reload, the sound starts on a tap,
// and the screenshot shows the leaf picture and the line of text where the program draws them.
// usage: node probe_page.mjs SITE_DIR SCREENSHOT_FILE
import { writeFileSync } from 'node:fs';
import assert from 'node:assert/strict';
import { serve, launch, openPage, screenshotPixels, countPixels, stepper } from './harness.mjs';

const [site, shot] = process.argv.slice(2);
if (!site || !shot) {
  console.error('usage: node probe_page.mjs SITE_DIR SCREENSHOT_FILE');
  process.exit(2);
}

const server = await serve(site);
const chromium = await launch({ width: 540, height: 960 });
const { step, finish } = stepper();
let report = null;
let pixels = null;

try {
  const { page, foreign, lines, waitForLine } = await openPage(chromium.browser, server.origin);

  await step('the probe page loads and reports ready', async () => {
    await page.goto(server.origin + '/', { waitUntil: 'load' });
    const line = await waitForLine((l) => l.startsWith('probe: ready '));
    report = JSON.parse(line.slice('probe: ready '.length));
  });

  await step('every part of the toolchain worked', async () => {
    assert.ok(report, 'no report');
    assert.equal(report.problems, '');
    assert.deepEqual(report.picture, [384, 384]);
    assert.ok(report.plate[0] > 0 && report.plate[1] > 0, 'plate picture');
    assert.ok(report.text[0] > 300 && report.text[1] > 20, `text size ${report.text}`);
    assert.ok(report.clip_seconds > 0.1, `clip length ${report.clip_seconds}`);
    // SDL2_mixer resamples to the device rate; the length stays within a frame of audio or two
    assert.ok(Math.abs(report.decoded_seconds - report.clip_seconds) < 0.05,
      `decoded ${report.decoded_seconds} s, the file says ${report.clip_seconds} s`);
    assert.match(report.sqlite, /^3\.\d+\.\d+ 41250$/);
    assert.equal(report.sequence_steps, 4);
  });

  await step('the browser runs WebAssembly tail calls (the coroutines are built with them)', async () => {
    // (module (func (return_call 0)))
    const ok = await page.evaluate(() => WebAssembly.validate(new Uint8Array([
      0x00, 0x61, 0x73, 0x6d, 0x01, 0x00, 0x00, 0x00, 0x01, 0x04, 0x01, 0x60, 0x00, 0x00,
      0x03, 0x02, 0x01, 0x00, 0x0a, 0x06, 0x01, 0x04, 0x00, 0x12, 0x00, 0x0b])));
    assert.equal(ok, true);
  });

  await step('the sound starts on the first tap, as browsers require', async () => {
    const state = () => page.evaluate(() => (Module.SDL2 && Module.SDL2.audioContext ? Module.SDL2.audioContext.state : 'none'));
    assert.equal(await state(), 'suspended');
    await page.mouse.click(270, 480);
    await page.waitForFunction(() => Module.SDL2.audioContext.state === 'running', { timeout: 10000 });
  });

  await step('the renderer is WebGL', async () => {
    assert.ok(lines.includes('probe: renderer opengles2'), lines.filter((l) => l.includes('renderer')).join());
  });

  await step('a SQLite file on the persistent storage keeps its rows across a reload', async () => {
    assert.equal(report.visits, 1);
    lines.length = 0;
    await page.reload({ waitUntil: 'load' });
    const line = await waitForLine((l) => l.startsWith('probe: ready '));
    const again = JSON.parse(line.slice('probe: ready '.length));
    assert.equal(again.problems, '');
    assert.equal(again.visits, 2);
  });

  await step('the screenshot shows the leaf and the text', async () => {
    const png = await page.screenshot({ type: 'png' });
    writeFileSync(shot, png);
    pixels = await screenshotPixels(page, png);
    assert.equal(pixels.width, 540);
    const green = (r, g, b) => g > r + 40 && g > b + 40;
    const ink = (r, g, b) => r < 150 && g < 130 && b < 110;
    const paper = (r, g, b) => Math.abs(r - 0xfd) < 4 && Math.abs(g - 0xf6) < 4 && Math.abs(b - 0xe3) < 4;
    // the leaf: drawn at 320x320 from (110, 260)
    const leaf = countPixels(pixels, [110, 260, 430, 580], green);
    assert.ok(leaf > 320 * 320 * 0.3, `green pixels in the leaf's box: ${leaf}`);
    // the text: a line of about 32 px from y 680, dark brown on the page colour
    const text = countPixels(pixels, [0, 680, 540, 730], ink);
    assert.ok(text > 1500, `ink pixels in the text's band: ${text}`);
    // between them nothing but the page colour
    const gap = countPixels(pixels, [0, 600, 540, 660], (r, g, b) => !paper(r, g, b));
    assert.equal(gap, 0, 'pixels other than the page colour between picture and text');
  });

  await step('nothing was requested from another host, and every file asked for is there', async () => {
    assert.deepEqual(foreign, []);
    assert.deepEqual(server.missing, []);
    for (const f of ['/', '/probe.js', '/probe.wasm', '/probe.data']) {
      assert.ok(server.requests.includes(f === '/' ? '/index.html' : f), `${f} was not loaded`);
    }
  });
} finally {
  await chromium.close();
  await server.close();
}
process.exit(finish());
