// The web build as a phone runs it: Debian's chromium with its CPU slowed down (CDP
// Emulation.setCPUThrottlingRate), a phone-shaped page (390x844 CSS pixels at 3x, touch), a fresh
// profile each run (a first launch: no HTTP cache, no service worker, no compiled code kept).
// - first frame: navigation -> the end of the animation frame that drew the game's first frame,
//   beside a floor page that fetches the same files (script, wasm, data) and draws one WebGL frame
//   (and, for reference, one that also compiles the wasm);
// - frame work: the main thread's work in each animation frame (the callbacks' time, as the page's
//   clock sees it) along the whole autoplay road (?autoplay=all&seed=3: the loading screen, its
//   start button, the fade to the title, the how-to screen and back, a game of each mode and its
//   result), which the page plays one drawn game frame per animation frame;
// - memory at the end: the wasm memory, the JS heap (CDP Performance.getMetrics), and the peak
//   resident memory of the page's renderer process and of the GPU process (VmHWM).
// node web.mjs SITE [RUNS] [THROTTLE] (bench/run --only web copies it beside tests/web's harness
// and runs it); prints one JSON object.
import { mkdtempSync, readdirSync, readFileSync, rmSync, symlinkSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { launch, openPage, readPage, serve } from './harness.mjs';

const [siteArg, runsArg, rateArg] = process.argv.slice(2);
const siteDir = resolve(siteArg);
const runs = Number(runsArg || 3);
const rate = Number(rateArg || 4);
const viewport = { width: 390, height: 844, deviceScaleFactor: 3, hasTouch: true, isMobile: true };
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// The site's files with two floor pages beside them, in a folder of links.
const index = readFileSync(join(siteDir, 'index.html'), 'utf8');
const script = /s\.src = '([^']+)'/.exec(index)[1];
const wasm = /'mojimekuri\.wasm': '([^']+)'/.exec(index)[1];
const data = /'mojimekuri\.data': '([^']+)'/.exec(index)[1];
const dir = mkdtempSync(join(tmpdir(), 'mojimekuri-web-bench-'));
for (const name of readdirSync(siteDir)) if (name !== 'obj' && name !== 'tests') symlinkSync(join(siteDir, name), join(dir, name));
const floorPage = (compile) => `<!doctype html><html><head><meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<style>html, body { margin: 0; height: 100%; } canvas { display: block; width: 100%; height: 100%; }</style></head>
<body><canvas id="c"></canvas><script>
  Promise.all(${JSON.stringify([script, wasm, data])}.map(function (u) { return fetch(u).then(function (r) { return r.arrayBuffer(); }); }))
    .then(function (files) { return ${compile ? 'WebAssembly.compile(files[1])' : 'null'}; })
    .then(function () {
      requestAnimationFrame(function () {
        var c = document.getElementById('c');
        c.width = innerWidth * devicePixelRatio;
        c.height = innerHeight * devicePixelRatio;
        var gl = c.getContext('webgl2') || c.getContext('webgl');
        gl.clearColor(0.99, 0.96, 0.89, 1);
        gl.clear(gl.COLOR_BUFFER_BIT);
        gl.finish();
        window.floorFrameMs = performance.now();
      });
    });
</script></body></html>`;
writeFileSync(join(dir, 'floor.html'), floorPage(false));
writeFileSync(join(dir, 'floor-compile.html'), floorPage(true));

// Runs before the page's own scripts: times each animation frame's callbacks, and notes the end
// of the game's first frame (the page's Module.onGameFrame, called at the end of every frame).
const watch = `(() => {
  const w = { work: [], at: [], firstFrameMs: null, startMs: null, frames: 0 };
  window.mojiBench = w;
  const raf = window.requestAnimationFrame.bind(window);
  window.requestAnimationFrame = (cb) => raf((t) => {
    const s = performance.now();
    try { return cb(t); } finally { w.work.push(performance.now() - s); w.at.push(s); }
  });
  let m;
  Object.defineProperty(window, 'Module', { configurable: true, get: () => m, set: (v) => {
    m = v;
    if (!v || v.mojiWatched) return;
    v.mojiWatched = true;
    const inner = v.onGameFrame;
    v.onGameFrame = function () {
      if (w.firstFrameMs === null) w.firstFrameMs = performance.now();
      w.frames++;
      if (inner) return inner.apply(this, arguments);
    };
    const told = v.onGameEvent;
    v.onGameEvent = function (what) {
      if (what === 'start-button' && w.startMs === null) w.startMs = performance.now();
      if (told) return told.apply(this, arguments);
    };
  } });
})()`;

async function phonePage(browser, origin) {
  const opened = await openPage(browser, origin, { echo: process.env.MOJI_WEB_ECHO === '1' });
  const { page } = opened;
  await page.setViewport(viewport);
  const cdp = await page.createCDPSession();
  await cdp.send('Emulation.setCPUThrottlingRate', { rate });
  await cdp.send('Performance.enable');
  return { ...opened, cdp };
}

async function until(page, expression, what, ms = 120000) {
  const end = Date.now() + ms;
  for (;;) {
    const v = await readPage(page, expression).catch(() => null);
    if (v) return v;
    if (Date.now() > end) throw new Error(`no ${what} within ${ms / 1000} s`);
    await sleep(50);
  }
}

// Peak resident memory (VmHWM, MiB) of the browser's processes of one type.
async function peakMemory(browser, type) {
  const s = await browser.target().createCDPSession();
  const { processInfo } = await s.send('SystemInfo.getProcessInfo');
  await s.detach();
  let peak = 0;
  for (const p of processInfo.filter((x) => x.type === type)) {
    try {
      const kib = Number(/VmHWM:\s+(\d+)/.exec(readFileSync(`/proc/${p.id}/status`, 'utf8'))[1]);
      peak = Math.max(peak, kib / 1024);
    } catch { /* gone */ }
  }
  return Number(peak.toFixed(1));
}

async function floorRun(site, page) {
  const { browser, close } = await launch(viewport);
  try {
    const p = await phonePage(browser, site.origin);
    p.page.goto(`${site.origin}/${page}`).catch(() => {});
    return await until(p.page, 'window.floorFrameMs', 'floor frame');
  } finally {
    await close();
  }
}

const state = (page) => readPage(page, 'JSON.parse(Module.UTF8ToString(Module._moji_state()))');
async function gameRun(site) {
  const { browser, close } = await launch(viewport);
  try {
    const { page, cdp, lines, waitForLine } = await phonePage(browser, site.origin);
    await cdp.send('Page.enable');
    await cdp.send('Page.addScriptToEvaluateOnNewDocument', { source: watch });
    page.goto(`${site.origin}/?autoplay=all&seed=3`).catch(() => {});
    const firstFrameMs = await until(page, 'window.mojiBench && window.mojiBench.firstFrameMs', 'first game frame');
    const done = await waitForLine((l) => l.startsWith('autoplay: done'), 900000);
    if (done !== 'autoplay: done 0') throw new Error(`${done}; ${lines.filter((l) => l.includes('[error]')).slice(-5).join('; ')}`);
    const games = lines.filter((l) => l.startsWith('{"mode"')).length;
    const w = await readPage(page, '({ work: window.mojiBench.work, at: window.mojiBench.at, frames: window.mojiBench.frames, startMs: window.mojiBench.startMs })');
    const heap = Object.fromEntries((await cdp.send('Performance.getMetrics')).metrics.map((m) => [m.name, m.value]));
    const wasmBytes = await readPage(page, 'Module.HEAPU8.length');
    const errors = lines.filter((l) => l.includes('[error]') && !l.includes('House') && !l.includes('http') && !l.includes('HTTP') && !l.includes('house web service'));
    return {
      firstFrameMs, startMs: w.startMs, work: w.work, at: w.at, frames: w.frames, games,
      wasmMiB: wasmBytes / 1048576, jsHeapUsedMiB: heap.JSHeapUsedSize / 1048576, jsHeapTotalMiB: heap.JSHeapTotalSize / 1048576,
      rendererPeakMiB: await peakMemory(browser, 'renderer'), gpuPeakMiB: await peakMemory(browser, 'GPU'),
      errors,
    };
  } finally {
    await close();
  }
}

const median = (xs) => {
  const s = xs.filter((x) => x !== null && Number.isFinite(x)).sort((a, b) => a - b);
  if (!s.length) return null;
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};
const quantile = (xs, q) => {
  const s = [...xs].sort((a, b) => a - b);
  return s[Math.min(s.length - 1, Math.round(q * (s.length - 1)))];
};
const r1 = (x) => (x === null ? null : Number(x.toFixed(1)));
const r3 = (x) => (x === null ? null : Number(x.toFixed(3)));

const site = await serve(dir);
try {
  const floor = [], floorCompile = [], games = [];
  for (let i = 0; i < runs; i++) {
    floor.push(await floorRun(site, 'floor.html'));
    floorCompile.push(await floorRun(site, 'floor-compile.html'));
    const g = await gameRun(site);
    games.push(g);
    console.error(`web: run ${i + 1}: first frame ${g.firstFrameMs.toFixed(0)} ms (floor ${floor[i].toFixed(0)} ms, with compile ${floorCompile[i].toFixed(0)} ms), ${g.work.length} animation frames`);
  }
  const ratios = games.map((g, i) => g.firstFrameMs / floor[i]);
  // Frame work: every animation frame after the first game frame, over all runs; the first game
  // frame on its own.
  const work = [], first = [];
  for (const g of games) {
    const k = g.at.findIndex((t, i) => t + g.work[i] >= g.firstFrameMs - 0.001);
    if (k >= 0) first.push(g.work[k]);
    work.push(...g.work.slice(k + 1));
  }
  const over16 = work.filter((ms) => ms > 16).length;
  const p99 = r3(quantile(work, 0.99)), max = r3(Math.max(...work));
  console.log(JSON.stringify({
    what: `Debian chromium, CPU throttled ${rate}x, ${viewport.width}x${viewport.height} CSS pixels at ${viewport.deviceScaleFactor}x with touch, fresh profile each run, site on loopback; median of ${runs} runs`,
    first_frame_ms: {
      what: 'navigation -> end of the animation frame that drew the first game frame; floor: a page that fetches the same script, wasm and data and draws one WebGL frame (floor_with_compile: and compiles the wasm first)',
      game: r1(median(games.map((g) => g.firstFrameMs))), floor: r1(median(floor)), floor_with_compile: r1(median(floorCompile)),
      ratio: r3(median(ratios)), runs: games.map((g) => r1(g.firstFrameMs)), floor_runs: floor.map(r1), goal_ratio: 1.5,
    },
    start_button_ms: r1(median(games.map((g) => g.startMs))),
    frame_work_ms: {
      what: 'main-thread time in each animation frame\'s callbacks after the first game frame, along the whole autoplay road played one drawn game frame per animation frame (loading screen, start, title, how-to and back, a game of each mode and its result), all runs together',
      frames: work.length, game_frames: games.map((g) => g.frames), games_played: games.map((g) => g.games), median: r3(quantile(work, 0.5)), p99, max, over_16ms: over16,
      first_frame: r1(median(first)), goal: { max: 16 },
    },
    memory_mib: {
      wasm: r1(median(games.map((g) => g.wasmMiB))),
      js_heap_used: r1(median(games.map((g) => g.jsHeapUsedMiB))), js_heap_total: r1(median(games.map((g) => g.jsHeapTotalMiB))),
      renderer_peak_rss: r1(median(games.map((g) => g.rendererPeakMiB))), gpu_process_peak_rss: r1(median(games.map((g) => g.gpuPeakMiB))),
    },
    errors: [...new Set(games.flatMap((g) => g.errors))].slice(0, 5),
    goals_met: { first_frame: median(ratios) <= 1.5, frame_work_max: max <= 16 },
  }, null, 1));
} finally {
  await site.close();
  rmSync(dir, { recursive: true, force: true });
}
// The console reader's time-outs of the lines waited for still run; the figures are out.
process.exit(0);
