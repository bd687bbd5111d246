// The browser side of the web platform, included in the module's own scope (HEAPU8, FS,
// UTF8ToString are at hand). The C++ side calls these through small EM_JS stubs.
Module['moji'] = (function () {
  const http = new Map();  // request id -> its state
  let nextId = 1;

  // The persistent folder: IDBFS keeps the files in memory and copies them to IndexedDB on
  // FS.syncfs(false). Any change under it marks it dirty; after each frame a sync runs when it
  // is dirty (one at a time; a change during a sync makes another one follow).
  const persistent = '/data';
  let dirty = false, syncing = false, syncs = 0, lastSyncError = '', syncStarted = 0, lastSyncMs = 0;
  function watch(name) {
    const inner = FS[name];
    FS[name] = function () {
      const r = inner.apply(this, arguments);
      const a = arguments[0];
      const path = typeof a === 'string' ? a : (a && a.path) || '';
      if (path.indexOf(persistent + '/') === 0) dirty = true;
      return r;
    };
  }

  // A hidden page (another tab in front, the browser in the background) is a minimised window:
  // its sound stops at once, since no frame runs to pause it while hidden, and starts again when
  // the page shows if it was playing. The next frame learns that the page was hidden.
  let hiddenSinceFrame = false, soundWasOn = false;
  document.addEventListener('visibilitychange', function () {
    const ctx = Module['SDL2'] && Module['SDL2'].audioContext;
    if (document.hidden) {
      hiddenSinceFrame = true;
      Module['moji'].syncIfDirty();
      if (ctx && ctx.state === 'running') {
        soundWasOn = true;
        ctx.suspend();
      }
    } else if (ctx && soundWasOn) {
      soundWasOn = false;
      ctx.resume();
    }
  });
  // The browser lets the audio context start only from a user activation, and `touchstart` or
  // `mousedown` is none (`touchend`, `pointerup`, `click` and `keydown` are): every such event
  // tries again while the context is not running, so a refused try (or one refused after the
  // page came back from hidden) is followed by the next tap.
  const activate = function () {
    const ctx = Module['SDL2'] && Module['SDL2'].audioContext;
    if (ctx && ctx.state !== 'running' && !document.hidden) ctx.resume().catch(function () {});
  };
  for (const type of ['pointerup', 'touchend', 'click', 'keydown']) {
    document.addEventListener(type, activate, { capture: true, passive: true });
  }

  return {
    // Whether the page was hidden since the last call.
    takeHidden() {
      const h = hiddenSinceFrame || document.hidden;
      hiddenSinceFrame = false;
      return h ? 1 : 0;
    },

    // HTTP through fetch: no cookies or credentials, no referrer, redirects followed; the
    // time-out aborts the whole request; the body is counted as it arrives and the request
    // aborted once it exceeds maxBytes.
    httpStart(method, url, body, timeoutMs, maxBytes) {
      const id = nextId++;
      const t = { done: false, status: 0, body: null, error: '', tooLarge: false, timedOut: false, cancelled: false };
      const ctl = new AbortController();
      t.ctl = ctl;
      http.set(id, t);
      const timer = setTimeout(function () { t.timedOut = true; ctl.abort(); }, timeoutMs);
      const init = { method: method, signal: ctl.signal, credentials: 'omit', redirect: 'follow',
                     cache: 'no-store', referrerPolicy: 'no-referrer' };
      if (method === 'POST') {
        init.headers = { 'Content-Type': 'application/x-www-form-urlencoded' };
        init.body = body;
      }
      (async function () {
        try {
          const r = await fetch(url, init);
          t.status = r.status;
          const announced = Number(r.headers.get('Content-Length') || 0);
          if (announced > maxBytes) { t.tooLarge = true; ctl.abort(); return; }
          const parts = [];
          let n = 0;
          if (r.body) {
            const reader = r.body.getReader();
            for (;;) {
              const step = await reader.read();
              if (step.done) break;
              n += step.value.length;
              if (n > maxBytes) { t.tooLarge = true; ctl.abort(); return; }
              parts.push(step.value);
            }
          }
          const all = new Uint8Array(n);
          let at = 0;
          for (const p of parts) { all.set(p, at); at += p.length; }
          t.body = all;
        } catch (e) {
          if (t.tooLarge) return;
          t.error = t.cancelled ? 'cancelled'
                  : t.timedOut ? 'timed out after ' + Math.round(timeoutMs / 1000) + ' s'
                  : String((e && e.message) || e || 'failed');
        } finally {
          clearTimeout(timer);
          t.done = true;
        }
      })();
      return id;
    },
    // 0: running; 1: done (status and body there, maybe tooLarge); 2: failed.
    httpState(id) {
      const t = http.get(id);
      if (!t) return 2;
      if (!t.done) return 0;
      return t.error ? 2 : 1;
    },
    http(id) { return http.get(id); },
    httpDrop(id) {
      const t = http.get(id);
      if (t && !t.done) { t.cancelled = true; t.ctl.abort(); }
      http.delete(id);
    },

    // A new tab that cannot reach back into this page.
    openUrl(url) {
      window.open(url, '_blank', 'noopener,noreferrer');
      return 1;
    },

    // The Web Share API with the picture as a file where the browser can share files; otherwise
    // the picture is downloaded and the text copied.
    share(text, link, imagePath) {
      let file = null;
      if (imagePath) {
        try {
          const bytes = FS.readFile(imagePath);
          file = new File([bytes], imagePath.split('/').pop() || 'mojimekuri.png', { type: 'image/png' });
        } catch (e) { file = null; }
      }
      const data = { text: text };
      if (link) data.url = link;
      if (file) data.files = [file];
      if (navigator.share && (!navigator.canShare || navigator.canShare(data))) {
        navigator.share(data).catch(function (e) { console.log('Share: ' + e.name); });
        return 1;
      }
      if (file) {
        const a = document.createElement('a');
        a.href = URL.createObjectURL(file);
        a.download = file.name;
        document.body.appendChild(a);
        a.click();
        a.remove();
        setTimeout(function () { URL.revokeObjectURL(a.href); }, 10000);
      }
      const clip = link ? text + ' ' + link : text;
      if (navigator.clipboard && navigator.clipboard.writeText) {
        navigator.clipboard.writeText(clip).catch(function () {});
      }
      return 2;
    },

    // Mounts the persistent folder and reads what IndexedDB holds into it; then calls done().
    mountPersistent(done) {
      try { FS.mkdir(persistent); } catch (e) {}
      FS.mount(IDBFS, {}, persistent);
      for (const name of ['write', 'unlink', 'rename', 'truncate', 'ftruncate', 'mkdir', 'rmdir']) watch(name);
      FS.syncfs(true, function (err) {
        if (err) console.log('Storage: could not read the saved data: ' + err);
        // Out of IndexedDB's callback first: the game may hold the page for a while (the
        // autoplay road), and storage must be free to sync afterwards.
        setTimeout(done, 0);
      });
    },
    syncIfDirty() {
      if (!dirty || syncing) return;
      dirty = false;
      syncing = true;
      syncStarted = performance.now();
      FS.syncfs(false, function (err) {
        syncing = false;
        lastSyncMs = performance.now() - syncStarted;
        ++syncs;
        const failedBefore = lastSyncError !== '';
        lastSyncError = err ? String(err) : '';
        if (err) {
          // What it carried is still to be written: the next frame tries again (and the log
          // says so once, not every frame).
          dirty = true;
          if (!failedBefore) console.log('Storage: sync failed: ' + err);
          return;
        }
        // A change made while this one ran follows at once, not at the next frame: a hidden
        // page has no frames.
        if (dirty) Module['moji'].syncIfDirty();
      });
    },
    // The store's state and its files' sizes, for the page's tests.
    storage() {
      const files = {};
      try {
        for (const name of FS.readdir(persistent)) {
          if (name !== '.' && name !== '..') files[name] = FS.stat(persistent + '/' + name).size;
        }
      } catch (e) {}
      return { dirty: dirty, syncing: syncing, syncs: syncs, error: lastSyncError, lastSyncMs: lastSyncMs, files: files };
    },

    // A mouse event on the canvas at a place in CSS pixels from its corner, dispatched as the
    // browser dispatches a real one (the autoplay road taps so).
    pointer(kind, x, y) {
      const canvas = Module['canvas'];
      const r = canvas.getBoundingClientRect();
      const at = { bubbles: true, cancelable: true, view: window, button: 0, clientX: r.left + x, clientY: r.top + y };
      // SDL places a button event where the last motion left the mouse, so a motion comes first.
      at.buttons = kind === 2 ? 1 : kind === 1 ? 1 : 0;
      if (kind !== 1) canvas.dispatchEvent(new MouseEvent('mousemove', at));
      at.buttons = kind === 2 ? 0 : 1;
      canvas.dispatchEvent(new MouseEvent(kind === 0 ? 'mousedown' : kind === 1 ? 'mousemove' : 'mouseup', at));
    },
  };
})();
