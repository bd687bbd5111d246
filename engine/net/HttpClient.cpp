// The parts of the HTTP client every platform shares; each platform's source (Http.cpp on the
// desktop, engine/platform/web/WebHttp.cpp in the browser) brings the transport: Start, Poll,
// Finish, Detach.
#include "engine/net/Http.hpp"

#include <algorithm>

#include "engine/net/Url.hpp"

namespace eng {

// Ends each request still running as done with an error, so a holder of the shared pointer who
// waits on it sees an end. The transport is closed last, after every request has been detached
// from it.
HttpClient::~HttpClient() {
  for (auto& r : running_) {
    Detach(*r);
    r->error_ = "aborted: the HTTP client was closed";
    r->done_ = true;
  }
  running_.clear();
  FinishTransport();
}

std::shared_ptr<HttpRequest> HttpClient::Get(const std::string& url, int timeoutSeconds) {
  return Start(std::shared_ptr<HttpRequest>(new HttpRequest("GET", url)), timeoutSeconds);
}

std::shared_ptr<HttpRequest> HttpClient::PostForm(const std::string& url,
                                                  const std::vector<std::pair<std::string, std::string>>& fields,
                                                  int timeoutSeconds) {
  std::shared_ptr<HttpRequest> r(new HttpRequest("POST", url));
  for (const auto& [name, value] : fields) {
    // The separator depends on the body so far, not on a counter: after one pair it holds at least
    // '=', so even an empty name is followed by '&'. Fields (a, 1) and (b, 2) give "a=1&b=2".
    if (!r->postBody_.empty()) r->postBody_ += '&';
    r->postBody_ += UrlEscape(name);
    r->postBody_ += '=';
    r->postBody_ += UrlEscape(value);
  }
  return Start(std::move(r), timeoutSeconds);
}

void HttpClient::Fail(HttpRequest& r, std::string error) {
  r.error_ = std::move(error);
  r.done_ = true;
  // Reads r.error_ because the parameter has been moved from by now.
  log_.Error("HTTP " + r.method_ + " " + r.url_ + " failed: " + r.error_);
}

void HttpClient::Complete(HttpRequest& r, std::string error) {
  // An error from the transport wins; the status is judged only without one. 200 to 299 pass,
  // while 404 becomes "HTTP status 404".
  if (error.empty() && (r.status_ < 200 || r.status_ > 299)) error = "HTTP status " + std::to_string(r.status_);
  Detach(r);
  if (!error.empty()) {
    Fail(r, std::move(error));
    return;
  }
  r.done_ = true;
  log_.Info("HTTP " + r.method_ + " " + r.url_ + ": " + std::to_string(r.status_) + ", " +
            std::to_string(r.body_.size()) + " bytes");
}

void HttpClient::Cancel(const std::shared_ptr<HttpRequest>& r) {
  if (!r) return;
  auto it = std::find(running_.begin(), running_.end(), r);
  // A request that is not in running_ keeps the outcome it has, so cancelling twice changes
  // nothing.
  if (it == running_.end()) return;
  running_.erase(it);
  Detach(*r);
  r->error_ = "cancelled";
  r->done_ = true;
  log_.Info("HTTP " + r->method_ + " " + r->url_ + " cancelled");
}

}  // namespace eng
