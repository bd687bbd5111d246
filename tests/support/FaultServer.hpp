#pragma once
// A scriptable stand-in for the house web service that misbehaves on purpose, on raw sockets so
// that it can do what no well-behaved HTTP server library does: hang after accepting, drip one
// byte a second, answer without a length, reset the connection in the middle of a body, or write
// arbitrary bytes. Each of the four start-up requests (and any other path, for redirect targets)
// has its own scripted fault; one request per connection.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <csignal>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "protocol/Wire.hpp"

namespace eng::testsupport {

class FaultServer {
 public:
  enum class Kind {
    Answer,        // status line, headers and body
    Hang,          // accept, read the request, never answer
    Raw,           // `body` is the whole response, bytes as they stand
    Drip,          // a proper answer, one byte a second
    ResetMidBody,  // headers announce the whole body; half of it, then a reset
  };
  struct Fault {
    Kind kind = Kind::Answer;
    int status = 200;
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;  // added to the answer's
    bool withLength = true;  // false: no Content-Length, the end of the body is the close
  };

  static constexpr const char* kCountryPath = protocol::wire::kCountryPath;
  static constexpr const char* kDataPath = protocol::wire::kDataPath;
  static constexpr const char* kProperty =
      R"([{"Bundle":"All","Maintenance":"False"},)"
      R"({"Bundle":"test.bundle","Maintenance":"False","ReviewVer":"0.0.0","AndroidID":"jp.mojimekuri.app","AndroidVer":"1.0.0"}])";

  static Fault Ok(std::string body) { return Fault{Kind::Answer, 200, std::move(body), {}, true}; }
  static Fault Status(int status, std::string body) { return Fault{Kind::Answer, status, std::move(body), {}, true}; }
  static Fault Redirect(const std::string& location, int status = 302) {
    return Fault{Kind::Answer, status, "", {{"Location", location}}, true};
  }
  static Fault Of(Kind kind, std::string body = "") { return Fault{kind, 200, std::move(body), {}, true}; }
  // `plain` compressed with gzip and announced as such.
  static Fault Gzip(const std::string& plain) {
    return Fault{Kind::Answer, 200, Compress(plain), {{"Content-Encoding", "gzip"}}, true};
  }

  // The four start-up answers default to a healthy service with nothing to show.
  FaultServer() {
    std::signal(SIGPIPE, SIG_IGN);
    faults_ = {{"country", Ok("JP")}, {"CommonInfo", Ok("[]")}, {"Property", Ok(kProperty)}, {"Nortification", Ok("null")}};
    listen_ = socket(AF_INET, SOCK_STREAM, 0);
    const int one = 1;
    setsockopt(listen_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (listen_ < 0 || bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(listen_, 64) != 0 ||
        getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
      throw std::runtime_error("fault server: cannot listen on 127.0.0.1");
    }
    port_ = ntohs(a.sin_port);
    acceptor_ = std::thread([this] { Accept(); });
  }
  ~FaultServer() {
    stopping_ = true;
    acceptor_.join();
    std::vector<std::thread> workers;
    {
      std::lock_guard lock(mutex_);
      workers.swap(workers_);
    }
    for (std::thread& t : workers) t.join();
    close(listen_);
  }
  FaultServer(const FaultServer&) = delete;
  FaultServer& operator=(const FaultServer&) = delete;

  std::string BaseUrl() const { return "http://127.0.0.1:" + std::to_string(port_); }

  // `what`: "country", "CommonInfo", "Property", "Nortification", or a path such as "/portal".
  void Set(const std::string& what, Fault f) {
    std::lock_guard lock(mutex_);
    faults_[what] = std::move(f);
  }
  void SetAll(const Fault& f) {
    for (const char* what : {"country", "CommonInfo", "Property", "Nortification"}) Set(what, f);
  }
  // The requests received so far, by name, in order of arrival.
  std::vector<std::string> Requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }

  static std::string Compress(const std::string& plain) {
    z_stream z{};
    // 16 + MAX_WBITS: a gzip wrapper around the deflate stream.
    if (deflateInit2(&z, 9, Z_DEFLATED, 16 + MAX_WBITS, 9, Z_DEFAULT_STRATEGY) != Z_OK) return {};
    std::string out(deflateBound(&z, plain.size()), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(plain.data()));
    z.avail_in = static_cast<uInt>(plain.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
  }

 private:
  void Accept() {
    while (!stopping_) {
      pollfd p{listen_, POLLIN, 0};
      if (poll(&p, 1, 20) <= 0) continue;
      const int fd = accept(listen_, nullptr, nullptr);
      if (fd < 0) continue;
      const int one = 1;
      setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      std::lock_guard lock(mutex_);
      workers_.emplace_back([this, fd] { Serve(fd); });
    }
  }

  // Waits for `fd` to be readable for at most `ms`, or until the server stops.
  bool Readable(int fd, int ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!stopping_ && std::chrono::steady_clock::now() < end) {
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, 20) > 0) return true;
    }
    return false;
  }
  // Sleeps `ms` in small steps; false once the server is stopping.
  bool Pause(int ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
      if (stopping_) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return !stopping_;
  }
  static bool Send(int fd, const std::string& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
      const ssize_t n = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) return false;
      sent += static_cast<std::size_t>(n);
    }
    return true;
  }

  // The request's name: "country", the form field Mode of a data request, or its path.
  std::string ReadRequest(int fd) {
    std::string in;
    std::size_t headEnd = std::string::npos;
    while ((headEnd = in.find("\r\n\r\n")) == std::string::npos) {
      if (in.size() > 65536 || !Readable(fd, 5000)) return {};
      char buf[4096];
      const ssize_t n = recv(fd, buf, sizeof buf, 0);
      if (n <= 0) return {};
      in.append(buf, static_cast<std::size_t>(n));
    }
    const std::string head = in.substr(0, headEnd);
    std::size_t length = 0;
    for (std::size_t at = 0; (at = head.find("\r\n", at)) != std::string::npos;) {
      at += 2;
      const std::string line = head.substr(at, head.find("\r\n", at) - at);
      const auto colon = line.find(':');
      if (colon == std::string::npos) continue;
      std::string name = line.substr(0, colon);
      for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      if (name == "content-length") length = std::stoul(line.substr(colon + 1));
    }
    std::string body = in.substr(headEnd + 4);
    while (body.size() < length) {
      if (!Readable(fd, 5000)) return {};
      char buf[4096];
      const ssize_t n = recv(fd, buf, sizeof buf, 0);
      if (n <= 0) return {};
      body.append(buf, static_cast<std::size_t>(n));
    }
    const auto sp1 = head.find(' ');
    const auto sp2 = head.find(' ', sp1 + 1);
    std::string path = head.substr(sp1 + 1, sp2 - sp1 - 1);
    path = path.substr(0, path.find('?'));
    if (path == kCountryPath) return "country";
    if (path == kDataPath) {
      const std::string field = "Mode=";
      for (std::size_t at = 0; at <= body.size();) {
        const std::size_t end = std::min(body.find('&', at), body.size());
        if (body.compare(at, field.size(), field) == 0) return body.substr(at + field.size(), end - at - field.size());
        at = end + 1;
      }
    }
    return path;
  }

  static std::string Head(const Fault& f, std::size_t length) {
    std::string h = "HTTP/1.1 " + std::to_string(f.status) + " Fault\r\nConnection: close\r\n";
    bool typed = false;
    for (const auto& [k, v] : f.headers) {
      h += k + ": " + v + "\r\n";
      typed = typed || k == "Content-Type";
    }
    if (!typed) h += "Content-Type: application/json\r\n";
    if (f.withLength) h += "Content-Length: " + std::to_string(length) + "\r\n";
    return h + "\r\n";
  }

  void Serve(int fd) {
    const std::string what = ReadRequest(fd);
    Fault f = Status(404, "no such page");
    {
      std::lock_guard lock(mutex_);
      requests_.push_back(what);
      if (auto it = faults_.find(what); it != faults_.end()) f = it->second;
    }
    switch (f.kind) {
      case Kind::Answer:
        Send(fd, Head(f, f.body.size()) + f.body);
        break;
      case Kind::Hang:
        while (Pause(50)) {
        }
        break;
      case Kind::Raw:
        Send(fd, f.body);
        break;
      case Kind::Drip:
        if (Send(fd, Head(f, f.body.size()))) {
          for (const char c : f.body) {
            if (!Send(fd, std::string(1, c)) || !Pause(1000)) break;
          }
        }
        break;
      case Kind::ResetMidBody: {
        Send(fd, Head(f, f.body.size()) + f.body.substr(0, f.body.size() / 2));
        Pause(50);
        // A zero linger turns the close into a reset.
        const linger hard{1, 0};
        setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
        break;
      }
    }
    if (f.kind != Kind::ResetMidBody) shutdown(fd, SHUT_WR);
    // Let the client read what was sent before the socket goes.
    if (f.kind != Kind::ResetMidBody) Readable(fd, 200);
    close(fd);
  }

  int listen_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread acceptor_;
  mutable std::mutex mutex_;
  std::map<std::string, Fault> faults_;
  std::vector<std::string> requests_;
  std::vector<std::thread> workers_;
};

}  // namespace eng::testsupport
