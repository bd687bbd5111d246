#include "engine/net/Http.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <limits>

#include "engine/net/Url.hpp"

namespace eng {

namespace detail {
struct Transfer {
  CURL* easy = nullptr;
  curl_slist* headers = nullptr;
  char error[CURL_ERROR_SIZE] = {};  // CURLOPT_ERRORBUFFER
  ~Transfer() {
    if (easy) curl_easy_cleanup(easy);
    if (headers) curl_slist_free_all(headers);
  }
};
struct Transport {
  CURLM* multi = nullptr;
  ~Transport() {
    if (multi) curl_multi_cleanup(multi);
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

// curl_global_init is not safe to race with anything else curl does, so it runs once, at the
// first client, and is undone at exit.
struct CurlGlobal {
  CURLcode code = curl_global_init(CURL_GLOBAL_DEFAULT);
  ~CurlGlobal() {
    if (code == CURLE_OK) curl_global_cleanup();
  }
};

bool EnsureCurlGlobal() {
  static CurlGlobal global;
  return global.code == CURLE_OK;
}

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

HttpClient::HttpClient(Log& log) : log_(log) {
  if (!EnsureCurlGlobal()) {
    log_.Error("HTTP: curl_global_init failed; every request will fail");
    return;
  }
  if (CURLM* m = curl_multi_init()) {
    multi_.reset(new detail::Transport{m});
  }
  if (!multi_) log_.Error("HTTP: curl_multi_init failed; every request will fail");
}

std::shared_ptr<HttpRequest> HttpClient::Start(std::shared_ptr<HttpRequest> r, int timeoutSeconds) {
  if (!multi_) {
    Fail(*r, "the HTTP client could not start");
    return r;
  }
  r->transfer_.reset(new detail::Transfer);
  r->transfer_->easy = curl_easy_init();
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
    if (rc == CURLE_OK) rc = curl_easy_setopt(h, option, value);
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
    r->transfer_->headers = curl_slist_append(nullptr, "Content-Type: application/x-www-form-urlencoded");
    if (!r->transfer_->headers) rc = CURLE_OUT_OF_MEMORY;
    set(CURLOPT_HTTPHEADER, r->transfer_->headers);
    set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(r->postBody_.size()));
    set(CURLOPT_POSTFIELDS, r->postBody_.c_str());
  }
  if (rc != CURLE_OK) {
    Detach(*r);
    Fail(*r, std::string("could not set up the transfer: ") + curl_easy_strerror(rc));
    return r;
  }
  if (CURLMcode mc = curl_multi_add_handle(multi_->multi, h); mc != CURLM_OK) {
    r->transfer_.reset();
    Detach(*r);
    Fail(*r, std::string("could not start the transfer: ") + curl_multi_strerror(mc));
    return r;
  }
  running_.push_back(r);
  // Out at once (the connection begun, the request sent as far as it goes), not a frame later.
  Perform();
  return r;
}

void HttpClient::Perform() {
  int still = 0;
  if (CURLMcode mc = curl_multi_perform(multi_->multi, &still); mc != CURLM_OK) {
    log_.Error(std::string("HTTP: curl_multi_perform failed: ") + curl_multi_strerror(mc));
  }
}

void HttpClient::Poll() {
  if (!multi_ || running_.empty()) return;
  // Until curl would block: what has arrived by now is read in this frame, however many steps
  // (connect, send, answer) it takes. Bounded, so a stream of data cannot hold the frame.
  Perform();
  for (int i = 0; i < kMaxStepsPerPoll; ++i) {
    int ready = 0;
    if (curl_multi_poll(multi_->multi, nullptr, 0, 0, &ready) != CURLM_OK || ready == 0) break;
    Perform();
  }
  int left = 0;
  while (CURLMsg* msg = curl_multi_info_read(multi_->multi, &left)) {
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
  const auto code = static_cast<CURLcode>(curlCode);
  curl_easy_getinfo(r.transfer_->easy, CURLINFO_RESPONSE_CODE, &r.status_);
  std::string error;
  if (r.tooLarge_ || code == CURLE_FILESIZE_EXCEEDED) {
    error = TooLargeText(r.maxBody_);
  } else if (code != CURLE_OK) {
    error = r.transfer_->error[0] != '\0' ? std::string(r.transfer_->error) : std::string(curl_easy_strerror(code));
    while (!error.empty() && (error.back() == '\n' || error.back() == '\r')) error.pop_back();
  } else if (r.status_ < 200 || r.status_ > 299) {
    error = "HTTP status " + std::to_string(r.status_);
  }
  Detach(r);
  if (!error.empty()) {
    Fail(r, std::move(error));
    return;
  }
  r.done_ = true;
  log_.Info("HTTP " + r.method_ + " " + r.url_ + ": " + std::to_string(r.status_) + ", " +
            std::to_string(r.body_.size()) + " bytes");
}

void HttpClient::Detach(HttpRequest& r) {
  if (r.transfer_ && r.transfer_->easy) {
    if (multi_) curl_multi_remove_handle(multi_->multi, r.transfer_->easy);
  }
  // Only now that no transfer refers to them.
  r.transfer_.reset();
  std::string().swap(r.postBody_);
}

}  // namespace eng
