#include "server/Http.hpp"

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cerrno>
#include <ctime>
#include <stdexcept>
#include <type_traits>

namespace house {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

const std::string* HttpRequest::Header(std::string_view lowerName) const {
  for (const auto& [k, v] : headers) {
    if (k == lowerName) return &v;
  }
  return nullptr;
}

std::string StatusText(int status) {
  return std::string(http::obsolete_reason(static_cast<http::status>(status)));
}

bool IsLoopbackAddress(const std::string& address) {
  boost::system::error_code ec;
  const auto a = asio::ip::make_address(address, ec);
  return !ec && a.is_loopback();
}

namespace {

void JsonEscape(std::string& out, std::string_view s) {
  for (const unsigned char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      default:
        if (c < 0x20 || c == 0x7f) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
}

std::string UtcNow() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t t = std::chrono::system_clock::to_time_t(now);
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[96];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(ms));
  return buf;
}

}  // namespace

AccessLog::AccessLog(const std::string& where) {
  if (where == "off") return;
  if (where.empty() || where == "-") {
    fd_ = STDERR_FILENO;
    return;
  }
  fd_ = ::open(where.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd_ < 0) throw std::runtime_error("cannot open the access log " + where);
  own_ = true;
  // A line cut short by a crash is ended here, so that the next one starts on a line of its own.
  struct stat st {};
  char last = '\n';
  if (fstat(fd_, &st) == 0 && st.st_size > 0 && pread(fd_, &last, 1, st.st_size - 1) == 1 && last != '\n') Put("\n");
}

AccessLog::~AccessLog() {
  if (own_ && fd_ >= 0) ::close(fd_);
}

void AccessLog::Put(const std::string& line) {
  // One call for the whole line; a short write (a full disk) is finished, never interleaved with
  // another line's start, since O_APPEND places every write at the end as one piece.
  std::size_t done = 0;
  while (done < line.size()) {
    const ssize_t n = ::write(fd_, line.data() + done, line.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

void AccessLog::Write(std::string_view listener, const HttpRequest& req, int status, std::size_t bytes, long micros) {
  if (fd_ < 0) return;
  std::string line;
  line.reserve(200);
  line += "{\"time\":\"" + UtcNow() + "\",\"listener\":\"";
  JsonEscape(line, listener);
  line += "\",\"peer\":\"";
  JsonEscape(line, req.client.empty() ? req.peer : req.client);
  line += "\",\"method\":\"";
  JsonEscape(line, req.method.substr(0, 16));
  line += "\",\"path\":\"";
  std::string path = req.path;
  for (const std::string& m : masks_) {
    if (path.rfind(m, 0) != 0) continue;
    const auto end = path.find('/', m.size());
    path = m + "-" + (end == std::string::npos ? std::string() : path.substr(end));
  }
  JsonEscape(line, std::string_view(path).substr(0, 256));
  line += "\",\"status\":" + std::to_string(status) + ",\"bytes\":" + std::to_string(bytes) +
          ",\"micros\":" + std::to_string(micros) + "}\n";
  Put(line);
}

void AccessLog::Event(std::string_view listener, std::string_view peer, std::string_view what) {
  if (fd_ < 0) return;
  std::string line = "{\"time\":\"" + UtcNow() + "\",\"listener\":\"";
  JsonEscape(line, listener);
  line += "\",\"peer\":\"";
  JsonEscape(line, peer);
  line += "\",\"event\":\"";
  JsonEscape(line, what);
  line += "\"}\n";
  Put(line);
}

struct Listener {
  std::string name;
  Handler handler;
  std::shared_ptr<asio::ssl::context> tls;
  HttpLimits limits;
  std::unique_ptr<tcp::acceptor> acceptor;
  std::vector<asio::io_context*> homes;  // the contexts its connections live on
  std::atomic<std::size_t> next{0};
  asio::io_context& Next() { return *homes[next++ % homes.size()]; }
};

struct HttpServer::Impl {
  HttpLimits limits;
  int threads;
  AccessLog* log;
  std::atomic<std::size_t> connections{0};
  bool started = false;
  std::vector<std::unique_ptr<Listener>> listeners;
  std::vector<std::thread> pool;
  std::function<std::string(const HttpRequest&)> clientOf;
  // One single-threaded context per thread: a connection lives on one of them from accept to
  // close, so its reads, writes and time-outs never run on two threads at once, and no strand
  // or lock is needed. Last, so that they go first: their destructors end the connections'
  // coroutines, which still count themselves out of `connections`. The first `threads` are
  // shared; a listener with threads of its own has its contexts after them.
  std::vector<std::unique_ptr<asio::io_context>> ios;

  Impl(HttpLimits l, int t, AccessLog* lg) : limits(l), threads(t), log(lg) {
    for (int i = 0; i < t; ++i) ios.push_back(std::make_unique<asio::io_context>(1));
  }
  ~Impl() {
    // Acceptors before the context they belong to.
    for (auto& l : listeners) l->acceptor.reset();
  }

  asio::awaitable<void> Accept(Listener& l);
  template <class Stream>
  asio::awaitable<void> Serve(Listener& l, Stream& stream, std::string peer, bool tls);
  asio::awaitable<void> Connection(Listener& l, tcp::socket socket);
};

namespace {

constexpr auto kUse = asio::as_tuple(asio::use_awaitable);

void Finish(HttpResponse& res, http::response<http::string_body>& out, bool keepAlive) {
  out.result(static_cast<unsigned>(res.status));
  out.set(http::field::content_type, res.contentType);
  out.set("X-Content-Type-Options", "nosniff");
  for (auto& [k, v] : res.headers) out.insert(k, v);
  out.body() = std::move(res.body);
  out.keep_alive(keepAlive);
  out.prepare_payload();
}

// The answer to a request that could not be read; the connection closes after it.
int ReadErrorStatus(const boost::system::error_code& ec) {
  if (ec == http::error::header_limit) return 431;
  if (ec == http::error::body_limit) return 413;
  return 400;
}

// After a refusal sent unread: the rest of what the client sends is read and dropped, up to a
// bound, so that closing with unread bytes does not reset the connection before the client has
// read the refusal.
template <class Stream>
asio::awaitable<void> Discard(Stream& stream, const HttpLimits& limits) {
  boost::system::error_code ec;
  if constexpr (std::is_same_v<Stream, beast::tcp_stream>) stream.socket().shutdown(tcp::socket::shutdown_send, ec);
  beast::get_lowest_layer(stream).expires_after(std::chrono::seconds(limits.bodySeconds));
  std::vector<char> scratch(16384);
  std::size_t left = limits.discardBytes;
  while (left > 0) {
    auto [rec, got] = co_await stream.async_read_some(asio::buffer(scratch.data(), std::min(left, scratch.size())), kUse);
    if (rec) break;
    left -= std::min(left, got);
  }
}

}  // namespace

template <class Stream>
asio::awaitable<void> HttpServer::Impl::Serve(Listener& l, Stream& stream, std::string peer, bool tls) {
  beast::flat_buffer buffer(l.limits.headerBytes + 1024);
  auto& socket = beast::get_lowest_layer(stream);
  for (std::size_t n = 0; n < l.limits.maxRequestsPerConnection; ++n) {
    http::request_parser<http::string_body> parser;
    parser.header_limit(static_cast<std::uint32_t>(l.limits.headerBytes));
    parser.body_limit(l.limits.bodyBytes);
    if (n > 0 && buffer.size() == 0) {
      // Between requests the idle wait, up to the next request's first byte.
      socket.expires_after(std::chrono::seconds(l.limits.idleSeconds));
      auto [iec, first] = co_await stream.async_read_some(buffer.prepare(4096), kUse);
      if (iec) co_return;
      buffer.commit(first);
    }
    // One deadline for the whole head from its first byte: a client that trickles bytes gains nothing.
    socket.expires_after(std::chrono::seconds(l.limits.headerSeconds));
    auto [ec, got] = co_await http::async_read_header(stream, buffer, parser, kUse);
    if (ec == http::error::end_of_stream || ec == asio::error::eof || ec == asio::error::connection_reset) co_return;
    if (ec == beast::error::timeout) {
      log->Event(l.name, peer, "request head timed out");
      co_return;
    }
    const auto started = std::chrono::steady_clock::now();
    HttpRequest req;
    req.peer = peer;
    req.client = peer;
    req.tls = tls;
    HttpResponse res;
    bool readOk = !ec;
    if (readOk && !parser.is_done()) {
      socket.expires_after(std::chrono::seconds(l.limits.bodySeconds));
      auto [ec2, got2] = co_await http::async_read(stream, buffer, parser, kUse);
      if (ec2 == beast::error::timeout) {
        log->Event(l.name, peer, "request body timed out");
        co_return;
      }
      if (ec2) {
        ec = ec2;
        readOk = false;
      }
    }
    if (!readOk) {
      if (ec == asio::error::eof || ec == asio::error::connection_reset || ec == asio::error::operation_aborted) co_return;
      const int status = ReadErrorStatus(ec);
      res.Text(status, "Error: " + StatusText(status) + "\n");
      req.method = "-";
      req.path = "-";
      req.keepAlive = false;
    } else {
      auto msg = parser.release();
      req.method = std::string(msg.method_string());
      req.target = std::string(msg.target());
      const auto q = req.target.find('?');
      req.path = req.target.substr(0, q);
      if (q != std::string::npos) req.query = req.target.substr(q + 1);
      for (const auto& f : msg) {
        std::string name(f.name_string());
        for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        req.headers.emplace_back(std::move(name), std::string(f.value()));
      }
      req.body = std::move(msg.body());
      req.keepAlive = msg.keep_alive();
      if (clientOf) req.client = clientOf(req);
      try {
        l.handler(req, res);
        if (res.later) {
          auto later = std::move(res.later);
          res.later = nullptr;
          const auto home = co_await asio::this_coro::executor;
          auto wake = std::make_shared<asio::steady_timer>(home, asio::steady_timer::time_point::max());
          // `resume` comes from another thread; the timer is touched on this connection's own.
          if (later([home, wake] { asio::post(home, [wake] { wake->cancel(); }); })) {
            co_await wake->async_wait(kUse);
          }
        }
      } catch (const std::exception& e) {
        // The reason goes to the log only: answers never carry internals.
        log->Event(l.name, peer, std::string("handler failed: ") + e.what());
        res = HttpResponse{};
        res.Text(500, "Error: internal error\n");
      }
    }
    const bool keepAlive = req.keepAlive && !res.close;
    http::response<http::string_body> out{http::status::ok, 11};
    const int status = res.status;
    Finish(res, out, keepAlive);
    const std::size_t bytes = out.body().size();
    if (req.method == "HEAD") {
      // The head of the GET answer: its length, without its body.
      out.body().clear();
      out.content_length(bytes);
    }
    // Logged before it is sent: a service stopping right after still has the line.
    log->Write(l.name, req, status, bytes,
               static_cast<long>(std::chrono::duration_cast<std::chrono::microseconds>(
                                     std::chrono::steady_clock::now() - started)
                                     .count()));
    socket.expires_after(std::chrono::seconds(l.limits.writeSeconds));
    auto [wec, wrote] = co_await http::async_write(stream, out, kUse);
    if (!readOk && !wec) co_await Discard(stream, l.limits);
    if (wec || !keepAlive) co_return;
  }
}

asio::awaitable<void> HttpServer::Impl::Connection(Listener& l, tcp::socket socket) {
  struct Count {
    std::atomic<std::size_t>& n;
    ~Count() { --n; }
  } count{connections};
  boost::system::error_code ec;
  const auto remote = socket.remote_endpoint(ec);
  std::string peer = ec ? std::string("?") : remote.address().to_string();
  if (remote.address().is_v6() && remote.address().to_v6().is_v4_mapped()) {
    peer = asio::ip::make_address_v4(asio::ip::v4_mapped, remote.address().to_v6()).to_string();
  }
  socket.set_option(tcp::no_delay(true), ec);
  if (l.tls) {
    beast::ssl_stream<beast::tcp_stream> stream(beast::tcp_stream(std::move(socket)), *l.tls);
    beast::get_lowest_layer(stream).expires_after(std::chrono::seconds(l.limits.handshakeSeconds));
    auto [hec] = co_await stream.async_handshake(asio::ssl::stream_base::server, kUse);
    if (hec) {
      log->Event(l.name, peer, "TLS handshake failed");
      co_return;
    }
    co_await Serve(l, stream, peer, true);
    beast::get_lowest_layer(stream).expires_after(std::chrono::seconds(2));
    co_await stream.async_shutdown(kUse);
  } else {
    beast::tcp_stream stream(std::move(socket));
    co_await Serve(l, stream, peer, false);
    stream.socket().shutdown(tcp::socket::shutdown_send, ec);
  }
}

asio::awaitable<void> HttpServer::Impl::Accept(Listener& l) {
  for (;;) {
    asio::io_context& home = l.Next();
    auto [ec, socket] = co_await l.acceptor->async_accept(home, kUse);
    if (ec == asio::error::operation_aborted || !l.acceptor->is_open()) co_return;
    if (ec) {
      // Out of descriptors and the like: wait a little instead of spinning.
      asio::steady_timer t(co_await asio::this_coro::executor, std::chrono::milliseconds(50));
      co_await t.async_wait(kUse);
      continue;
    }
    if (connections.load() >= l.limits.maxConnections) {
      boost::system::error_code ignored;
      socket.close(ignored);
      continue;
    }
    ++connections;
    asio::co_spawn(home, Connection(l, std::move(socket)), asio::detached);
  }
}

HttpServer::HttpServer(HttpLimits limits, int threads, AccessLog* log)
    : impl_(std::make_unique<Impl>(limits, threads < 1 ? 1 : threads, log)) {
  // Many idle connections must not run the process out of descriptors before the limit above.
  rlimit r{};
  if (getrlimit(RLIMIT_NOFILE, &r) == 0 && r.rlim_cur < r.rlim_max) {
    r.rlim_cur = r.rlim_max;
    setrlimit(RLIMIT_NOFILE, &r);
  }
}

HttpServer::~HttpServer() { Stop(); }

int HttpServer::Listen(const std::string& name, const std::string& address, int port, Handler handler,
                       std::shared_ptr<asio::ssl::context> tls, HttpLimits* ownLimits, int ownThreads) {
  boost::system::error_code ec;
  const auto addr = asio::ip::make_address(address, ec);
  if (ec) throw std::runtime_error("not an IP address: " + address);
  auto l = std::make_unique<Listener>();
  l->name = name;
  l->handler = std::move(handler);
  l->tls = std::move(tls);
  l->limits = ownLimits ? *ownLimits : impl_->limits;
  if (ownThreads > 0) {
    for (int i = 0; i < ownThreads; ++i) {
      impl_->ios.push_back(std::make_unique<asio::io_context>(1));
      l->homes.push_back(impl_->ios.back().get());
    }
  } else {
    for (int i = 0; i < impl_->threads; ++i) l->homes.push_back(impl_->ios[static_cast<std::size_t>(i)].get());
  }
  l->acceptor = std::make_unique<tcp::acceptor>(*l->homes[0]);
  const tcp::endpoint ep(addr, static_cast<unsigned short>(port));
  l->acceptor->open(ep.protocol(), ec);
  if (!ec) l->acceptor->set_option(asio::socket_base::reuse_address(true), ec);
  if (!ec) l->acceptor->bind(ep, ec);
  if (!ec) l->acceptor->listen(asio::socket_base::max_listen_connections, ec);
  if (ec) throw std::runtime_error("cannot listen on " + address + ":" + std::to_string(port) + ": " + ec.message());
  const int bound = l->acceptor->local_endpoint().port();
  impl_->listeners.push_back(std::move(l));
  return bound;
}

void HttpServer::Start() {
  if (impl_->started) return;
  impl_->started = true;
  for (auto& l : impl_->listeners) asio::co_spawn(*l->homes[0], impl_->Accept(*l), asio::detached);
  for (auto& io : impl_->ios) {
    asio::io_context* c = io.get();
    impl_->pool.emplace_back([c] {
      // Kept running while it has no connection.
      auto guard = asio::make_work_guard(*c);
      c->run();
    });
  }
}

void HttpServer::Stop() {
  if (!impl_) return;
  for (auto& io : impl_->ios) io->stop();
  for (auto& t : impl_->pool) {
    if (t.joinable()) t.join();
  }
  impl_->pool.clear();
  for (auto& l : impl_->listeners) {
    boost::system::error_code ec;
    if (l->acceptor) l->acceptor->close(ec);
  }
}

std::size_t HttpServer::Connections() const { return impl_->connections.load(); }

void HttpServer::ClientOf(std::function<std::string(const HttpRequest&)> resolve) {
  impl_->clientOf = std::move(resolve);
}

std::shared_ptr<asio::ssl::context> MakeTlsContext(const std::string& certFile, const std::string& keyFile) {
  auto ctx = std::make_shared<asio::ssl::context>(asio::ssl::context::tls_server);
  ctx->set_options(asio::ssl::context::default_workarounds | asio::ssl::context::no_sslv2 |
                   asio::ssl::context::no_sslv3 | asio::ssl::context::no_tlsv1 | asio::ssl::context::no_tlsv1_1 |
                   asio::ssl::context::single_dh_use);
  boost::system::error_code ec;
  ctx->use_certificate_chain_file(certFile, ec);
  if (ec) throw std::runtime_error("cannot read the TLS certificate " + certFile + ": " + ec.message());
  ctx->use_private_key_file(keyFile, asio::ssl::context::pem, ec);
  if (ec) throw std::runtime_error("cannot read the TLS key " + keyFile + ": " + ec.message());
  return ctx;
}

}  // namespace house
