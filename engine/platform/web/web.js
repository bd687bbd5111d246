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
  let merges = 0, lastMergeError = '';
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

  // Every tab of the page has its own copy of those files, and a sync writes whole files: the
  // last tab to sync would drop what another stored. So a sync first merges the store's copy in
  // IndexedDB into this tab's store (the game's own store does it: the lower best wins, keys
  // only the copy has are taken, this tab's other values stay), one tab at a time where the
  // browser has Web Locks; and after it a message tells the other tabs to merge the new copy
  // the same way, so that a tab's own unsynced lower best is never lost and its title shows
  // the other's.
  const channel = typeof BroadcastChannel === 'function' ? new BroadcastChannel('mojimekuri-store') : null;
  const scratch = '/tmp/moji-stored';
  function oneTabAtATime(body) {
    if (navigator.locks && navigator.locks.request) return navigator.locks.request('mojimekuri-store', body);
    return Promise.resolve().then(body);
  }
  function clearScratch() {
    try {
      for (const name of FS.readdir(scratch)) if (name !== '.' && name !== '..') FS.unlink(scratch + '/' + name);
    } catch (e) {}
  }
  // The store's file and its journal as IndexedDB holds them, written under the scratch folder;
  // resolves to the copy's path, or '' when IndexedDB holds no copy.
  function readStored(path) {
    return new Promise(function (ok, fail) {
      IDBFS.getDB(persistent, function (err, db) {
        if (err) return fail(err);
        const got = {};
        let tx;
        try {
          tx = db.transaction([IDBFS.DB_STORE_NAME], 'readonly');
          const files = tx.objectStore(IDBFS.DB_STORE_NAME);
          for (const side of ['', '-wal']) {
            const req = files.get(path + side);
            req.onsuccess = function () { got[side] = req.result; };
          }
        } catch (e) { return fail(e); }
        tx.onerror = function (e) { e.preventDefault(); fail(tx.error || 'the read failed'); };
        tx.onabort = function () { fail(tx.error || 'the read was aborted'); };
        tx.oncomplete = function () {
          try {
            clearScratch();
            if (!got[''] || !got[''].contents) return ok('');
            FS.mkdirTree(scratch);
            const copy = scratch + '/' + path.split('/').pop();
            FS.writeFile(copy, got[''].contents);
            if (got['-wal'] && got['-wal'].contents) FS.writeFile(copy + '-wal', got['-wal'].contents);
            ok(copy);
          } catch (e) { fail(e); }
        };
      });
    });
  }
  // Merges the stored copy into this tab's store: -1 when there was none or it could not be read
  // (this tab's store is then as it was), else the store's answer (1: it took something, 2: this
  // tab holds what the copy lacks). The merge's own writes mark nothing dirty: the answer says
  // whether the copy needs this tab's store.
  async function mergeStored() {
    const pathPtr = Module['_moji_store_path'] ? Module['_moji_store_path']() : 0;
    const path = pathPtr ? UTF8ToString(pathPtr) : '';
    if (!path) return -1;
    let copy = '';
    try {
      copy = await readStored(path);
    } catch (e) {
      const why = String((e && e.message) || e);
      if (why !== lastMergeError) console.log('Storage: could not read the saved copy: ' + why);
      lastMergeError = why;
      return -1;
    }
    if (!copy) return -1;
    lastMergeError = '';
    const size = lengthBytesUTF8(copy) + 1;
    const at = _malloc(size);
    stringToUTF8(copy, at, size);
    const wasDirty = dirty;
    let r = -1;
    try {
      r = Module['_moji_store_merge'](at);
    } finally {
      dirty = wasDirty;
      _free(at);
      clearScratch();
    }
    ++merges;
    return r;
  }
  // Another tab has synced: its copy comes in, and when this tab holds what it lacks, this tab
  // syncs (its merge first) so that the stored copy has both.
  let merging = false, mergeAgain = false;
  function takeOthers() {
    if (merging) { mergeAgain = true; return; }
    merging = true;
    oneTabAtATime(mergeStored).then(function (r) {
      if (r > 0 && (r & 2)) {
        dirty = true;
        Module['moji'].syncIfDirty();
      }
    }, function (e) { console.log('Storage: could not merge the saved copy: ' + e); }).then(function () {
      merging = false;
      if (mergeAgain) { mergeAgain = false; takeOthers(); }
    });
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
        if (channel) channel.onmessage = takeOthers;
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
      oneTabAtATime(async function () {
        // A copy that cannot be read or merged holds nothing back: this tab's store is written.
        try { await mergeStored(); } catch (e) { console.log('Storage: could not merge the saved copy: ' + e); }
        return new Promise(function (ok) { FS.syncfs(false, ok); });
      }).then(function (err) { return err; }, function (err) { return err || 'the sync failed'; }).then(function (err) {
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
        if (channel) channel.postMessage('synced');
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
      return { dirty: dirty, syncing: syncing, syncs: syncs, error: lastSyncError, lastSyncMs: lastSyncMs, files: files,
               merges: merges, mergeError: lastMergeError };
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
