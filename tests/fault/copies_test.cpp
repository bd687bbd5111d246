// Several copies of the real binary on one data folder, finishing a game of the same mode at
// nearly the same moment, round after round. Each round starts from a known best; afterwards the
// store must hold the lowest of that best and every time the copies printed, and what the copies
// printed must fit some order in which their writes were made one after another:
// - a copy shows as best its own time or a lower one that was stored before its write, never a
//   time lower than what the store ends with;
// - a copy marks a new record only when its own time was stored and beat, in whole seconds, the
//   best the store held just before. So the marked copies' whole seconds are all below the
//   round's starting best and all different (each stored best is below the one before it), and
//   when the lowest time is, in whole seconds, below every other time and the starting best, the
//   copy that played it (one of them, on a tie) is marked whatever the order was.
// No copy logs an error of the store: every copy's writes land, and none of them is a failure.
//
// MOJI_COPIES_ROUNDS multiplies the rounds (1 by default), e.g. MOJI_COPIES_ROUNDS=5 overnight;
// MOJI_COPIES_MANY sets the number of copies of the last test.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/Log.hpp"
#include "engine/io/Prefs.hpp"
#include "tests/fault/GameProcess.hpp"
#include "tests/support/RefusingPort.hpp"
#include "tests/support/TempDir.hpp"

namespace fs = std::filesystem;
using faulttest::EnvInt;
using faulttest::Finished;
using faulttest::GameProcess;
using faulttest::ReadFile;

namespace {

constexpr int kMode = 0;
const std::string kKey = "recBestScr0";

struct Copy {
  bool played = false;
  float time = 0;
  float best = 0;
  bool newRecord = false;
  std::string err;
};

struct Tally {
  int rounds = 0;
  int lost = 0;         // rounds whose stored best is above the lowest time
  int wrongMarks = 0;   // rounds whose marks or shown bests fit no order of the writes
  int storeErrors = 0;  // copies that logged an error of the store
};

class CopiesTest : public ::testing::Test {
 protected:
  TempDir dir;
  eng::testsupport::RefusingPort nobody;
  int launches = 0;

  fs::path Data() const { return dir.Root() / "data"; }

  std::vector<std::string> Args(int seed, bool play) const {
    std::vector<std::string> a = {"--headless",     "--data-dir", Data().string(),
                                  "--cache-dir",    (dir.Root() / ("cache" + std::to_string(seed))).string(),
                                  "--seed",         std::to_string(seed),
                                  "--set",          "house.base_url=" + nobody.BaseUrl(),
                                  "--set",          "house.timeout=1"};
    if (play) {
      a.insert(a.end(), {"--autoplay", std::to_string(kMode)});
    } else {
      a.insert(a.end(), {"--frames", "5"});
    }
    return a;
  }

  void SetUp() override {
    // A store made by a first launch of its own: the copies meet over the result screen's write,
    // not over the first launch's defaults.
    const std::string err = (dir.Root() / "first.txt").string();
    GameProcess first(MOJI_BINARY, Args(0, false), err);
    ASSERT_EQ(first.Run(std::nullopt, 60).code, 0) << ReadFile(err);
  }

  void SetBest(float best) {
    eng::Log log;
    log.echo = false;
    eng::Prefs prefs((Data() / "prefs.sqlite3").string(), log);
    ASSERT_FALSE(prefs.InMemory());
    ASSERT_TRUE(prefs.SetFloat(kKey, best));
  }

  float StoredBest() {
    eng::Log log;
    log.echo = false;
    eng::Prefs prefs((Data() / "prefs.sqlite3").string(), log);
    EXPECT_FALSE(prefs.InMemory());
    return prefs.GetFloat(kKey);
  }

  // Once every copy has opened the store, holds its write lock for `seconds`, as a copy busy
  // with a write or a checkpoint on a slow disk would: the copies that reach their result screen
  // meanwhile all write as it ends.
  void HoldStore(const std::vector<std::string>& errs, double seconds) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (const std::string& err : errs) {
      while (ReadFile(err).find("App ready") == std::string::npos && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
    }
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((Data() / "prefs.sqlite3").c_str(), &db), SQLITE_OK);
    sqlite3_busy_timeout(db, 3000);
    EXPECT_EQ(sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
  }

  // Launches `n` copies at once, waits for all of them and reads what each printed.
  std::vector<Copy> Race(int n, int firstSeed, double holdSeconds) {
    std::vector<std::unique_ptr<GameProcess>> procs;
    std::vector<std::string> errs;
    for (int i = 0; i < n; ++i) {
      errs.push_back((dir.Root() / ("stderr-" + std::to_string(launches++) + ".txt")).string());
      procs.push_back(std::make_unique<GameProcess>(MOJI_BINARY, Args(firstSeed + i, true), errs.back()));
      EXPECT_TRUE(procs.back()->Started());
    }
    if (holdSeconds > 0) HoldStore(errs, holdSeconds);
    std::vector<Copy> copies(n);
    for (int i = 0; i < n; ++i) {
      const Finished f = procs[i]->Run(std::nullopt, 120);
      Copy& c = copies[i];
      c.err = ReadFile(errs[i]);
      EXPECT_EQ(f.code, 0) << "copy " << i << "\n" << c.err;
      for (const auto& line : f.lines) {
        const auto j = nlohmann::json::parse(line.text, nullptr, false);
        if (j.is_discarded() || !j.is_object() || !j.contains("newRecord")) continue;
        EXPECT_FALSE(c.played) << "copy " << i << " printed two results";
        c.played = true;
        c.time = j["time"].get<float>();
        c.best = j["best"].get<float>();
        c.newRecord = j["newRecord"].get<bool>();
      }
      EXPECT_TRUE(c.played) << "copy " << i << " printed no result\n" << c.err;
    }
    return copies;
  }

  // One round from the best `start`; adds what went wrong to `tally`.
  void Round(int n, float start, int firstSeed, double holdSeconds, Tally& tally) {
    SetBest(start);
    const std::vector<Copy> copies = Race(n, firstSeed, holdSeconds);
    const float stored = StoredBest();
    ++tally.rounds;
    const std::string round = "round from " + std::to_string(start) + ", seeds " + std::to_string(firstSeed) + "+";

    float lowest = start;
    std::set<float> offered = {start};
    for (const Copy& c : copies) {
      if (!c.played) continue;
      lowest = std::min(lowest, c.time);
      offered.insert(c.time);
    }
    if (stored != lowest) {
      ++tally.lost;
      ADD_FAILURE() << round << ": the store holds " << stored << ", the lowest time was " << lowest;
    }

    bool wrong = false;
    std::set<float> markedSeconds;
    for (std::size_t i = 0; i < copies.size(); ++i) {
      const Copy& c = copies[i];
      if (!c.played) continue;
      const std::string who = round + ", copy " + std::to_string(i) + " (time " + std::to_string(c.time) +
                              ", best " + std::to_string(c.best) + (c.newRecord ? ", marked)" : ")");
      if (c.best > std::min(c.time, start) || c.best < stored || !offered.count(c.best)) {
        wrong = true;
        ADD_FAILURE() << who << ": shows a best no order of the writes gives it";
      }
      if (c.newRecord) {
        if (c.best != c.time || std::trunc(c.time) >= std::trunc(start)) {
          wrong = true;
          ADD_FAILURE() << who << ": marked, but its time was no record";
        }
        if (!markedSeconds.insert(std::trunc(c.time)).second) {
          wrong = true;
          ADD_FAILURE() << who << ": marked, but another copy was marked for the same whole seconds";
        }
      }
      if (c.err.find("[error] Prefs") != std::string::npos) {
        ++tally.storeErrors;
        ADD_FAILURE() << who << ": logged an error of the store\n" << c.err;
      }
    }
    // The lowest time clear of every other in whole seconds beats whatever was stored before it.
    bool clear = std::trunc(lowest) < std::trunc(start);
    for (const Copy& c : copies) {
      if (c.played && c.time != lowest && std::trunc(c.time) <= std::trunc(lowest)) clear = false;
    }
    if (clear && lowest < start) {
      const bool marked = std::any_of(copies.begin(), copies.end(),
                                      [&](const Copy& c) { return c.played && c.time == lowest && c.newRecord; });
      if (!marked) {
        wrong = true;
        ADD_FAILURE() << round << ": no copy of the lowest time " << lowest << " was marked";
      }
    }
    tally.wrongMarks += wrong;
  }

  // Rounds alternate between a first record (9999) and a best that only some of the times beat.
  Tally Rounds(int copies, int rounds, double holdSeconds = 0) {
    Tally tally;
    for (int r = 0; r < rounds; ++r) {
      Round(copies, r % 2 == 0 ? 9999.0f : 14.5f, 1 + r * copies, holdSeconds, tally);
    }
    std::printf("%d copies x %d rounds%s: %d rounds lost a best, %d rounds with marks or bests out of order, "
                "%d copies logged a store error\n",
                copies, tally.rounds, holdSeconds > 0 ? " (store held while they play)" : "", tally.lost,
                tally.wrongMarks, tally.storeErrors);
    return tally;
  }
};

TEST_F(CopiesTest, TwoCopiesFinishingAtOnceKeepTheLowerBest) {
  const Tally t = Rounds(2, 100 * EnvInt("MOJI_COPIES_ROUNDS", 1));
  EXPECT_EQ(t.lost, 0);
  EXPECT_EQ(t.wrongMarks, 0);
}

TEST_F(CopiesTest, EightCopiesFinishingAtOnceKeepTheLowestBest) {
  const Tally t = Rounds(8, 40 * EnvInt("MOJI_COPIES_ROUNDS", 1));
  EXPECT_EQ(t.lost, 0);
  EXPECT_EQ(t.wrongMarks, 0);
}

// Two copies on their own rarely write at the same moment; with the store held by a third while
// they play, their writes always meet.
TEST_F(CopiesTest, TwoCopiesWritingWhileTheStoreIsHeldKeepTheLowerBest) {
  const Tally t = Rounds(2, 20 * EnvInt("MOJI_COPIES_ROUNDS", 1), 0.6);
  EXPECT_EQ(t.lost, 0);
  EXPECT_EQ(t.wrongMarks, 0);
}

// Many copies at once: the store is busy all the time, and still every write lands and nothing is
// logged as a failure of the store.
TEST_F(CopiesTest, ManyCopiesAtOnceLogNoStoreError) {
#ifdef MOJI_SANITIZER_BUILD
  constexpr int kMany = 40;  // a sanitized copy takes about 110 MB
#else
  constexpr int kMany = 200;
#endif
  const Tally t = Rounds(EnvInt("MOJI_COPIES_MANY", kMany), EnvInt("MOJI_COPIES_ROUNDS", 1));
  EXPECT_EQ(t.lost, 0);
  EXPECT_EQ(t.wrongMarks, 0);
  EXPECT_EQ(t.storeErrors, 0);
}

}  // namespace
