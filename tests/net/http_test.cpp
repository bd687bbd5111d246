#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/Scene.hpp"
#include "engine/net/Http.hpp"
#include "engine/net/Json.hpp"
#include "tests/support/LocalHttpServer.hpp"
#include "tests/support/PollHttp.hpp"

using namespace eng;
using eng::testsupport::Await;
using eng::testsupport::LocalHttpServer;
using eng::testsupport::PollUntil;

namespace {

// A port that is bound but not listening: connecting to it is refused, and nobody else can take it
// while the test runs.
class RefusingPort {
 public:
  RefusingPort() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
      throw std::runtime_error("cannot reserve a port");
    }
    port_ = ntohs(a.sin_port);
  }
  ~RefusingPort() { ::close(fd_); }
  int Port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

struct HttpFixture : ::testing::Test {
  std::mutex seenMutex;
  std::multimap<std::string, std::string> seenFields;
  std::string seenContentType;
  std::atomic<int> hanging{0};

  LocalHttpServer server{[this](httplib::Server& s, LocalHttpServer& self) {
    s.Get("/hello", [](const httplib::Request&, httplib::Response& res) { res.set_content("hello, world", "text/plain"); });
    s.Get(R"(/status/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
      res.status = std::stoi(req.matches[1]);
      res.set_content("status body", "text/plain");
    });
    s.Post("/echo", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard lock(seenMutex);
      seenFields = {req.params.begin(), req.params.end()};
      seenContentType = req.get_header_value("Content-Type");
      res.set_content("ok", "text/plain");
    });
    s.Get("/hang", [this, &self](const httplib::Request&, httplib::Response& res) {
      ++hanging;
      self.WaitForStop();
      res.status = 503;
    });
    s.Get(R"(/bytes/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
      res.set_content(std::string(std::stoul(req.matches[1]), 'x'), "text/plain");
    });
    // No Content-Length: only the write callback can notice the size.
    s.Get(R"(/chunked/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
      const std::size_t total = std::stoul(req.matches[1]);
      res.set_chunked_content_provider("text/plain", [total](std::size_t offset, httplib::DataSink& sink) {
        if (offset >= total) {
          sink.done();
          return true;
        }
        const std::string piece(std::min<std::size_t>(300, total - offset), 'x');
        return sink.write(piece.data(), piece.size());
      });
    });
    s.Get("/to-hello", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/hello"); });
    s.Get("/to-file", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("file:///etc/hostname"); });
  }};
  Log log;
  HttpClient client{log};  // after the server: it goes away first and closes its connections

  HttpFixture() { log.echo = false; }
  std::string Url(const std::string& path) const { return server.BaseUrl() + path; }

  // The single error line for a failed request names its address.
  void ExpectErrorLineFor(const std::string& url, const std::string& fragment = "") {
    int errors = 0;
    for (const auto& e : log.Entries()) {
      if (e.level != LogLevel::Error) continue;
      ++errors;
      EXPECT_NE(e.text.find(url), std::string::npos) << e.text;
      EXPECT_NE(e.text.find(fragment), std::string::npos) << e.text;
    }
    EXPECT_EQ(errors, 1);
  }
};

TEST_F(HttpFixture, GetGivesBodyAndStatus) {
  auto r = client.Get(Url("/hello"), 5);
  EXPECT_FALSE(r->Done());
  EXPECT_EQ(client.Running(), 1u);
  ASSERT_TRUE(Await(client, r));
  EXPECT_TRUE(r->Succeeded());
  EXPECT_EQ(r->Status(), 200);
  EXPECT_EQ(r->Body(), "hello, world");
  EXPECT_EQ(r->Error(), "");
  EXPECT_EQ(client.Running(), 0u);
  EXPECT_TRUE(log.Contains(Url("/hello")));
}

TEST_F(HttpFixture, PostFormFieldsArriveDecoded) {
  const std::vector<std::pair<std::string, std::string>> fields = {
      {"Mode", "Property"},
      {"name", "ミトカロもじめくり_Android_1.2.0"},
      {"tricky", "a&b=c"},
      {"plus and space", "1 + 1 = 2%"},
      {"empty", ""},
      {"lines", "one\ntwo"},
  };
  auto r = client.PostForm(Url("/echo"), fields, 5);
  ASSERT_TRUE(Await(client, r));
  ASSERT_TRUE(r->Succeeded()) << r->Error();
  std::lock_guard lock(seenMutex);
  EXPECT_EQ(seenContentType, "application/x-www-form-urlencoded");
  EXPECT_EQ(seenFields.size(), fields.size());
  for (const auto& [name, value] : fields) {
    auto it = seenFields.find(name);
    ASSERT_NE(it, seenFields.end()) << name;
    EXPECT_EQ(it->second, value) << name;
  }
}

TEST_F(HttpFixture, ErrorStatusFailsAndKeepsTheBody) {
  for (int status : {500, 404, 403}) {
    log.Clear();
    const std::string url = Url("/status/" + std::to_string(status));
    auto r = client.Get(url, 5);
    ASSERT_TRUE(Await(client, r));
    EXPECT_FALSE(r->Succeeded());
    EXPECT_EQ(r->Status(), status);
    EXPECT_EQ(r->Body(), "status body");
    EXPECT_EQ(r->Error(), "HTTP status " + std::to_string(status));
    ExpectErrorLineFor(url, r->Error());
  }
}

TEST_F(HttpFixture, ConnectionRefusedFailsWithoutWaitingForTheTimeOut) {
  RefusingPort closed;
  const std::string url = "http://127.0.0.1:" + std::to_string(closed.Port()) + "/x";
  auto r = client.Get(url, 30);
  // Well inside the 30 s: it must be the refusal that ends it.
  ASSERT_TRUE(Await(client, r, std::chrono::seconds(10)));
  EXPECT_FALSE(r->Succeeded());
  EXPECT_EQ(r->Status(), 0);
  EXPECT_NE(r->Error(), "");
  ExpectErrorLineFor(url, r->Error());
}

TEST_F(HttpFixture, ServerThatNeverAnswersFailsAfterTheTimeOut) {
  const std::string url = Url("/hang");
  auto r = client.Get(url, 1);
  ASSERT_TRUE(Await(client, r, std::chrono::seconds(15)));
  EXPECT_EQ(hanging.load(), 1);
  EXPECT_FALSE(r->Succeeded());
  EXPECT_EQ(r->Status(), 0);
  EXPECT_NE(r->Error().find("timed out"), std::string::npos) << r->Error();
  ExpectErrorLineFor(url, r->Error());
}

TEST_F(HttpFixture, BodyOverTheBoundFails) {
  client.SetMaxBodyBytes(1000);
  struct Case {
    std::string path;
    bool ok;
  };
  // With a length announced and without one; at the bound and one byte over.
  const std::vector<Case> cases = {
      {"/bytes/1000", true}, {"/bytes/1001", false}, {"/chunked/1000", true}, {"/chunked/1001", false},
      {"/chunked/50000", false},
  };
  for (const auto& c : cases) {
    log.Clear();
    const std::string url = Url(c.path);
    auto r = client.Get(url, 5);
    ASSERT_TRUE(Await(client, r)) << c.path;
    EXPECT_EQ(r->Succeeded(), c.ok) << c.path << ": " << r->Error();
    if (c.ok) {
      EXPECT_EQ(r->Body().size(), 1000u) << c.path;
    } else {
      EXPECT_EQ(r->Error(), "response body exceeds 1000 bytes") << c.path;
      EXPECT_LE(r->Body().size(), 1000u) << c.path;
      ExpectErrorLineFor(url, "1000");
    }
  }
}

TEST_F(HttpFixture, OnlyHttpAndHttpsAreFetchedOrFollowed) {
  auto followed = client.Get(Url("/to-hello"), 5);
  ASSERT_TRUE(Await(client, followed));
  EXPECT_TRUE(followed->Succeeded()) << followed->Error();
  EXPECT_EQ(followed->Body(), "hello, world");

  for (const std::string& url : {Url("/to-file"), std::string("file:///etc/hostname"), std::string("ftp://127.0.0.1:1/x")}) {
    log.Clear();
    auto r = client.Get(url, 5);
    ASSERT_TRUE(Await(client, r)) << url;
    EXPECT_FALSE(r->Succeeded()) << url;
    EXPECT_NE(r->Error(), "") << url;
    EXPECT_NE(r->Status() / 100, 2) << url;
    ExpectErrorLineFor(url);
  }
}

TEST_F(HttpFixture, CancelRemovesARunningRequestAndLeavesTheOthers) {
  auto stuck = client.Get(Url("/hang"), 30);
  auto other = client.Get(Url("/hello"), 5);
  ASSERT_TRUE(PollUntil(client, [&] { return hanging.load() == 1 && other->Done(); }));
  EXPECT_TRUE(other->Succeeded());
  EXPECT_EQ(client.Running(), 1u);

  client.Cancel(stuck);
  EXPECT_EQ(client.Running(), 0u);
  EXPECT_TRUE(stuck->Done());
  EXPECT_FALSE(stuck->Succeeded());
  EXPECT_EQ(stuck->Error(), "cancelled");

  // Repeated, on a finished request and on nothing: no effect.
  client.Cancel(stuck);
  client.Cancel(other);
  client.Cancel(nullptr);
  EXPECT_TRUE(other->Succeeded());
  EXPECT_EQ(other->Body(), "hello, world");
  client.Poll();
  EXPECT_EQ(stuck->Error(), "cancelled");
}

TEST_F(HttpFixture, DestroyingTheClientAbortsWhatIsStillRunning) {
  Log ownLog;
  ownLog.echo = false;
  auto own = std::make_unique<HttpClient>(ownLog);
  std::vector<std::shared_ptr<HttpRequest>> requests = {
      own->Get(Url("/hang"), 30),
      own->Get(Url("/hang"), 30),
      own->PostForm(Url("/echo"), {{"a", "b"}}, 30),  // may or may not finish first
  };
  ASSERT_TRUE(PollUntil(*own, [&] { return hanging.load() == 2; }));
  requests.push_back(own->Get(Url("/hello"), 30));  // never polled
  own.reset();
  for (const auto& r : requests) {
    EXPECT_TRUE(r->Done()) << r->Url();
    if (!r->Succeeded()) {
      EXPECT_NE(r->Error(), "") << r->Url();
    }
  }
  EXPECT_FALSE(requests[0]->Succeeded());
  EXPECT_FALSE(requests[1]->Succeeded());
  EXPECT_FALSE(requests[3]->Succeeded());
}

// A timed sequence awaiting a request.
class Fetcher : public Component {
 public:
  HttpClient* client = nullptr;
  std::string url;
  std::string got;
  int frameOfResume = -1;
  int* frame = nullptr;
  void Start() override { StartSequence(Run()); }

 private:
  Task Run() {
    auto r = client->Get(url, 5);
    co_await r;
    frameOfResume = *frame;
    got = r->Body();
  }
};

TEST_F(HttpFixture, TimedSequenceResumesOnceTheRequestIsDone) {
  Context ctx;
  ctx.log.echo = false;
  Scene scene{ctx};
  int frame = 0;
  Object& o = scene.CreateObject("Fetcher");
  Fetcher& f = o.Add<Fetcher>();
  f.client = &client;
  f.url = Url("/hello");
  f.frame = &frame;
  ASSERT_TRUE(PollUntil(client, [&] {
    ++frame;
    scene.Step(1.0f / 60.0f);
    return f.frameOfResume >= 0;
  }));
  EXPECT_EQ(f.got, "hello, world");
  EXPECT_GT(f.frameOfResume, 1);  // started in frame 1, done no earlier than its first poll
}

}  // namespace
