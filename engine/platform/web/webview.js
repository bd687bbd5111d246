// The browser's web view (WebWebView.cpp): a page in an iframe laid over the canvas where the
// panel's page area is. A page refused by its site's framing rules (X-Frame-Options, CSP
// frame-ancestors) still fires `load` and cannot be told from a loaded one from outside, so the
// frame is shown only once the page itself says it loaded there:
//   parent.postMessage('mojimekuri:page-shown', '*')
// A page that has not said so within the wait is dropped and goes to a new tab instead.
Module['mojiWebView'] = (function () {
  const SHOWN = 'mojimekuri:page-shown';
  const WAITING = 0, FRAMED = 1, GAVE_UP = 2;
  const views = new Map();  // id -> { frame, state, shown, timer }
  let nextId = 1;

  function apply(v) {
    if (v.frame) v.frame.style.visibility = v.shown && v.state === FRAMED ? 'visible' : 'hidden';
  }
  function drop(v) {
    clearTimeout(v.timer);
    if (v.frame) v.frame.remove();
    v.frame = null;
  }

  window.addEventListener('message', function (e) {
    if (e.data !== SHOWN) return;
    for (const v of views.values()) {
      if (v.frame && v.state === WAITING && e.source === v.frame.contentWindow) {
        v.state = FRAMED;
        clearTimeout(v.timer);
        apply(v);
      }
    }
  });

  return {
    create() {
      const f = document.createElement('iframe');
      // Scripts and links that open tabs of their own; no same-origin (the page keeps no
      // storage and cannot reach the game even if it were served from the game's own site), no
      // forms, no navigation of the game's page, no modal dialogs.
      f.setAttribute('sandbox', 'allow-scripts allow-popups allow-popups-to-escape-sandbox');
      f.setAttribute('referrerpolicy', 'no-referrer');
      f.style.cssText = 'position:fixed;left:0;top:0;width:0;height:0;margin:0;padding:0;border:0;' +
                        'background:#fff;visibility:hidden;z-index:1';
      const id = nextId++;
      views.set(id, { frame: f, state: WAITING, shown: false, timer: 0 });
      return id;
    },
    // Only http and https addresses; anything else gives up at once.
    load(id, url, waitMs) {
      const v = views.get(id);
      if (!v || !v.frame) return;
      let address = null;
      try { address = new URL(url); } catch (e) { address = null; }
      if (!address || (address.protocol !== 'http:' && address.protocol !== 'https:')) {
        v.state = GAVE_UP;
        drop(v);
        return;
      }
      v.state = WAITING;
      v.frame.src = address.href;
      document.body.appendChild(v.frame);
      v.timer = setTimeout(function () {
        if (v.state !== WAITING) return;
        v.state = GAVE_UP;
        drop(v);
      }, waitMs);
    },
    state(id) {
      const v = views.get(id);
      return v ? v.state : GAVE_UP;
    },
    show(id, on) {
      const v = views.get(id);
      if (!v) return;
      v.shown = on;
      apply(v);
    },
    // CSS pixels of the page.
    place(id, x, y, w, h) {
      const v = views.get(id);
      if (!v || !v.frame) return;
      const s = v.frame.style;
      s.left = x + 'px';
      s.top = y + 'px';
      s.width = Math.max(0, w) + 'px';
      s.height = Math.max(0, h) + 'px';
    },
    remove(id) {
      const v = views.get(id);
      if (v) drop(v);
      views.delete(id);
    },
    // Whether a new tab may open now: the browser blocks one without a user activation running.
    mayOpen() {
      return !navigator.userActivation || navigator.userActivation.isActive;
    },
  };
})();
