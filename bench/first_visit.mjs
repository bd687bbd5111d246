// A first visit of the web build over a slow link, with its service worker and without it (the
// server answers 404 for sw.js, so the page registers none): the bytes the server sent, the
// requests for each file, the time from the navigation to the start button and the loading
// bar's figure 5 s in. Each run is a fresh browser profile (an empty HTTP cache, no worker) in
// Debian's chromium. The link is made slow two ways, each measured:
// - devtools: Network.emulateNetworkConditions on the page and on its worker; each of them gets
//   the whole rate, so a worker's downloads do not slow the page's;
// - shared: one link for the whole browser, a proxy in front of the server that sends at most the
//   rate in all (its connections take turns), as a phone's link is shared.
// A run ends once everything the first visit fetches has arrived: the worker active (its store
// full) or, without it, the full kana face landed.
//
// node first_visit.mjs SITE [RUNS] [BYTES_PER_SECOND] (bench/run --only first_visit copies it
// beside tests/web's harness and runs it); prints one JSON object.
import net from 'node:net';
import { launch, readPage, serve } from './harness.mjs';

const [siteDir, runsArg, rateArg] = process.argv.slice(2);
const runs = Number(runsArg || 3);
const rate = Number(rateArg || 1000000);
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const conditions = { offline: false, latency: 20, downloadThroughput: rate, uploadThroughput: rate };

async function throttle(session) {
  await session.send('Network.enable');
  await session.send('Network.emulateNetworkConditions', conditions);
}

// A proxy on loopback in front of `port` whose answers share `rate` bytes a second: every 10 ms
// it sends a hundredth of the rate, a slice from each connection with bytes waiting in turn, and
// holds a connection's upstream while much of it waits.
async function sharedLink(port) {
  const waiting = []; // [{ socket, chunks, bytes, upstream }]
  const tick = setInterval(() => {
    let budget = rate / 100;
    while (budget > 0 && waiting.some((w) => w.bytes > 0)) {
      const active = waiting.filter((w) => w.bytes > 0);
      const share = Math.max(1, Math.floor(budget / active.length));
      for (const w of active) {
        let n = Math.min(share, w.bytes, budget);
        budget -= n;
        w.bytes -= n;
        while (n > 0) {
          const c = w.chunks[0];
          const part = c.length <= n ? w.chunks.shift() : c.subarray(0, n);
          if (c.length > n) w.chunks[0] = c.subarray(n);
          n -= part.length;
          w.socket.write(part);
        }
        if (w.bytes < 65536) w.upstream.resume();
        if (budget <= 0) break;
      }
    }
  }, 10);
  const server = net.createServer((socket) => {
    const upstream = net.connect(port, '127.0.0.1');
    const w = { socket, chunks: [], bytes: 0, upstream };
    waiting.push(w);
    socket.pipe(upstream);
    upstream.on('data', (c) => {
      w.chunks.push(c);
      w.bytes += c.length;
      if (w.bytes >= 65536) upstream.pause();
    });
    const drop = () => {
      const i = waiting.indexOf(w);
      if (i >= 0) waiting.splice(i, 1);
      socket.destroy();
      upstream.destroy();
    };
    upstream.on('end', () => {
      const wait = setInterval(() => { if (w.bytes === 0) { clearInterval(wait); socket.end(); } }, 10);
    });
    upstream.on('error', drop);
    socket.on('error', drop);
    socket.on('close', drop);
  });
  await new Promise((ok) => server.listen(0, '127.0.0.1', ok));
  return {
    origin: `http://127.0.0.1:${server.address().port}`,
    close: () => { clearInterval(tick); server.close(); for (const w of [...waiting]) { w.socket.destroy(); w.upstream.destroy(); } },
  };
}

async function visit(withWorker, link) {
  const site = await serve(siteDir, 0, { refuse: withWorker ? [] : ['/sw.js'] });
  const proxy = link === 'shared' ? await sharedLink(Number(new URL(site.origin).port)) : null;
  const origin = proxy ? proxy.origin : site.origin;
  const { browser, close } = await launch({ width: 390, height: 844 });
  const throttled = [];
  // The worker starts when the page registers it; its session is throttled as it appears.
  if (!proxy) {
    browser.on('targetcreated', async (t) => {
      if (t.type() !== 'service_worker') return;
      try {
        const s = await t.createCDPSession();
        await throttle(s);
        throttled.push(t.url());
      } catch { /* the worker went away */ }
    });
  }
  try {
    const page = await browser.newPage();
    await page.setViewport({ width: 390, height: 844, deviceScaleFactor: 3, hasTouch: true, isMobile: true });
    if (!proxy) await throttle(await page.createCDPSession());
    const t0 = Date.now();
    page.goto(origin + '/').catch(() => {});
    let startMs = null, percentAt5s = null;
    while (Date.now() - t0 < 180000) {
      const s = await readPage(page, `(() => {
        let start = false;
        try { start = !!JSON.parse(Module.UTF8ToString(Module._moji_state())).start; } catch (e) { /* loading */ }
        const p = document.getElementById('percent');
        return { start, percent: p ? p.textContent : '' };
      })()`).catch(() => ({ start: false, percent: '' }));
      if (percentAt5s === null && Date.now() - t0 >= 5000) percentAt5s = s.percent;
      if (s.start) { startMs = Date.now() - t0; break; }
      await sleep(50);
    }
    if (startMs === null) throw new Error('no start button within 180 s');
    // Then until the first visit's downloads are all in.
    const end = Date.now() + 180000;
    for (;;) {
      const done = withWorker
        ? (await readPage(page, `navigator.serviceWorker.getRegistration()
            .then((r) => !!(r && r.active && r.active.state === 'activated'))`).catch(() => false))
        : site.sent.some((a) => a.path.startsWith('/fonts/full/') && a.status === 200 && a.bytes > 0) &&
          (await readPage(page, `performance.getEntriesByType('resource').some((e) => e.name.includes('/fonts/full/') && e.responseEnd > 0)`));
      if (done) break;
      if (Date.now() > end) throw new Error('the first visit did not finish within 180 s');
      await sleep(100);
    }
    await sleep(1000); // anything still under way
    const requests = {}, bodies = {};
    let bytes = 0;
    for (const a of site.sent) {
      requests[a.path] = (requests[a.path] || 0) + 1;
      if (a.status === 200) bodies[a.path] = (bodies[a.path] || 0) + 1;
      bytes += a.bytes;
    }
    const firstScreen = site.sent.filter((a) => !a.path.startsWith('/fonts/full/') && a.path !== '/sw.js')
      .reduce((n, a) => n + a.bytes, 0);
    return { startMs, percentAt5s, bytes, firstScreen, requests, bodies, workerThrottled: proxy !== null || throttled.length > 0 };
  } finally {
    await close();
    if (proxy) proxy.close();
    await site.close();
  }
}

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};
async function measure(link) {
  const result = {};
  for (const [name, withWorker] of [['with_worker', true], ['without_worker', false]]) {
    const all = [];
    for (let i = 0; i < runs; i++) {
      const r = await visit(withWorker, link);
      console.error(`first_visit: ${link} link, ${name} run ${i + 1}: start button ${r.startMs} ms, ${r.bytes} bytes sent`);
      all.push(r);
    }
    const last = all[all.length - 1];
    result[name] = {
      start_button_ms: median(all.map((r) => r.startMs)),
      start_button_ms_runs: all.map((r) => r.startMs),
      bytes_sent: median(all.map((r) => r.bytes)),
      first_screen_bytes_sent: median(all.map((r) => r.firstScreen)),
      loading_bar_at_5s: all.map((r) => r.percentAt5s),
      requests_per_file: last.requests,
      bodies_per_file: last.bodies,
      each_file_sent_once: all.every((r) => Object.values(r.bodies).every((n) => n === 1)),
      ...(withWorker ? { worker_throttled: all.every((r) => r.workerThrottled) } : {}),
    };
  }
  const w = result.with_worker, wo = result.without_worker;
  return {
    ...result,
    bytes_ratio: ratio(w.bytes_sent, wo.bytes_sent),
    start_button_ratio: ratio(w.start_button_ms, wo.start_button_ms),
  };
}
const ratio = (a, b) => Number((a / b).toFixed(3));
const devtools = await measure('devtools');
const shared = await measure('shared');
console.log(JSON.stringify({
  what: `first visit, fresh profile, 390x844 at 3x, ${rate} bytes/s; devtools: Network.emulateNetworkConditions (${rate} bytes/s down and up, 20 ms latency) on the page and on its worker, each; shared: one ${rate} bytes/s link for the whole browser (a pacing proxy); bytes: response bodies the server sent; median of ${runs} runs`,
  devtools,
  shared,
  goal: { bytes_ratio: 1.1, each_file_sent_once: true },
  goals_met: {
    bytes_ratio: devtools.bytes_ratio <= 1.1 && shared.bytes_ratio <= 1.1,
    each_file_sent_once: devtools.with_worker.each_file_sent_once && shared.with_worker.each_file_sent_once,
  },
}, null, 1));
