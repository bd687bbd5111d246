// The service's settings as an operator meets them: checked as they are read, the program's help
// texts, and the operator's guide (docs/server.md), whose table of settings is held to the parser.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <regex>
#include <set>
#include <sstream>

#include "server/AdminCli.hpp"
#include "tests/server/ServerFixture.hpp"

namespace servertest {
namespace {

struct Outcome {
  int code = -1;
  std::string out;  // standard output and error together
};

Outcome RunHouse(const std::string& args) {
  Outcome r;
  // Bounded: a program that serves instead of refusing is stopped.
  FILE* p = popen(("timeout 20 " + std::string(MOJI_HOUSE_BIN) + " " + args + " 2>&1 </dev/null").c_str(), "r");
  if (!p) return r;
  char buf[4096];
  for (std::size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) r.out.append(buf, n);
  const int status = pclose(p);
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

TEST(HouseConfig, SettingsAreCheckedAsTheyAreRead) {
  struct Case {
    std::string key, value;
    bool accepted;
    std::string listen;  // the stored listen address, where one is expected
    std::string error;   // a part of the refusal
  };
  const std::vector<Case> cases = {
      {"listen", "localhost:8080", true, "127.0.0.1:8080", ""},
      {"listen", "LocalHost:0", true, "127.0.0.1:0", ""},
      {"listen", "127.0.0.1:8080", true, "127.0.0.1:8080", ""},
      {"listen", "[::1]:8080", true, "[::1]:8080", ""},
      {"listen", "0.0.0.0:443", true, "0.0.0.0:443", ""},
      {"listen", "house.example.org:8080", false, "", "IP address or localhost"},
      {"listen", "localhost", false, "", "HOST:PORT"},
      {"listen", "localhost:65536", false, "", "HOST:PORT"},
      {"admin_listen", "localhost:8081", true, "", ""},
      {"admin_listen", "admin.example.org:8081", false, "", "IP address or localhost"},
      {"cache_poll_ms", "1", true, "", ""},
      {"cache_poll_ms", "0", false, "", "at least 1"},
      {"cache_poll_ms", "-5", false, "", "whole number"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.key + "=" + k.value);
    house::Config c;
    std::string error;
    EXPECT_EQ(house::ApplySetting(c, k.key, k.value, error), k.accepted) << error;
    if (!k.listen.empty()) {
      EXPECT_EQ(c.listen, k.listen);
    }
    if (k.key == "admin_listen" && k.accepted) {
      EXPECT_EQ(c.adminListen, "127.0.0.1:8081");
    }
    if (!k.error.empty()) {
      EXPECT_NE(error.find(k.error), std::string::npos) << error;
    }
    if (!k.accepted) {
      EXPECT_NE(error.find(k.key), std::string::npos) << "the refusal names the setting: " << error;
    }
  }
}

TEST(HouseConfig, LocalhostIsServedAsLoopbackWithPlainHttp) {
  TempDir dir;
  house::Config cfg = TestConfig("sqlite:" + dir.Path("house.sqlite"), dir.Path());
  std::string error;
  ASSERT_TRUE(house::ApplySetting(cfg, "listen", "localhost:0", error)) << error;
  ASSERT_TRUE(house::ApplySetting(cfg, "admin_listen", "localhost:0", error)) << error;
  house::Service s(cfg);
  EXPECT_NO_THROW(s.Start());
  EXPECT_EQ(s.HouseUrl().rfind("http://127.0.0.1:", 0), 0u) << s.HouseUrl();
  EXPECT_GT(s.HousePort(), 0);
}

TEST(HouseConfig, TheProgramRefusesAZeroPollIntervalAtStart) {
  TempDir dir;
  const Outcome r = RunHouse("serve --set data_dir=" + dir.Path() + " --set listen=127.0.0.1:0 --set cache_poll_ms=0");
  EXPECT_EQ(r.code, 2) << r.out;
  EXPECT_NE(r.out.find("cache_poll_ms"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("at least 1"), std::string::npos) << r.out;
}

// Every command the admin command runs, named at the start of a line of its help.
std::vector<std::string> AdminCommands() {
  std::vector<std::string> names;
  std::istringstream in(house::kAdminUsage);
  bool inList = false;
  for (std::string line; std::getline(in, line);) {
    if (line == "commands:") {
      inList = true;
    } else if (inList && line.rfind("  ", 0) == 0 && line[2] != ' ') {
      names.push_back(line.substr(2, line.find_first_of(" ,", 2) - 2));
    } else if (inList && line.rfind("  ", 0) != 0) {
      inList = false;
    }
  }
  return names;
}

TEST(HouseConfig, AdminHelpListsTheCommandsAndThePasswordRules) {
  const std::vector<std::string> commands = AdminCommands();
  EXPECT_GE(commands.size(), 10u);
  for (const char* how : {"admin --help", "admin help", "admin --set store=sqlite:/nonexistent/x --help"}) {
    SCOPED_TRACE(how);
    const Outcome r = RunHouse(how);
    EXPECT_EQ(r.code, 0) << r.out;
    for (const std::string& c : commands) EXPECT_NE(r.out.find("\n  " + c), std::string::npos) << c;
    EXPECT_NE(r.out.find("at least 10 characters"), std::string::npos) << r.out;
  }
  // The rule as the help states it: characters, not bytes.
  TempDir dir;
  house::Config cfg = TestConfig("sqlite:" + dir.Path("house.sqlite"), dir.Path());
  for (const auto& [password, ok] : std::vector<std::pair<std::string, bool>>{
           {"123456789", false}, {"1234567890", true}, {"ひらがなかたかなかな", true}, {"ひらがなかた", false}}) {
    std::istringstream in(password + "\r\n");
    std::ostringstream out, err;
    EXPECT_EQ(house::RunAdmin(cfg, {"hash-password"}, in, out, err), ok ? 0 : 1) << password << err.str();
  }
}

// The operator's guide: its table of settings names every setting the parser knows, and nothing
// else; a default written as a literal is what the program has when the setting is not given.
TEST(HouseConfig, TheGuideDocumentsEverySettingWithItsDefault) {
  const std::string source = ReadFile(MOJI_SOURCE_DIR "/server/Config.cpp");
  const std::string guide = ReadFile(MOJI_SOURCE_DIR "/docs/server.md");
  ASSERT_FALSE(source.empty());
  const auto from = guide.find("\n## Settings\n");
  ASSERT_NE(from, std::string::npos);
  const std::string table = guide.substr(from, guide.find("\n## ", from + 1) - from);
  std::set<std::string> known;
  const std::regex parsed(R"(key == "([a-z0-9_]+)\")");
  for (auto it = std::sregex_iterator(source.begin(), source.end(), parsed); it != std::sregex_iterator(); ++it) {
    known.insert((*it)[1]);
  }
  EXPECT_GT(known.size(), 20u);
  std::set<std::string> documented;
  const std::regex row(R"(\n\| `([a-z0-9_]+)` \| ([^|]*) \|)");
  for (auto it = std::sregex_iterator(table.begin(), table.end(), row); it != std::sregex_iterator(); ++it) {
    const std::string key = (*it)[1];
    std::string def = (*it)[2];
    documented.insert(key);
    SCOPED_TRACE(key + " default " + def);
    EXPECT_TRUE(known.count(key)) << "documented but unknown to the parser";
    std::smatch literal;
    if (!std::regex_match(def, literal, std::regex(R"(\s*`([^`]*)`\s*)"))) continue;  // described in words
    house::Config c;
    std::string error;
    EXPECT_TRUE(house::ApplySetting(c, key, literal[1], error)) << error;
    EXPECT_TRUE(c == house::Config{}) << "the documented default is not the program's";
  }
  for (const std::string& k : known) EXPECT_TRUE(documented.count(k)) << k << " is missing from docs/server.md";
  for (const std::string& c : AdminCommands()) {
    EXPECT_NE(guide.find("`" + c), std::string::npos) << "admin command " << c << " is missing from the guide";
  }
}

}  // namespace
}  // namespace servertest
