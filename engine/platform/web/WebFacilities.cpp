#include "engine/platform/web/WebFacilities.hpp"

#include <emscripten.h>

#include <filesystem>

#include "engine/core/Context.hpp"
#include "engine/io/Settings.hpp"
#include "engine/platform/Services.hpp"
#include "engine/platform/desktop/DesktopFacilities.hpp"
#include "engine/platform/web/WebWebView.hpp"

// clang-format off
EM_JS(int, moji_open_url, (const char* url), { return Module['moji'].openUrl(UTF8ToString(url)); });
EM_JS(int, moji_share, (const char* text, const char* link, const char* image), {
  return Module['moji'].share(UTF8ToString(text), UTF8ToString(link), UTF8ToString(image));
});
EM_JS(void, moji_pointer, (int kind, float x, float y), { Module['moji'].pointer(kind, x, y); });
// A file of the site fetched into the virtual file system at the same path (less the leading
// slash) once the first frame is up, so it does not hold the first screen back. It is written
// under another name and renamed, so a reader never sees half of it.
EM_JS(void, moji_fetch_later, (const char* path), {
  const p = UTF8ToString(path);
  const url = p.charAt(0) === '/' ? p.substring(1) : p;
  const go = function () {
    fetch(url, { credentials: 'omit', priority: 'low' })
      .then(function (r) {
        if (!r.ok) throw new Error('HTTP ' + r.status);
        return r.arrayBuffer();
      })
      .then(function (b) {
        const dir = p.substring(0, p.lastIndexOf('/'));
        if (dir) FS.mkdirTree(dir);
        FS.writeFile(p + '.part', new Uint8Array(b));
        FS.rename(p + '.part', p);
      })
      .catch(function (e) { console.error('fetch ' + url + ': ' + e); });
  };
  requestAnimationFrame(function () { setTimeout(go, 0); });
});
// clang-format on

namespace eng {

void WebShareSheet::Share(const std::string& text, const std::string& link, const std::string& imagePath) {
  if (moji_share(text.c_str(), link.c_str(), imagePath.c_str()) == 1) {
    log_.Info("Share: handed to the browser's share sheet");
  } else {
    log_.Info("Share: no share sheet in this browser; picture downloaded, text and link copied");
  }
  log_.Info("Share: text: " + text);
  log_.Info("Share: link: " + link);
  log_.Info("Share: image: " + (imagePath.empty() ? std::string("(none)") : imagePath));
}

bool WebUrlOpener::Open(const std::string& url) {
  if (!IsOpenableUrl(url)) {
    LogRefusedUrl(log_, url);
    return false;
  }
  moji_open_url(url.c_str());
  log_.Info("Opened " + url);
  return true;
}

void web::DispatchMouse(int kind, float x, float y) { moji_pointer(kind, x, y); }

void FillWebFacilities(Services& f, const ServicesDef& own, Context& ctx, const Settings& settings,
                       const std::function<std::shared_ptr<ScreenCapture>()>& capture) {
  // The desktop's table, then the browser's own in place of the desktop's share sheet, URL
  // opener and web view.
  FillDesktopFacilities(f, own, ctx, settings, capture);
  if (!own.share) f.share = std::make_shared<WebShareSheet>(ctx.log);
  if (!own.urls) f.urls = std::make_shared<WebUrlOpener>(ctx.log);
  if (!own.webViews) f.webViews = std::make_shared<WebWebViewFactory>();
  // The full kana face is not in the first download (the packed one is cut down to the game's
  // texts); the text engine picks it up once it has landed.
  const std::string later = settings.Get("font.fallback_path");
  std::error_code ec;
  if (!later.empty() && !std::filesystem::exists(later, ec)) moji_fetch_later(later.c_str());
}

}  // namespace eng
