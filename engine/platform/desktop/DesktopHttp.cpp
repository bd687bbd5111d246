// The desktop's HTTP transport for the client of engine/net/Http.hpp: libcurl's multi interface,
// the library loaded on a thread during the set-up (detail/CurlLibrary.hpp).
#include "engine/net/Http.hpp"

#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <limits>
#include <mutex>
#include <system_error>

#include "engine/platform/desktop/detail/CurlLibrary.hpp"
#include "engine/net/Url.hpp"

namespace eng {

// libcurl, loaded on a thread --------------------------------------------------------------------

namespace curl {

namespace {

// The run-time name of the library the build is made against (Debian's libcurl4).
constexpr const char* kSoname = "libcurl.so.4";

struct Loaded {
  Api api{};
  bool ok = false;
  std::string failure;
  decltype(&::curl_global_cleanup) globalCleanup = nullptr;

  // curl_global_init is not safe to race with anything else curl does, so it runs on the loading
  // thread before anyone is handed the functions, and is undone at exit. The library stays.
  ~Loaded() {
    if (ok && globalCleanup) globalCleanup();
  }
};

void Load(Loaded& l) {
  void* lib = dlopen(kSoname, RTLD_NOW | RTLD_LOCAL);
  if (!lib) {
    const char* why = dlerror();
    l.failure = std::string("cannot load ") + kSoname + (why ? std::string(": ") + why : std::string());
    return;
  }
  bool all = true;
  auto bind = [&](const char* name, auto& out) {
    out = reinterpret_cast<std::remove_reference_t<decltype(out)>>(dlsym(lib, name));
    if (!out && all) l.failure = std::string(kSoname) + " has no " + name;
    all = all && out;
  };
  Api& a = l.api;
  bind("curl_easy_init", a.easy_init);
  bind("curl_easy_cleanup", a.easy_cleanup);
  bind("curl_easy_setopt", a.easy_setopt);
  bind("curl_easy_getinfo", a.easy_getinfo);
  bind("curl_easy_strerror", a.easy_strerror);
  bind("curl_easy_escape", a.easy_escape);
  bind("curl_free", a.free);
  bind("curl_slist_append", a.slist_append);
  bind("curl_slist_free_all", a.slist_free_all);
  bind("curl_multi_init", a.multi_init);
  bind("curl_multi_cleanup", a.multi_cleanup);
  bind("curl_multi_add_handle", a.multi_add_handle);
  bind("curl_multi_remove_handle", a.multi_remove_handle);
  bind("curl_multi_perform", a.multi_perform);
  bind("curl_multi_poll", a.multi_poll);
  bind("curl_multi_info_read", a.multi_info_read);
  bind("curl_multi_strerror", a.multi_strerror);
  bind("curl_url", a.url);
  bind("curl_url_cleanup", a.url_cleanup);
  bind("curl_url_set", a.url_set);
  bind("curl_url_get", a.url_get);
  decltype(&::curl_global_init) globalInit = nullptr;
  bind("curl_global_init", globalInit);
  bind("curl_global_cleanup", l.globalCleanup);
  if (!all) return;
  if (globalInit(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
    l.failure = "curl_global_init failed";
    return;
  }
  l.ok = true;
}

// `job` is declared after `loaded`, so it goes first: a process that ends while the library is
// still loading (no request ever waited for it) joins the loading thread before `loaded` goes.
struct State {
  std::once_flag started;
  std::atomic<bool> began{false};
  std::once_flag waited;
  Loaded loaded;
  std::future<void> job;
};

State& TheState() {
  static State s;
  return s;
}

}  // namespace

void Preload() {
  State& s = TheState();
  std::call_once(s.started, [&s] {
    s.began = true;
    try {
      s.job = std::async(std::launch::async, [&s] { Load(s.loaded); });
    } catch (const std::system_error&) {
      s.job = std::async(std::launch::deferred, [&s] { Load(s.loaded); });  // no thread: at first use
    }
  });
}

const Api* Get() {
  Preload();
  State& s = TheState();
  std::call_once(s.waited, [&s] { s.job.get(); });
  return s.loaded.ok ? &s.loaded.api : nullptr;
}

void WaitForLoad() {
  State& s = TheState();
  if (s.began) std::call_once(s.waited, [&s] { s.job.get(); });
}

const char* Failure() {
  Get();
  return TheState().loaded.failure.c_str();
}

}  // namespace curl

// The client ----------------------------------------------------------------------------------

namespace detail {
struct Transfer {
  CURL* easy = nullptr;
  curl_slist* headers = nullptr;
  char error[CURL_ERROR_SIZE] = {};  // CURLOPT_ERRORBUFFER
  ~Transfer() {
    // Made only through libcurl's functions, so they are there.
    if (easy) curl::Get()->easy_cleanup(easy);
    if (headers) curl::Get()->slist_free_all(headers);
  }
};
struct Transport {
  CURLM* multi = nullptr;
  ~Transport() {
    if (multi) curl::Get()->multi_cleanup(multi);
  }
};
void TransferDeleter::operator()(Transfer* t) const { delete t; }
void TransportDeleter::operator()(Transport* m) const { delete m; }
}  // namespace detail

namespace {

// No version in the agent: the app's version is shown on screen and sent nowhere.
constexpr const char* kUserAgent = "mojimekuri";
constexpr long kMaxConnectSeconds = 10;
constexpr long kMaxRedirects = 5;
constexpr int kMaxStepsPerPoll = 8;

std::string TooLargeText(std::size_t bound) { return "response body exceeds " + std::to_string(bound) + " bytes"; }

}  // namespace

HttpRequest::~HttpRequest() = default;

std::size_t HttpRequest::OnData(char* data, std::size_t size, std::size_t count, void* self) {
  auto& r = *static_cast<HttpRequest*>(self);
  const std::size_t n = size * count;
  if (n > r.maxBody_ - std::min(r.maxBody_, r.body_.size())) {
    r.tooLarge_ = true;
    return 0;  // a short count makes curl abort the transfer
  }
  r.body_.append(data, n);
  return n;
}

// Nothing of libcurl is needed yet: the transport is made with the first request.
HttpClient::HttpClient(Log& log) : log_(log) {}

void HttpClient::PrepareTransport() { curl::Preload(); }
void HttpClient::FinishTransport() { curl::WaitForLoad(); }

bool HttpClient::EnsureTransport() {
  if (multi_) return true;
  const curl::Api* c = curl::Get();
  if (!c) return false;
  if (CURLM* m = c->multi_init()) multi_.reset(new detail::Transport{m});
  return multi_ != nullptr;
}

std::shared_ptr<HttpRequest> HttpClient::Start(std::shared_ptr<HttpRequest> r, int timeoutSeconds) {
  if (!EnsureTransport()) {
    Fail(*r, std::string("the HTTP client could not start: ") +
                 (curl::Get() ? "curl_multi_init failed" : curl::Failure()));
    return r;
  }
  const curl::Api& c = *curl::Get();
  r->transfer_.reset(new detail::Transfer);
  r->transfer_->easy = c.easy_init();
  if (!r->transfer_->easy) {
    Fail(*r, "curl_easy_init failed");
    return r;
  }
  CURL* h = r->transfer_->easy;
  r->maxBody_ = maxBody_;

  const long total = std::max(1, timeoutSeconds);
  const long connect = std::min(total, kMaxConnectSeconds);
  const auto maxFile =
      static_cast<curl_off_t>(std::min<std::size_t>(maxBody_, std::numeric_limits<curl_off_t>::max()));

  // A request must not go out with any of these missing (a verification left at a weaker
  // default, a protocol list not applied), so any refusal fails it.
  CURLcode rc = CURLE_OK;
  auto set = [&](CURLoption option, auto value) {
    if (rc == CURLE_OK) rc = c.easy_setopt(h, option, value);
  };
  set(CURLOPT_URL, r->url_.c_str());
  set(CURLOPT_WRITEFUNCTION, &HttpRequest::OnData);
  set(CURLOPT_WRITEDATA, static_cast<void*>(r.get()));
  set(CURLOPT_ERRORBUFFER, r->transfer_->error);
  set(CURLOPT_NOSIGNAL, 1L);
  set(CURLOPT_TIMEOUT, total);
  set(CURLOPT_CONNECTTIMEOUT, connect);
  set(CURLOPT_SSL_VERIFYPEER, 1L);
  set(CURLOPT_SSL_VERIFYHOST, 2L);
  set(CURLOPT_PROTOCOLS_STR, "http,https");
  set(CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  set(CURLOPT_FOLLOWLOCATION, 1L);
  set(CURLOPT_MAXREDIRS, kMaxRedirects);
  set(CURLOPT_USERAGENT, kUserAgent);
  set(CURLOPT_ACCEPT_ENCODING, "");  // the bound then counts decoded bytes
  set(CURLOPT_MAXFILESIZE_LARGE, maxFile);  // refuses early when the length is announced
  if (r->method_ == "POST") {
    r->transfer_->headers = c.slist_append(nullptr, "Content-Type: application/x-www-form-urlencoded");
    if (!r->transfer_->headers) rc = CURLE_OUT_OF_MEMORY;
    set(CURLOPT_HTTPHEADER, r->transfer_->headers);
    set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(r->postBody_.size()));
    set(CURLOPT_POSTFIELDS, r->postBody_.c_str());
  }
  if (rc != CURLE_OK) {
    Detach(*r);
    Fail(*r, std::string("could not set up the transfer: ") + c.easy_strerror(rc));
    return r;
  }
  if (CURLMcode mc = c.multi_add_handle(multi_->multi, h); mc != CURLM_OK) {
    r->transfer_.reset();
    Detach(*r);
    Fail(*r, std::string("could not start the transfer: ") + c.multi_strerror(mc));
    return r;
  }
  running_.push_back(r);
  // Out at once (the connection begun, the request sent as far as it goes), not a frame later.
  Perform();
  return r;
}

void HttpClient::Perform() {
  const curl::Api& c = *curl::Get();
  int still = 0;
  if (CURLMcode mc = c.multi_perform(multi_->multi, &still); mc != CURLM_OK) {
    log_.Error(std::string("HTTP: curl_multi_perform failed: ") + c.multi_strerror(mc));
  }
}

void HttpClient::Poll() {
  if (!multi_ || running_.empty()) return;
  const curl::Api& c = *curl::Get();
  // Until curl would block: what has arrived by now is read in this frame, however many steps
  // (connect, send, answer) it takes. Bounded, so a stream of data cannot hold the frame.
  Perform();
  for (int i = 0; i < kMaxStepsPerPoll; ++i) {
    int ready = 0;
    if (c.multi_poll(multi_->multi, nullptr, 0, 0, &ready) != CURLM_OK || ready == 0) break;
    Perform();
  }
  int left = 0;
  while (CURLMsg* msg = c.multi_info_read(multi_->multi, &left)) {
    if (msg->msg != CURLMSG_DONE) continue;
    // The message dies with its handle: take what is needed first.
    CURL* easy = msg->easy_handle;
    const CURLcode code = msg->data.result;
    auto it = std::find_if(running_.begin(), running_.end(),
                           [easy](const std::shared_ptr<HttpRequest>& r) { return r->transfer_ && r->transfer_->easy == easy; });
    if (it == running_.end()) continue;
    std::shared_ptr<HttpRequest> r = std::move(*it);
    running_.erase(it);
    Finish(*r, code);
  }
}

void HttpClient::Finish(HttpRequest& r, int curlCode) {
  const curl::Api& c = *curl::Get();
  const auto code = static_cast<CURLcode>(curlCode);
  c.easy_getinfo(r.transfer_->easy, CURLINFO_RESPONSE_CODE, &r.status_);
  std::string error;
  if (r.tooLarge_ || code == CURLE_FILESIZE_EXCEEDED) {
    error = TooLargeText(r.maxBody_);
  } else if (code != CURLE_OK) {
    error = r.transfer_->error[0] != '\0' ? std::string(r.transfer_->error) : std::string(c.easy_strerror(code));
    while (!error.empty() && (error.back() == '\n' || error.back() == '\r')) error.pop_back();
  }
  Complete(r, std::move(error));
}

void HttpClient::Detach(HttpRequest& r) {
  if (r.transfer_ && r.transfer_->easy) {
    if (multi_) curl::Get()->multi_remove_handle(multi_->multi, r.transfer_->easy);
  }
  // Only now that no transfer refers to them.
  r.transfer_.reset();
  std::string().swap(r.postBody_);
}

}  // namespace eng
