// The web platform's HTTP transport: the browser's fetch, for the same client header the desktop
// implements on curl. What fetch cannot reach (a host without CORS headers, no network) fails the
// request like an unreachable host does on the desktop.
#include <emscripten.h>

#include <algorithm>

#include "engine/net/Http.hpp"
#include "engine/net/Url.hpp"

// clang-format off
EM_JS(int, moji_http_start, (const char* method, const char* url, const char* body, int bodyLen, int timeoutMs,
                             double maxBytes), {
  return Module['moji'].httpStart(UTF8ToString(method), UTF8ToString(url), HEAPU8.slice(body, body + bodyLen),
                                  timeoutMs, maxBytes);
});
EM_JS(int, moji_http_state, (int id), { return Module['moji'].httpState(id); });
EM_JS(int, moji_http_status, (int id), { const t = Module['moji'].http(id); return t ? t.status : 0; });
EM_JS(int, moji_http_too_large, (int id), { const t = Module['moji'].http(id); return t && t.tooLarge ? 1 : 0; });
EM_JS(int, moji_http_size, (int id), { const t = Module['moji'].http(id); return t && t.body ? t.body.length : 0; });
EM_JS(void, moji_http_body, (int id, char* out), {
  const t = Module['moji'].http(id);
  if (t && t.body) HEAPU8.set(t.body, out);
});
EM_JS(char*, moji_http_error, (int id), {
  const t = Module['moji'].http(id);
  const text = t ? t.error : 'lost';
  const n = lengthBytesUTF8(text) + 1;
  const p = _malloc(n);
  stringToUTF8(text, p, n);
  return p;
});
EM_JS(void, moji_http_drop, (int id), { Module['moji'].httpDrop(id); });
// clang-format on

namespace eng {

namespace detail {
struct Transfer {
  int id = 0;
  ~Transfer() {
    if (id) moji_http_drop(id);
  }
};
struct Transport {};
void TransferDeleter::operator()(Transfer* t) const { delete t; }
void TransportDeleter::operator()(Transport* m) const { delete m; }
}  // namespace detail

namespace {

std::string TooLargeText(std::size_t bound) { return "response body exceeds " + std::to_string(bound) + " bytes"; }

}  // namespace

HttpRequest::~HttpRequest() = default;

HttpClient::HttpClient(Log& log) : log_(log), multi_(new detail::Transport) {}

// The browser's fetch needs nothing made ready.
void HttpClient::PrepareTransport() {}
void HttpClient::FinishTransport() {}

std::shared_ptr<HttpRequest> HttpClient::Start(std::shared_ptr<HttpRequest> r, int timeoutSeconds) {
  // fetch would also take data:, blob: and relative addresses; the client speaks http and https only.
  if (!IsHttpUrl(r->url_)) {
    Fail(*r, "not an http or https address");
    return r;
  }
  r->maxBody_ = maxBody_;
  const int total = std::max(1, timeoutSeconds);
  r->transfer_.reset(new detail::Transfer);
  r->transfer_->id = moji_http_start(r->method_.c_str(), r->url_.c_str(), r->postBody_.data(),
                                     static_cast<int>(r->postBody_.size()), total * 1000,
                                     static_cast<double>(maxBody_));
  running_.push_back(r);
  return r;
}

void HttpClient::Perform() {}

void HttpClient::Poll() {
  // fetch moves along on its own; a frame only collects what has finished.
  for (std::size_t i = 0; i < running_.size();) {
    HttpRequest& r = *running_[i];
    const int state = r.transfer_ ? moji_http_state(r.transfer_->id) : 2;
    if (state == 0) {
      ++i;
      continue;
    }
    std::shared_ptr<HttpRequest> done = std::move(running_[i]);
    running_.erase(running_.begin() + static_cast<std::ptrdiff_t>(i));
    Finish(*done, state);
  }
}

void HttpClient::Finish(HttpRequest& r, int state) {
  const int id = r.transfer_ ? r.transfer_->id : 0;
  r.status_ = id ? moji_http_status(id) : 0;
  std::string error;
  if (id && moji_http_too_large(id)) {
    error = TooLargeText(r.maxBody_);
  } else if (state == 2) {
    char* text = id ? moji_http_error(id) : nullptr;
    error = text && text[0] ? text : "failed";
    free(text);
  } else {
    r.body_.resize(static_cast<std::size_t>(moji_http_size(id)));
    if (!r.body_.empty()) moji_http_body(id, r.body_.data());
  }
  Complete(r, std::move(error));
}

void HttpClient::Detach(HttpRequest& r) {
  r.transfer_.reset();  // drops the browser's side, aborting it if it still runs
  std::string().swap(r.postBody_);
}

}  // namespace eng
