#pragma once
// An httplib server on 127.0.0.1 with a port chosen by the OS, serving on its own thread from
// construction to destruction. Handlers that sleep or hang use Sleep / WaitForStop so that the
// destructor never waits on them.
#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

namespace eng::testsupport {

class LocalHttpServer {
 public:
  // `routes` registers the handlers; `port` 0 lets the OS choose.
  explicit LocalHttpServer(const std::function<void(httplib::Server&, LocalHttpServer&)>& routes, int port = 0) {
    // A client that gave up closes its end; writing the late answer must not kill the process.
    std::signal(SIGPIPE, SIG_IGN);
    // Idle keep-alive connections hold a worker until this expires, and stopping waits for them.
    server_.set_keep_alive_timeout(1);
    // Headers and body go out in separate writes; without this the body waits for a delayed ACK.
    server_.set_tcp_nodelay(true);
    routes(server_, *this);
    if (port == 0) {
      port_ = server_.bind_to_any_port("127.0.0.1");
    } else {
      port_ = server_.bind_to_port("127.0.0.1", port) ? port : -1;
    }
    if (port_ <= 0) throw std::runtime_error("test server: cannot bind 127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    // stop() is a no-op until the accept loop runs, so do not hand out a server before that.
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }

  ~LocalHttpServer() {
    {
      std::lock_guard lock(stopMutex_);
      stopping_ = true;
    }
    stopCv_.notify_all();
    server_.stop();
    thread_.join();
  }

  LocalHttpServer(const LocalHttpServer&) = delete;
  LocalHttpServer& operator=(const LocalHttpServer&) = delete;

  int Port() const { return port_; }
  std::string BaseUrl() const { return "http://127.0.0.1:" + std::to_string(port_); }

  // For handlers: sleeps, but returns early (false) once the server is stopping.
  bool Sleep(std::chrono::milliseconds d) {
    std::unique_lock lock(stopMutex_);
    return !stopCv_.wait_for(lock, d, [this] { return stopping_; });
  }
  // For handlers: blocks until the server is stopping.
  void WaitForStop() {
    std::unique_lock lock(stopMutex_);
    stopCv_.wait(lock, [this] { return stopping_; });
  }

 private:
  httplib::Server server_;
  int port_ = -1;
  std::thread thread_;
  std::mutex stopMutex_;
  std::condition_variable stopCv_;
  bool stopping_ = false;
};

}  // namespace eng::testsupport
