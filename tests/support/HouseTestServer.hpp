#pragma once
// A scriptable stand-in for the house web service, for scenario tests and manual runs: the
// start-up routes on 127.0.0.1, each answer set by the test, every request recorded.
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "protocol/Wire.hpp"
#include "tests/support/LocalHttpServer.hpp"

namespace eng::testsupport {

class HouseTestServer {
 public:
  struct Request {
    std::string method;
    std::string path;
    std::multimap<std::string, std::string> fields;  // query and form fields, decoded

    // The first value of a field, empty when absent.
    std::string Field(const std::string& name) const {
      auto it = fields.find(name);
      return it == fields.end() ? std::string() : it->second;
    }
  };

  struct Answer {
    int status = 200;
    std::string body;
    int delayMs = 0;
    bool hang = false;  // accept and never answer while the server runs
  };

  static constexpr const char* kCountryPath = protocol::wire::kCountryPath;
  static constexpr const char* kDataPath = protocol::wire::kDataPath;
  static constexpr const char* kDefaultProperty =
      R"([{"Bundle":"All","Maintenance":"False"},)"
      R"({"Bundle":"test.bundle","Maintenance":"False","ReviewVer":"0.0.0","AndroidID":"jp.mojimekuri.app","AndroidVer":"1.0.0"}])";

  explicit HouseTestServer(int port = 0)
      : answers_{{"country", {200, "JP"}},
                 {"CommonInfo", {200, "[]"}},
                 {"Property", {200, kDefaultProperty}},
                 {"Nortification", {200, "null"}}},
        server_([this](httplib::Server& s, LocalHttpServer&) { Routes(s); }, port) {}

  std::string BaseUrl() const { return server_.BaseUrl(); }
  int Port() const { return server_.Port(); }

  // `what`: "country", "CommonInfo", "Property" or "Nortification".
  void Set(const std::string& what, int status, std::string body, int delayMs = 0) {
    std::lock_guard lock(mutex_);
    Answer& a = Slot(what);
    a = Answer{status, std::move(body), delayMs, false};
  }
  void Hang(const std::string& what) {
    std::lock_guard lock(mutex_);
    Slot(what).hang = true;
  }
  Answer Get(const std::string& what) {
    std::lock_guard lock(mutex_);
    return Slot(what);
  }

  // Every request received so far, in order of arrival.
  std::vector<Request> Requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }

  // Called (on a server thread) for every request as it arrives.
  void OnRequest(std::function<void(const Request&)> f) {
    std::lock_guard lock(mutex_);
    onRequest_ = std::move(f);
  }

 private:
  Answer& Slot(const std::string& what) {
    auto it = answers_.find(what);
    if (it == answers_.end()) throw std::invalid_argument("house test server: no answer named " + what);
    return it->second;
  }

  void Routes(httplib::Server& s) {
    s.Get(kCountryPath, [this](const httplib::Request& req, httplib::Response& res) {
      Serve(req, res, "country", "text/plain");
    });
    s.Post(kDataPath, [this](const httplib::Request& req, httplib::Response& res) {
      const std::string mode = req.has_param("Mode") ? req.get_param_value("Mode") : std::string();
      if (mode == "CommonInfo" || mode == "Property" || mode == "Nortification") {
        Serve(req, res, mode, "application/json");
      } else {
        Record(req);
        res.status = 400;
        res.set_content("unknown Mode", "text/plain");
      }
    });
  }

  void Record(const httplib::Request& req) {
    Request r{req.method, req.path, {req.params.begin(), req.params.end()}};
    std::function<void(const Request&)> notify;
    {
      std::lock_guard lock(mutex_);
      requests_.push_back(r);
      notify = onRequest_;
    }
    if (notify) notify(r);
  }

  void Serve(const httplib::Request& req, httplib::Response& res, const std::string& what, const char* type) {
    Record(req);
    const Answer a = Get(what);
    if (a.hang) {
      server_.WaitForStop();
      res.status = 503;
      return;
    }
    if (a.delayMs > 0 && !server_.Sleep(std::chrono::milliseconds(a.delayMs))) {
      res.status = 503;
      return;
    }
    res.status = a.status;
    res.set_content(a.body, type);
  }

  mutable std::mutex mutex_;
  std::map<std::string, Answer> answers_;
  std::vector<Request> requests_;
  std::function<void(const Request&)> onRequest_;
  LocalHttpServer server_;  // last: it stops before the state its handlers use goes away
};

}  // namespace eng::testsupport
