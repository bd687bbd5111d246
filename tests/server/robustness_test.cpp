// A hostile client's tricks leave the service answering everyone else: slow request heads, huge
// bodies and heads, a thousand idle connections, malformed requests and forms. And a change the
// admin page reported as saved survives the process being killed mid-work.
#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <set>
#include <thread>

#include "server/AdminCli.hpp"
#include "tests/server/AdminClient.hpp"
#include "tests/server/ServerFixture.hpp"

namespace servertest {
namespace {

const char* kData = "/appli/AppProperty/mysql_GetData.php";

// Returns a connected socket that the caller must close, or -1 with nothing left open. If socket()
// fails, the first half of the condition stops connect() from being called on a bad descriptor.
int Connect(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    if (fd >= 0) close(fd);
    return -1;
  }
  return fd;
}

// send() may take just part of the data, so the loop goes on from done until all is handed over.
// True means that the kernel took the bytes, not that the server read them.
bool SendAll(int fd, const std::string& s) {
  std::size_t done = 0;
  while (done < s.size()) {
    // Without MSG_NOSIGNAL, writing to a connection the server has closed would raise SIGPIPE and
    // end the test program; with it, send() returns an error and this function false.
    const ssize_t n = send(fd, s.data() + done, s.size() - done, MSG_NOSIGNAL);
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// Reads until the server closes (or `waitMs` passes); returns what came and whether it closed.
std::pair<std::string, bool> ReadToClose(int fd, int waitMs) {
  std::string got;
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
  while (std::chrono::steady_clock::now() < end) {
    // Short waits of 50 ms let the loop look at the deadline even when nothing arrives.
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 50) <= 0) continue;
    char buf[4096];
    const ssize_t n = recv(fd, buf, sizeof buf, 0);
    // Zero is an orderly close and a negative value an error such as a reset; both count as
    // closed, because a server that drops unread input may end the connection either way.
    if (n <= 0) return {got, true};
    got.append(buf, static_cast<std::size_t>(n));
  }
  return {got, false};
}

// One ordinary device's Property request.
bool Answers(int port) {
  // The expected body is the Property answer while neither maintenance nor a version for
  // test.bundle is published. Published news does not alter it, so the kill test can use this
  // check too. The five-second limits turn a stuck service into a false instead of a hanging test.
  httplib::Client c("127.0.0.1", port);
  c.set_connection_timeout(5);
  c.set_read_timeout(5);
  auto r = c.Post(kData, "Mode=Property&Bundle=test.bundle", "application/x-www-form-urlencoded");
  return r && r->status == 200 && r->body == R"([{"Bundle":"All","Maintenance":"False"}])";
}

// A service on a new SQLite file with very small limits, so that each deadline passes within a
// second or two and modest inputs are already too large.
class Hostile : public testing::Test {
 protected:
  Hostile() {
    house::Config cfg = TestConfig("sqlite:" + dir_.Path("h.sqlite"), dir_.Path());
    cfg.limits.headerSeconds = 1;
    cfg.limits.idleSeconds = 2;
    cfg.limits.bodySeconds = 1;
    cfg.limits.headerBytes = 8 * 1024;
    cfg.limits.bodyBytes = 16 * 1024;
    // The tests open many connections from one address and expect ordinary requests beside them to
    // be answered, so the rate limit must not interfere.
    cfg.ratePerSecond = 0;
    service_ = std::make_unique<house::Service>(cfg);
    service_->Start();
  }
  int Port() const { return service_->HousePort(); }
  // Declared before service_, so it is destroyed after it: the service is gone before the
  // directory holding its database is removed.
  TempDir dir_;
  std::unique_ptr<house::Service> service_;
};

TEST_F(Hostile, SlowRequestHeadsAreCutOffWhileOthersAreAnswered) {
  std::vector<int> slow;
  for (int i = 0; i < 20; ++i) {
    const int fd = Connect(Port());
    ASSERT_GE(fd, 0);
    // The head has no closing blank line, so the server has to go on waiting for the rest of it.
    ASSERT_TRUE(SendAll(fd, "POST /appli/AppProperty/mysql_GetData.php HTTP/1.1\r\nHost: x\r\n"));
    slow.push_back(fd);
  }
  // A byte now and then, well inside any per-read time-out; the head's own deadline ends them.
  std::set<int> closed;
  // At least 60 waits of 100 ms give the server some six seconds to end heads whose deadline is
  // one second. Each open connection gets another byte per round, so a limit that restarts with
  // each read would let them live on.
  for (int tick = 0; tick < 60 && closed.size() < slow.size(); ++tick) {
    for (const int fd : slow) {
      if (closed.count(fd)) continue;
      // A close shows in two ways: sending fails here, or the read below returns zero or an error.
      // Either puts the socket in the set.
      if (!SendAll(fd, "X")) {
        closed.insert(fd);
        continue;
      }
      pollfd p{fd, POLLIN, 0};
      // Polling without waiting keeps one quiet connection from delaying the bytes for the others.
      // If recv() returns data, such as a refusal, the socket stays in the loop until its close is
      // seen in a later round.
      if (poll(&p, 1, 0) > 0) {
        char b[256];
        if (recv(fd, b, sizeof b, 0) <= 0) closed.insert(fd);
      }
    }
    // About twice a second an ordinary request has to succeed while the slow heads are still open.
    if (tick % 5 == 0) {
      EXPECT_TRUE(Answers(Port()));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_EQ(closed.size(), slow.size());
  for (const int fd : slow) close(fd);
  EXPECT_TRUE(Answers(Port()));
}

TEST_F(Hostile, HugeBodiesAndHeadsAreRefusedUnread) {
  struct Case {
    std::string head;
    std::string status;
  };
  // The first case declares a billion body bytes but sends none, so the 413 has to come from the
  // head alone. The second declares a chunk of hex 100000, which is 1,048,576 bytes, and sends
  // 20,000 of them, already past the 16 KiB body limit. The last two exceed the 8 KiB head limit,
  // once in a header and once in the request line.
  const std::vector<Case> cases = {
      {"POST /appli/AppProperty/mysql_GetData.php HTTP/1.1\r\nHost: x\r\nContent-Length: 1000000000\r\n"
       "Content-Type: application/x-www-form-urlencoded\r\n\r\n",
       "413"},
      {"POST /appli/AppProperty/mysql_GetData.php HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n"
       "100000\r\n" + std::string(20000, 'a'),
       "413"},
      {"GET /appli/ipcheck_v2.php HTTP/1.1\r\nHost: x\r\nX-Big: " + std::string(100000, 'b') + "\r\n\r\n", "431"},
      {"GET /" + std::string(20000, 'p') + " HTTP/1.1\r\nHost: x\r\n\r\n", "431"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.head.substr(0, 70));
    const int fd = Connect(Port());
    ASSERT_GE(fd, 0);
    SendAll(fd, c.head);  // the server may close before all of it is taken
    const auto [got, closed] = ReadToClose(fd, 5000);
    close(fd);
    EXPECT_TRUE(closed);
    // "HTTP/1.1 " is 9 characters and the status 3, so the first 12 characters of the answer hold
    // both.
    EXPECT_EQ(got.substr(0, 12), "HTTP/1.1 " + c.status) << got.substr(0, 200);
    EXPECT_NE(got.find("Error"), std::string::npos);
    EXPECT_TRUE(Answers(Port()));
  }
}

TEST_F(Hostile, AThousandIdleConnectionsDoNotStarveOthers) {
  rlimit r{};
  getrlimit(RLIMIT_NOFILE, &r);
  // A thousand connections with both ends here take 2,000 descriptors; 4,096 leaves room for the
  // database, the listeners and the ordinary requests.
  if (r.rlim_cur < 4096) {
    // Both ends of every connection live in this process.
    r.rlim_cur = 4096;
    if (r.rlim_max < r.rlim_cur) r.rlim_max = r.rlim_cur;  // only root may raise the ceiling
    // Raising the hard limit fails for an ordinary user, and then the test is skipped instead of
    // failing at some connection on the way.
    if (setrlimit(RLIMIT_NOFILE, &r) != 0) GTEST_SKIP() << "needs 4096 file descriptors (ulimit -n)";
  }
  std::vector<int> idle;
  for (int i = 0; i < 1000; ++i) {
    const int fd = Connect(Port());
    ASSERT_GE(fd, 0) << "connection " << i;
    idle.push_back(fd);
  }
  for (int i = 0; i < 20; ++i) EXPECT_TRUE(Answers(Port())) << i;
  // The idle ones are let go after the head's deadline.
  int closed = 0;
  // The connections were opened close together, so their deadlines run out while the first ones
  // are waited for and the later reads return quickly. The second member of the pair is true for a
  // close and adds one.
  for (const int fd : idle) closed += ReadToClose(fd, 3000).second;
  EXPECT_EQ(closed, 1000);
  for (const int fd : idle) close(fd);
}

TEST_F(Hostile, MalformedRequestsGetClearRefusals) {
  struct Case {
    std::string bytes;
    std::string status;
  };
  // The length of 11 in the first case is needed because the bytes contain a zero, which would end
  // an ordinary C string. In the last two cases the Content-Length matches the body, 9 for
  // "Mode=%G1&" and 12 for "Mode=Propert", so the refusal concerns the content and not a body that
  // is still incomplete.
  const std::vector<Case> cases = {
      {std::string("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03", 11) + std::string(100, '\x7f') + "\r\n\r\n", "400"},
      {"GARBAGE\r\n\r\n", "400"},
      {"GET / HTTP/9.9\r\nHost: x\r\n\r\n", "400"},
      {"POST /appli/AppProperty/mysql_GetData.php HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\nZZ\r\n", "400"},
      {"POST /appli/AppProperty/mysql_GetData.php HTTP/1.1\r\nHost: x\r\nContent-Length: 9\r\n"
       "Content-Type: application/x-www-form-urlencoded\r\nConnection: close\r\n\r\nMode=%G1&",
       "400"},
      {"POST /appli/AppProperty/mysql_GetData.php HTTP/1.1\r\nHost: x\r\nContent-Length: 12\r\n"
       "Content-Type: multipart/form-data\r\nConnection: close\r\n\r\nMode=Propert",
       "415"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes.substr(0, 40));
    const int fd = Connect(Port());
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(SendAll(fd, c.bytes));
    const auto [got, closed] = ReadToClose(fd, 3000);
    close(fd);
    EXPECT_EQ(got.substr(0, 12), "HTTP/1.1 " + c.status) << got.substr(0, 200);
    EXPECT_NE(got.find("Error"), std::string::npos);
    // A refusal must not carry text from the database layer.
    EXPECT_EQ(got.find("SQL"), std::string::npos);
    EXPECT_TRUE(Answers(Port()));
  }
}

// A second request on a kept-alive connection: its head has the head's deadline from its first
// byte, not the idle wait that came before it.
TEST(HouseHostile, ATrickledSecondHeadGetsTheHeaderTimeout) {
  TempDir dir;
  house::Config cfg = TestConfig("sqlite:" + dir.Path("h.sqlite"), dir.Path());
  cfg.limits.headerSeconds = 1;
  cfg.limits.idleSeconds = 30;
  house::Service s(cfg);
  s.Start();
  const int fd = Connect(s.HousePort());
  ASSERT_GE(fd, 0);
  ASSERT_TRUE(SendAll(fd, "GET /healthz HTTP/1.1\r\nHost: x\r\n\r\n"));
  std::string first;
  for (int i = 0; i < 100 && first.find("\r\n\r\nok\n") == std::string::npos; ++i) {
    first += ReadToClose(fd, 50).first;
  }
  ASSERT_EQ(first.substr(0, 12), "HTTP/1.1 200") << first;
  // A byte every 200 ms for up to 10 s: only the head's own deadline ends it in that time.
  bool closed = false;
  const std::string head = "GET /healthz HTTP/1.1\r\nHost: x\r\nX-Slow: " + std::string(100, 'a');
  for (std::size_t i = 0; i < head.size() && !closed; ++i) {
    if (!SendAll(fd, head.substr(i, 1))) break;
    closed = ReadToClose(fd, 200).second;
  }
  close(fd);
  EXPECT_TRUE(closed);
}

// A client that sends its whole body before it reads gets the refusal, not a reset connection.
TEST(HouseHostile, AnOversizedBodySentWholeGetsIts413) {
  TempDir dir;
  house::Config cfg = TestConfig("sqlite:" + dir.Path("h.sqlite"), dir.Path());
  cfg.limits.bodyBytes = 16 * 1024;
  cfg.ratePerSecond = 0;
  house::Service s(cfg);
  s.Start();
  const std::string body(2000000, 'a');
  for (int attempt = 0; attempt < 20; ++attempt) {
    SCOPED_TRACE(attempt);
    const int fd = Connect(s.HousePort());
    ASSERT_GE(fd, 0);
    const bool sent = SendAll(fd, "POST /appli/AppProperty/mysql_GetData.php HTTP/1.1\r\nHost: x\r\n"
                                  "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
                                      std::to_string(body.size()) + "\r\n\r\n" + body);
    const auto [got, closed] = ReadToClose(fd, 5000);
    close(fd);
    EXPECT_TRUE(sent) << "the connection was reset while the body was sent";
    EXPECT_EQ(got.substr(0, 12), "HTTP/1.1 413") << got.substr(0, 100);
  }
  EXPECT_TRUE(Answers(s.HousePort()));
}

// --- the real program, killed during admin changes -------------------------------------------

struct Child {
  // The running service as seen from the test: its process id and the two ports read from its
  // output. A port of 0 means that the line announcing it was not found, which the callers check
  // before going on.
  pid_t pid = -1;
  int house = 0, admin = 0;
};

// Starts the service program with each setting passed as --set and learns its ports from what it
// prints. The settings ask for port 0, so the system picks free ports and they are known just from
// that output. The caller has to kill the process and wait for it.
Child StartBinary(const std::vector<std::string>& settings) {
  int out[2];
  EXPECT_EQ(pipe(out), 0);
  Child c;
  c.pid = fork();
  if (c.pid == 0) {
    // From here on the child's standard output is the pipe. The two original descriptors are
    // closed because the copy is enough.
    dup2(out[1], 1);
    close(out[0]);
    close(out[1]);
    std::vector<std::string> args = {MOJI_HOUSE_BIN, "serve"};
    for (const auto& s : settings) {
      args.push_back("--set");
      args.push_back(s);
    }
    // These pointers refer into the strings of args, so args must be complete before they are
    // collected. The null pointer marks the end of the list for execv.
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    // Reached only if execv failed. _exit ends the forked copy at once, without running the test
    // program's exit handlers or flushing its buffers a second time; 127 is the shell's usual code
    // for a command that could not be run.
    _exit(127);
  }
  // While the parent kept its write end open, read() below could not report the end of the output
  // if the child died early.
  close(out[1]);
  std::string text;
  char buf[256];
  // Waits for the admin line and for a newline at the end, so the port number cannot be cut in
  // half. On empty text the first condition is already true, so back() is not called on an empty
  // string.
  while (text.find("\nadmin ") == std::string::npos || text.back() != '\n') {
    pollfd p{out[0], POLLIN, 0};
    if (poll(&p, 1, 20000) <= 0) break;
    const ssize_t n = read(out[0], buf, sizeof buf);
    if (n <= 0) break;
    text.append(buf, static_cast<std::size_t>(n));
  }
  close(out[0]);
  auto port = [&](const std::string& key) {
    const auto at = text.find(key + " http://127.0.0.1:");
    return at == std::string::npos ? 0 : std::atoi(text.c_str() + at + key.size() + 18);
  };
  c.house = port("house");
  c.admin = port("admin");
  return c;
}

class Killed : public testing::TestWithParam<std::string> {};

TEST_P(Killed, NoChangeReportedAsSavedIsLost) {
  FreshStore db(GetParam());
  SKIP_WITHOUT_STORE(db);
  const std::vector<std::string> settings = {"store=" + db.Address(), "data_dir=" + db.Dir().Path(),
                                             "listen=127.0.0.1:0", "admin_listen=127.0.0.1:0", "access_log=off",
                                             "rate_limit=0"};
  {
    house::Config cfg = TestConfig(db.Address(), db.Dir().Path());
    std::istringstream in("kill test password\n");
    std::ostringstream out, err;
    ASSERT_EQ(house::RunAdmin(cfg, {"user-add", "ops"}, in, out, err), 0) << err.str();
  }
  Child child = StartBinary(settings);
  ASSERT_GT(child.admin, 0);
  std::vector<int> saved;
  {
    AdminClient admin(child.admin);
    ASSERT_TRUE(admin.Login("ops", "kill test password"));
    const std::string csrf = admin.Csrf();
    ASSERT_FALSE(csrf.empty());
    std::atomic<int> reported{0};
    // Changes one after another, as fast as the page takes them; the kill lands while the next
    // one is on its way, once a good number have been reported.
    std::thread killer([&] {
      while (reported < 25) std::this_thread::sleep_for(std::chrono::microseconds(200));
      std::this_thread::sleep_for(std::chrono::microseconds(300));
      kill(child.pid, SIGKILL);
    });
    for (int i = 0; i < 100000; ++i) {
      auto r = admin.PostForm("/change/news", {{"csrf", csrf}, {"jp", "き " + std::to_string(i)},
                                               {"en", "k " + std::to_string(i)}});
      if (!r) break;  // the process is gone
      if (r->status == 303) {
        saved.push_back(i);
        ++reported;
      }
    }
    if (reported < 25) kill(child.pid, SIGKILL);  // the loop ended early: let the killer go
    reported = 25;
    killer.join();
  }
  int status = 0;
  waitpid(child.pid, &status, 0);
  EXPECT_TRUE(WIFSIGNALED(status));
  ASSERT_GT(saved.size(), 3u);
  std::printf("%zu changes reported saved before the kill\n", saved.size());

  // Restarted on the same store: every reported change is in the draft (where the page's
  // changes go), and publishing it makes them all live with its audit entry.
  Child again = StartBinary(settings);
  ASSERT_GT(again.house, 0);
  auto store = house::OpenStore(db.Address(), 1);
  std::set<std::string> drafted, live;
  const house::Draft draft = store->LoadDraft();
  for (const auto& e : draft.entries) drafted.insert(e.change.en);
  for (const int i : saved) EXPECT_TRUE(drafted.count("k " + std::to_string(i))) << "change " << i << " lost";
  store->PublishDraft(draft.revision, "test");
  for (const auto& n : store->Load().news) live.insert(n.en);
  EXPECT_EQ(live, drafted);
  const auto audit = store->Audit(1);
  EXPECT_EQ(audit.size() == 1 ? audit[0].action + " " + audit[0].detail.substr(0, audit[0].detail.find(':')) : "",
            "publish " + std::to_string(draft.entries.size()) + " changes");
  EXPECT_TRUE(Answers(again.house));
  kill(again.pid, SIGTERM);
  waitpid(again.pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// Both programs as shipped: the game's headless autoplay against the service, each changed by the
// admin command while it runs. Autoplay exits 3 when a notice stops it on the loading screen.
TEST(HouseEndToEnd, TheGameBinaryAgainstTheServiceBinary) {
  TempDir dir;
  // No store is named, so the service uses its default below data_dir; cfg further down gives the
  // same file explicitly for the admin command.
  const std::vector<std::string> settings = {"data_dir=" + dir.Path("house"), "listen=127.0.0.1:0",
                                             "admin_listen=127.0.0.1:0", "access_log=off", "cache_poll_ms=50"};
  Child house = StartBinary(settings);
  ASSERT_GT(house.house, 0);
  house::Config cfg = TestConfig("sqlite:" + dir.Path("house") + "/house.sqlite", dir.Path("house"));
  // Runs the admin command inside the test program, on the database file the service has open. The
  // service learns of a change by polling the store.
  auto admin = [&](std::vector<std::string> args) {
    std::istringstream in;
    std::ostringstream out, err;
    return house::RunAdmin(cfg, args, in, out, err);
  };
  // Each run gets a data directory and an output file under its own name, so the game starts
  // without anything saved by the run before. The result is the game's exit code, or -1 if it did
  // not exit normally.
  auto game = [&](const std::string& name) {
    const std::string cmd = std::string(MOJI_GAME_BIN) + " --headless --autoplay 0 --seed 3 --data-dir '" +
                            dir.Path(name) + "' --set house.base_url=http://127.0.0.1:" + std::to_string(house.house) +
                            " --set house.bundle=test.bundle >'" + dir.Path(name + ".out") + "' 2>&1";
    const int rc = std::system(cmd.c_str());
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  };
  // Until the service's answer carries `text` (it looks at the store every 50 ms).
  auto seen = [&](const std::string& text) {
    httplib::Client c("127.0.0.1", house.house);
    // 500 tries with 20 ms between them allow at least ten seconds. Without this wait the game
    // could start before the service has noticed the change.
    for (int i = 0; i < 500; ++i) {
      auto r = c.Post(kData, "Mode=Property&Bundle=test.bundle", "application/x-www-form-urlencoded");
      if (r && r->body.find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  };
  EXPECT_EQ(game("nothing"), 0);
  EXPECT_NE(ReadFile(dir.Path("nothing.out")).find("Notification is null"), std::string::npos);
  ASSERT_EQ(admin({"version", "test.bundle", "Android", "jp.mojimekuri.app", "99.0.0"}), 0);
  ASSERT_TRUE(seen("\"AndroidVer\":\"99.0.0\""));
  EXPECT_EQ(game("update"), 3);
  // Puts the version back first: an update notice would come before maintenance and also ends in
  // exit code 3, so the maintenance check could pass for the wrong reason.
  ASSERT_EQ(admin({"version", "test.bundle", "Android", "jp.mojimekuri.app", "1.0.0"}), 0);
  ASSERT_EQ(admin({"maintenance", "on"}), 0);
  ASSERT_TRUE(seen("\"Maintenance\":\"True\""));
  EXPECT_EQ(game("maintenance"), 3);
  kill(house.pid, SIGTERM);
  int status = 0;
  waitpid(house.pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// Every answered request's line is on disk, whole, when the process is killed; a line cut short
// (by a crash while it was written) is ended before the next start appends.
TEST(HouseAccessLog, EveryAnsweredLineSurvivesASigkillAndACutLineIsEnded) {
  TempDir dir;
  const std::string log = dir.Path("access.log");
  const std::vector<std::string> settings = {"data_dir=" + dir.Path("house"), "listen=127.0.0.1:0",
                                             "admin_listen=127.0.0.1:0", "access_log=" + log, "rate_limit=0"};
  Child child = StartBinary(settings);
  ASSERT_GT(child.house, 0);
  for (int i = 0; i < 52; ++i) ASSERT_TRUE(Answers(child.house)) << i;
  kill(child.pid, SIGKILL);
  int status = 0;
  waitpid(child.pid, &status, 0);
  auto lines = [&] {
    std::vector<std::string> out;
    std::istringstream in(ReadFile(log));
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  };
  auto all = lines();
  ASSERT_EQ(all.size(), 52u);
  for (const auto& line : all) EXPECT_FALSE(nlohmann::json::parse(line, nullptr, false).is_discarded()) << line;

  std::ofstream(log, std::ios::app) << "{\"time\":\"2025-01-";  // what a crash mid-line leaves
  Child again = StartBinary(settings);
  ASSERT_GT(again.house, 0);
  ASSERT_TRUE(Answers(again.house));
  kill(again.pid, SIGTERM);
  waitpid(again.pid, &status, 0);
  all = lines();
  ASSERT_EQ(all.size(), 54u);
  EXPECT_EQ(all[52], "{\"time\":\"2025-01-");
  const auto last = nlohmann::json::parse(all[53], nullptr, false);
  ASSERT_FALSE(last.is_discarded()) << all[53];
  EXPECT_EQ(last["status"], 200);
}

INSTANTIATE_TEST_SUITE_P(Stores, Killed, testing::Values("sqlite", "postgresql"), StoreName());

}  // namespace
}  // namespace servertest
