// The whole game killed at random: the real binary plays every mode by itself on one data folder
// and gets a SIGKILL at random moments, in the middle of play, around the result screen's write
// and during the very first launch. After every kill the next launch must open the store, and no
// best time that an earlier run printed (the result screen prints it once it is stored) may be
// lost or get worse.
//
// MOJI_KILL_RUNS sets the number of kills (a few dozen by default; a few hundred for a nightly
// run, e.g. MOJI_KILL_RUNS=300); MOJI_KILL_SEED picks another schedule.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include "tests/support/RefusingPort.hpp"
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "engine/core/Log.hpp"
#include "engine/io/Prefs.hpp"
#include "tests/fault/GameProcess.hpp"
#include "tests/support/TempDir.hpp"

namespace fs = std::filesystem;
using faulttest::EnvInt;
using faulttest::Finished;
using faulttest::GameProcess;
using faulttest::ReadFile;

namespace {

using eng::testsupport::RefusingPort;

struct Played {
  int mode;
  float best;
};

std::vector<Played> Games(const Finished& f) {
  std::vector<Played> out;
  for (const auto& line : f.lines) {
    if (line.text.empty() || line.text[0] != '{') continue;
    const auto j = nlohmann::json::parse(line.text, nullptr, false);
    if (j.is_discarded() || !j.contains("mode") || !j.contains("best")) continue;
    out.push_back({j["mode"].get<int>(), j["best"].get<float>()});
  }
  return out;
}

class KillTest : public ::testing::Test {
 protected:
  TempDir dir;
  RefusingPort nobody;
  std::mt19937 rng{static_cast<std::uint32_t>(EnvInt("MOJI_KILL_SEED", 20261223))};
  int launches = 0;

  fs::path Data(const std::string& name) const { return fs::path(dir.Path()) / name / "data"; }

  std::vector<std::string> Args(const std::string& name, int seed, bool autoplay = true) const {
    std::vector<std::string> a = {"--headless",
                                  "--data-dir", Data(name).string(),
                                  "--cache-dir", (fs::path(dir.Path()) / name / "cache").string(),
                                  "--seed", std::to_string(seed),
                                  "--set", "house.base_url=" + nobody.BaseUrl(),
                                  "--set", "house.timeout=1"};
    if (autoplay) {
      a.insert(a.end(), {"--autoplay", "all"});
    } else {
      a.insert(a.end(), {"--frames", "5"});
    }
    return a;
  }

  Finished Launch(const std::vector<std::string>& args, std::optional<double> killAfter,
                  std::optional<int> killAfterLine = std::nullopt, double killDelay = 0) {
    const std::string err = (fs::path(dir.Path()) / ("stderr-" + std::to_string(launches++) + ".txt")).string();
    GameProcess p(MOJI_BINARY, args, err);
    EXPECT_TRUE(p.Started());
    Finished f = p.Run(killAfter, 120, killAfterLine, killDelay);
    lastErr = ReadFile(err);
    return f;
  }

  // The store as the next launch finds it: a copy of the files (the journal too), opened with
  // the game's own store, so that the check changes nothing in the folder under test.
  void ExpectStoreOpens(const std::string& name, const std::map<int, float>& stored, const std::string& when) {
    SCOPED_TRACE(when);
    const fs::path data = Data(name);
    if (!fs::exists(data)) {
      // Killed before the store was made: nothing was stored, and nothing can be lost.
      EXPECT_TRUE(stored.empty());
      return;
    }
    for (const auto& e : fs::directory_iterator(data)) {
      EXPECT_EQ(e.path().filename().string().find(".corrupt-"), std::string::npos)
          << "a store file was moved aside: " << e.path();
    }
    const fs::path copy = fs::path(dir.Path()) / "copy";
    fs::remove_all(copy);
    fs::create_directories(copy);
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
      const fs::path f = data / (std::string("prefs.sqlite3") + suffix);
      if (fs::exists(f)) fs::copy_file(f, copy / f.filename());
    }
    eng::Log log;
    log.echo = false;
    eng::Prefs prefs((copy / "prefs.sqlite3").string(), log);
    EXPECT_FALSE(prefs.InMemory());
    for (const auto& e : log.Entries()) EXPECT_NE(e.level, eng::LogLevel::Error) << e.text;
    for (const auto& [mode, best] : stored) {
      const std::string key = "recBestScr" + std::to_string(mode);
      ASSERT_TRUE(prefs.HasKey(key)) << key;
      EXPECT_LE(prefs.GetFloat(key), best) << key;
    }
  }

  // The bests printed so far are the floor for every later line of the same mode.
  void Absorb(const Finished& f, std::map<int, float>& stored, const std::string& when) {
    for (const Played& g : Games(f)) {
      if (const auto it = stored.find(g.mode); it != stored.end()) {
        EXPECT_LE(g.best, it->second) << when << ": the best of mode " << g.mode << " got worse";
        it->second = std::min(it->second, g.best);
      } else {
        stored[g.mode] = g.best;
      }
    }
    // The launch itself never finds the store unusable.
    EXPECT_EQ(lastErr.find("Prefs: cannot use"), std::string::npos) << when << "\n" << lastErr;
    EXPECT_EQ(lastErr.find("moved it aside"), std::string::npos) << when << "\n" << lastErr;
  }

  std::string lastErr;
};

TEST_F(KillTest, KilledAtRandomItLosesNoStoredBest) {
  const int kills = EnvInt("MOJI_KILL_RUNS", 36);
  // One whole run shows how long play takes and when each result line comes.
  const Finished whole = Launch(Args("timing", 1), std::nullopt);
  ASSERT_EQ(whole.code, 0) << lastErr;
  ASSERT_EQ(Games(whole).size(), 4u);
  const double runSeconds = whole.seconds;
  std::vector<double> lineTimes;
  for (const auto& l : whole.lines) lineTimes.push_back(l.at);

  std::map<int, float> stored;
  int killed = 0;
  for (int i = 0; i < kills; ++i) {
    const int seed = 100 + i;
    const std::string when = "launch " + std::to_string(i) + " (seed " + std::to_string(seed) + ")";
    Finished f;
    switch (i % 3) {
      case 0:  // anywhere in the run
        f = Launch(Args("game", seed), std::uniform_real_distribution<double>(0, runSeconds * 1.1)(rng));
        break;
      case 1: {  // while a result screen stores its best: just before its line comes
        const double at = lineTimes[std::uniform_int_distribution<std::size_t>(0, lineTimes.size() - 1)(rng)];
        f = Launch(Args("game", seed), std::max(0.0, at - std::uniform_real_distribution<double>(0, 0.03)(rng)));
        break;
      }
      default:  // right after one of the first three result lines: the write has returned, play goes on
        f = Launch(Args("game", seed), std::nullopt, std::uniform_int_distribution<int>(1, 3)(rng),
                   std::uniform_real_distribution<double>(0, 0.005)(rng));
        break;
    }
    killed += f.killed;
    if (!f.killed) {
      EXPECT_EQ(f.code, 0) << when << "\n" << lastErr;
    }
    Absorb(f, stored, when);
    ExpectStoreOpens("game", stored, when);
    if (HasFailure()) break;
  }
  // And a last whole run reads every best back, none worse than printed.
  const Finished last = Launch(Args("game", 7), std::nullopt);
  EXPECT_EQ(last.code, 0) << lastErr;
  Absorb(last, stored, "the last run");
  EXPECT_EQ(Games(last).size(), 4u);
  ExpectStoreOpens("game", stored, "after the last run");
  // The moments drawn from the timing run may fall after the end of a faster run; a kill after a
  // result line never does.
  EXPECT_GE(killed, kills / 3) << "too few launches were killed";
  std::printf("%d launches, %d killed; bests kept: %zu modes\n", kills, killed, stored.size());
}

// The first launch writes the identifier and the defaults; killed while it does, the next launch
// still opens the store, and the identifier, once there, stays the same.
TEST_F(KillTest, KilledDuringTheFirstLaunchTheStoreStillOpens) {
  const int kills = std::max(6, EnvInt("MOJI_KILL_RUNS", 36) / 3);
  // How long the start-up takes: a few frames, then exit.
  const Finished timing = Launch(Args("first-timing", 1, false), std::nullopt);
  ASSERT_EQ(timing.code, 0) << lastErr;
  for (int i = 0; i < kills; ++i) {
    const std::string name = "first" + std::to_string(i);
    const std::string when = "first launch " + std::to_string(i);
    const double at = std::uniform_real_distribution<double>(0, timing.seconds)(rng);
    const Finished f = Launch(Args(name, i, false), at);
    if (!f.killed) {
      EXPECT_EQ(f.code, 0) << when << "\n" << lastErr;
    }
    ExpectStoreOpens(name, {}, when);

    const Finished second = Launch(Args(name, i, false), std::nullopt);
    EXPECT_EQ(second.code, 0) << when << "\n" << lastErr;
    EXPECT_EQ(lastErr.find("Prefs: cannot use"), std::string::npos) << lastErr;
    eng::Log log;
    log.echo = false;
    std::string id;
    {
      eng::Prefs prefs((Data(name) / "prefs.sqlite3").string(), log);
      id = prefs.GetString("setUUIDmock");
      EXPECT_EQ(id.size(), 10u) << when;
      for (int m = 0; m < 4; ++m) EXPECT_TRUE(prefs.HasKey("recBestScr" + std::to_string(m))) << when;
      EXPECT_TRUE(prefs.HasKey("setBgmFlag")) << when;
    }
    const Finished third = Launch(Args(name, i + 1000, false), std::nullopt);
    EXPECT_EQ(third.code, 0) << lastErr;
    eng::Prefs prefs((Data(name) / "prefs.sqlite3").string(), log);
    EXPECT_EQ(prefs.GetString("setUUIDmock"), id) << when << ": the identifier changed";
    if (HasFailure()) break;
  }
}

}  // namespace
