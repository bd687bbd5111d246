#pragma once
// A small asynchronous HTTP/1.1 server on Boost.Beast: every connection is a coroutine, so idle
// and slow clients cost a socket and a few buffers, never a thread. Handlers run synchronously on
// the I/O threads and must be quick (the published answers come from memory); slow work (a
// password check) is handed elsewhere through HttpResponse::later.
#include <atomic>
#include <cstddef>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace boost::asio::ssl {
class context;
}

namespace house {

struct HttpRequest {
  std::string method;
  std::string target;  // as sent
  std::string path;    // target before '?'
  std::string query;   // after '?', undecoded
  std::vector<std::pair<std::string, std::string>> headers;  // names in lower case
  std::string body;
  std::string peer;    // the connection's remote address
  std::string client;  // the client as the service tells it (behind a trusted proxy); else the peer
  bool tls = false;
  bool keepAlive = true;

  const std::string* Header(std::string_view lowerName) const;
};

struct HttpResponse {
  int status = 200;
  std::string contentType = "text/plain; charset=utf-8";
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
  bool close = false;
  // Set by a handler whose answer is made elsewhere: called once with `resume`, it starts that
  // work and returns true, and the work fills this response in and then calls `resume`; the
  // connection waits without holding its thread. Returning false (no room for the work) sends
  // the response as the handler left it.
  std::function<bool(std::function<void()> resume)> later;

  void Add(std::string name, std::string value) { headers.emplace_back(std::move(name), std::move(value)); }
  void Text(int code, std::string text) {
    status = code;
    contentType = "text/plain; charset=utf-8";
    body = std::move(text);
  }
};

using Handler = std::function<void(const HttpRequest&, HttpResponse&)>;

struct HttpLimits {
  std::size_t headerBytes = 8 * 1024;
  std::size_t bodyBytes = 16 * 1024;
  int headerSeconds = 10;  // whole request head, from the first byte or the previous answer
  int bodySeconds = 10;
  int idleSeconds = 30;    // keep-alive wait for the next request
  int writeSeconds = 10;
  int handshakeSeconds = 10;
  std::size_t maxConnections = 20000;
  std::size_t maxRequestsPerConnection = 100000;
  // A request refused unread (too big) is read on and thrown away up to here before the
  // connection closes, so that a client still sending its body gets the refusal, not a reset.
  std::size_t discardBytes = 4 << 20;
  bool operator==(const HttpLimits&) const = default;
};

// One JSON line per answered request; thread-safe. Each line goes out whole in one write(2)
// (appended, unbuffered), so a killed process leaves no line behind and none cut in two.
class AccessLog {
 public:
  // "-" standard error, "off" nothing, else a file appended to.
  explicit AccessLog(const std::string& where);
  ~AccessLog();
  AccessLog(const AccessLog&) = delete;
  AccessLog& operator=(const AccessLog&) = delete;
  void Write(std::string_view listener, const HttpRequest& req, int status, std::size_t bytes, long micros);
  // A path under `prefix` is logged with its next segment as "-": that segment is a secret.
  // Before the first request.
  void Mask(std::string prefix) { masks_.push_back(std::move(prefix)); }
  void Event(std::string_view listener, std::string_view peer, std::string_view what);

 private:
  void Put(const std::string& line);
  std::vector<std::string> masks_;
  int fd_ = -1;
  bool own_ = false;
};

class HttpServer {
 public:
  HttpServer(HttpLimits limits, int threads, AccessLog* log);
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // Binds now (throws std::runtime_error with a readable text); port 0 lets the system choose.
  // Returns the bound port. `tls` set: the listener speaks HTTPS only. `ownThreads` > 0: the
  // listener's connections run on threads of their own, which nothing else shares.
  int Listen(const std::string& name, const std::string& address, int port, Handler handler,
             std::shared_ptr<boost::asio::ssl::context> tls = nullptr, HttpLimits* ownLimits = nullptr,
             int ownThreads = 0);
  // How HttpRequest::client is told from a request (default: its peer); before Start.
  void ClientOf(std::function<std::string(const HttpRequest&)> resolve);
  void Start();
  void Stop();
  std::size_t Connections() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Loads a PEM certificate chain and key; throws std::runtime_error.
std::shared_ptr<boost::asio::ssl::context> MakeTlsContext(const std::string& certFile, const std::string& keyFile);

bool IsLoopbackAddress(const std::string& address);
std::string StatusText(int status);

}  // namespace house
