#pragma once
#include <cstddef>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/Log.hpp"
#include "engine/core/Task.hpp"

namespace eng {

class HttpClient;

// The transport behind the client is the platform's (libcurl's multi interface on the desktop),
// known only to the client's source, so another platform brings its own source for this header.
namespace detail {
struct Transfer;   // one transfer's handles
struct Transport;  // what moves every transfer along
struct TransferDeleter {
  void operator()(Transfer* t) const;
};
struct TransportDeleter {
  void operator()(Transport* m) const;
};
}  // namespace detail

// One transfer started by HttpClient. A timed sequence can co_await it; it is Done() once the
// transfer finished, failed, was cancelled or its client went away.
class HttpRequest : public AsyncOp {
 public:
  ~HttpRequest() override;
  HttpRequest(const HttpRequest&) = delete;
  HttpRequest& operator=(const HttpRequest&) = delete;

  bool Done() const override { return done_; }
  // Completed and the server answered with a 2xx status.
  bool Succeeded() const { return done_ && error_.empty(); }
  long Status() const { return status_; }
  // Whatever arrived, also with an error status.
  const std::string& Body() const { return body_; }
  const std::string& Error() const { return error_; }
  const std::string& Url() const { return url_; }

 private:
  friend class HttpClient;
  HttpRequest(std::string method, std::string url) : method_(std::move(method)), url_(std::move(url)) {}
  static std::size_t OnData(char* data, std::size_t size, std::size_t count, void* self);

  std::string method_;
  std::string url_;
  std::string postBody_;  // curl reads it during the transfer, so it lives here
  std::unique_ptr<detail::Transfer, detail::TransferDeleter> transfer_;
  std::size_t maxBody_ = 0;
  bool tooLarge_ = false;
  bool done_ = false;
  long status_ = 0;
  std::string body_;
  std::string error_;
};

// HTTP(S) on the platform's transport. Nothing runs between calls: Poll(), once per frame,
// moves every transfer along without blocking.
class HttpClient {
 public:
  explicit HttpClient(Log& log);
  ~HttpClient();  // aborts and frees everything still running
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  std::shared_ptr<HttpRequest> Get(const std::string& url, int timeoutSeconds);
  // Fields go as application/x-www-form-urlencoded, names and values percent-encoded.
  std::shared_ptr<HttpRequest> PostForm(const std::string& url,
                                        const std::vector<std::pair<std::string, std::string>>& fields,
                                        int timeoutSeconds);
  void Poll();
  // Gets the platform's transport ready beside the caller's own work (the desktop loads libcurl
  // on a thread); a request made before it is ready waits for it.
  void PrepareTransport();
  // A body larger than this fails its request. Applies to requests started afterwards.
  void SetMaxBodyBytes(std::size_t n) { maxBody_ = n; }
  std::size_t Running() const { return running_.size(); }
  // Removes a request before it finished (its owner went away); safe on finished ones.
  void Cancel(const std::shared_ptr<HttpRequest>& r);

 private:
  std::shared_ptr<HttpRequest> Start(std::shared_ptr<HttpRequest> r, int timeoutSeconds);
  bool EnsureTransport();  // the desktop's: made with the first request
  // Waits for a preparation still under way, so that no process ends while it runs.
  void FinishTransport();
  void Perform();
  void Finish(HttpRequest& r, int curlCode);
  void Fail(HttpRequest& r, std::string error);
  // Ends a request its transport is done with: `error` from the transport, or else a status
  // outside 2xx, fails it; otherwise it succeeds. The transport's side is let go either way.
  void Complete(HttpRequest& r, std::string error);
  void Detach(HttpRequest& r);

  Log& log_;
  std::unique_ptr<detail::Transport, detail::TransportDeleter> multi_;
  std::vector<std::shared_ptr<HttpRequest>> running_;
  std::size_t maxBody_ = 1024 * 1024;
};

}  // namespace eng
