#include "engine/io/Prefs.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "tests/support/SmallDisk.hpp"
#include "tests/support/TempDir.hpp"

using namespace eng;
namespace fs = std::filesystem;

namespace {

struct PrefsTest : ::testing::Test {
  TempDir dir;
  Log log;
  PrefsTest() { log.echo = false; }

  int ErrorCount() const {
    int n = 0;
    for (const auto& e : log.Entries()) n += e.level == LogLevel::Error;
    return n;
  }
  // One round of a writer killed at a random moment: a child opens the store at `path` and calls
  // `write` with values counting up from the one stored under `key` (reporting each call that
  // returned) until it is killed, after a random delay. `before` is the value stored before the
  // round, `last` the last one reported.
  void KillAWriter(const std::string& path, const std::string& key, std::mt19937& rng, int round,
                   const std::function<void(Prefs&, int)>& write, int& before, int& last) {
    {
      Prefs p(path, log);  // closed again before the fork: a connection must not cross it
      before = p.GetInt(key);
    }
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      close(fds[0]);
      Log childLog;
      childLog.echo = false;
      Prefs p(path, childLog);
      for (int v = p.GetInt(key) + 1; v < INT_MAX; ++v) {
        write(p, v);
        if (::write(fds[1], &v, sizeof v) != static_cast<ssize_t>(sizeof v)) _exit(1);
      }
      _exit(0);
    }
    close(fds[1]);
    last = before;
    int v = 0;
    // Every other round the kill may land while the child is still opening the store.
    if (round % 2 == 0 && read(fds[0], &v, sizeof v) == static_cast<ssize_t>(sizeof v)) last = v;
    std::uniform_int_distribution<int> delayUs(0, 3000);
    usleep(static_cast<useconds_t>(delayUs(rng)));
    kill(pid, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the child ended by itself, status " << status;
    while (read(fds[0], &v, sizeof v) == static_cast<ssize_t>(sizeof v)) last = v;
    close(fds[0]);
  }

  // Files in the folder whose names begin with `prefix`.
  std::vector<std::string> FilesStartingWith(const std::string& prefix) const {
    std::vector<std::string> out;
    for (const auto& entry : fs::directory_iterator(dir.Path())) {
      const std::string name = entry.path().filename().string();
      if (name.rfind(prefix, 0) == 0) out.push_back(entry.path().string());
    }
    return out;
  }
};

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

const std::vector<int> kInts = {0, 1, -1, 42, INT_MAX, INT_MIN};
const std::vector<float> kFloats = {23.2f, 0.4f, 9999.0f, -0.0f, 1e-45f, std::numeric_limits<float>::max(),
                                    -std::numeric_limits<float>::infinity(), 0.1f + 0.2f};
const std::vector<std::string> kStrings = {"", "Hiragana", "もじめくり", std::string("nul\0inside", 10),
                                           std::string(5000, 'x')};

void WriteAll(Prefs& p) {
  for (std::size_t i = 0; i < kInts.size(); ++i) p.SetInt("int" + std::to_string(i), kInts[i]);
  for (std::size_t i = 0; i < kFloats.size(); ++i) p.SetFloat("float" + std::to_string(i), kFloats[i]);
  for (std::size_t i = 0; i < kStrings.size(); ++i) p.SetString("text" + std::to_string(i), kStrings[i]);
}

void ExpectAll(const Prefs& p) {
  for (std::size_t i = 0; i < kInts.size(); ++i) EXPECT_EQ(p.GetInt("int" + std::to_string(i)), kInts[i]);
  for (std::size_t i = 0; i < kFloats.size(); ++i) {
    // Bit patterns, so that -0.0 and the last digit of 23.2f count.
    EXPECT_EQ(std::bit_cast<std::uint32_t>(p.GetFloat("float" + std::to_string(i))),
              std::bit_cast<std::uint32_t>(kFloats[i]))
        << "float " << kFloats[i];
  }
  for (std::size_t i = 0; i < kStrings.size(); ++i) EXPECT_EQ(p.GetString("text" + std::to_string(i)), kStrings[i]);
}

}  // namespace

TEST_F(PrefsTest, ValuesOfEachTypeSurviveARestart) {
  const std::string path = dir.Path("prefs.db");
  {
    Prefs p(path, log);
    EXPECT_FALSE(p.InMemory());
    WriteAll(p);
    ExpectAll(p);
  }
  Prefs again(path, log);
  ExpectAll(again);
  EXPECT_EQ(ErrorCount(), 0);
}

TEST_F(PrefsTest, NotANumberStaysNotANumber) {
  const std::string path = dir.Path("prefs.db");
  Prefs(path, log).SetFloat("f", std::numeric_limits<float>::quiet_NaN());
  Prefs p(path, log);
  EXPECT_TRUE(p.HasKey("f"));
  EXPECT_TRUE(std::isnan(p.GetFloat("f")));
}

TEST_F(PrefsTest, MissingKeysAndOtherTypesGiveDefaults) {
  Prefs p(dir.Path("prefs.db"), log);
  p.SetInt("i", 7);
  p.SetFloat("f", 2.5f);
  p.SetString("s", "text");
  struct Case {
    const char* key;
    bool present;
    int asInt;
    float asFloat;
    const char* asString;
  };
  const Case cases[] = {
      {"i", true, 7, 0.0f, ""},
      {"f", true, 0, 2.5f, ""},
      {"s", true, 0, 0.0f, "text"},
      {"missing", false, 0, 0.0f, ""},
      {"", false, 0, 0.0f, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(p.HasKey(c.key), c.present);
    EXPECT_EQ(p.GetInt(c.key), c.asInt);
    EXPECT_EQ(p.GetFloat(c.key), c.asFloat);
    EXPECT_EQ(p.GetString(c.key), c.asString);
  }
  EXPECT_EQ(ErrorCount(), 0);
}

TEST_F(PrefsTest, AWriteReplacesValueAndTypeAndDeleteRemovesTheKey) {
  const std::string path = dir.Path("prefs.db");
  {
    Prefs p(path, log);
    p.SetInt("k", 5);
    p.SetString("k", "five");
    EXPECT_EQ(p.GetInt("k"), 0);
    EXPECT_EQ(p.GetString("k"), "five");
    p.SetFloat("k", 5.5f);
    EXPECT_EQ(p.GetString("k"), "");
    EXPECT_EQ(p.GetFloat("k"), 5.5f);
    p.SetInt("gone", 1);
    p.DeleteKey("gone");
    p.DeleteKey("never-there");
    EXPECT_FALSE(p.HasKey("gone"));
  }
  Prefs p(path, log);
  EXPECT_EQ(p.GetFloat("k"), 5.5f);
  EXPECT_FALSE(p.HasKey("gone"));
  EXPECT_EQ(ErrorCount(), 0);
}

// After the flush the database file alone holds everything; the journal is no longer needed.
TEST_F(PrefsTest, SaveLeavesEveryValueInTheDatabaseFile) {
  const std::string path = dir.Path("prefs.db");
  Prefs p(path, log);
  WriteAll(p);
  p.Save();
  EXPECT_EQ(fs::file_size(path + "-wal"), 0u);
  const std::string copy = dir.Path("copy.db");
  fs::copy_file(path, copy);
  Prefs fromCopy(copy, log);
  ExpectAll(fromCopy);
  EXPECT_EQ(ErrorCount(), 0);
}

// A batch's writes are one commit at its end (nested batches join the outermost); reads see them
// at once; a write outside a batch is a commit of its own as it returns; a Save() asked for
// inside a batch flushes the batch once it is committed.
TEST_F(PrefsTest, ABatchCommitsItsWritesOnceAndAWriteOutsideOneCommitsAtOnce) {
  const std::string path = dir.Path("prefs.db");
  Prefs p(path, log);
  ASSERT_EQ(p.Commits(), 0);
  {
    Prefs::Batch batch(p);
    WriteAll(p);
    {
      Prefs::Batch inner(p);
      EXPECT_TRUE(p.SetInt("inner", 7));
      EXPECT_TRUE(p.DeleteKey("int0"));
    }
    EXPECT_EQ(p.Commits(), 0);
    EXPECT_EQ(p.GetInt("inner"), 7);
    EXPECT_FALSE(p.HasKey("int0"));
    p.Save();
    EXPECT_EQ(p.Commits(), 0);
  }
  EXPECT_EQ(p.Commits(), 1);
  // Flushed: the database file alone holds the batch.
  EXPECT_EQ(fs::file_size(path + "-wal"), 0u);
  const std::string copy = dir.Path("copy.db");
  fs::copy_file(path, copy);
  {
    Prefs fromCopy(copy, log);
    EXPECT_EQ(fromCopy.GetInt("inner"), 7);
    EXPECT_FALSE(fromCopy.HasKey("int0"));
    EXPECT_EQ(fromCopy.GetString("text1"), "Hiragana");
  }

  EXPECT_TRUE(p.SetFloat("recBestScr0", 31.5f));
  EXPECT_EQ(p.Commits(), 2);
  Prefs other(path, log);
  EXPECT_EQ(other.GetFloat("recBestScr0"), 31.5f);
  EXPECT_EQ(ErrorCount(), 0);
}

// Each round a child commits batches of eight writes, all eight of one value, and reports each
// batch that ended; it is killed at a random moment. The store must hold eight equal values: the
// last reported batch, or the one after it if the kill fell between its commit and its report.
TEST_F(PrefsTest, AKilledBatchLeavesAllOfItsWritesOrNone) {
  const std::string path = dir.Path("batch.db");
  std::mt19937 rng(20251223);
  constexpr int kKeys = 8;
  auto key = [](int i) { return "k" + std::to_string(i); };
  int roundsWithBatches = 0;
  for (int round = 0; round < 200; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    int before = 0, last = 0;
    KillAWriter(path, key(0), rng, round, [&](Prefs& p, int v) {
      Prefs::Batch batch(p);
      for (int i = 0; i < kKeys; ++i) p.SetInt(key(i), v);
    }, before, last);
    if (HasFatalFailure()) return;
    if (last > before) ++roundsWithBatches;

    Prefs p(path, log);
    const int stored = p.GetInt(key(0));
    ASSERT_GE(stored, last);
    ASSERT_LE(stored, last + 1);
    for (int i = 1; i < kKeys; ++i) ASSERT_EQ(p.GetInt(key(i)), stored) << key(i);
    ASSERT_FALSE(p.InMemory());
  }
  EXPECT_GE(roundsWithBatches, 100);
  EXPECT_EQ(ErrorCount(), 0);
}

// Each round a child writes increasing values and reports each write that returned; it is killed
// at a random moment, and the store must hold the last reported value, or the one after it if
// the kill fell between a write and its report.
TEST_F(PrefsTest, AKilledWriterLosesNoWriteThatReturned) {
  const std::string path = dir.Path("burst.db");
  std::mt19937 rng(20240401);
  int roundsWithWrites = 0;
  for (int round = 0; round < 300; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    int before = 0, last = 0;
    KillAWriter(path, "counter", rng, round, [](Prefs& p, int v) { p.SetInt("counter", v); }, before, last);
    if (HasFatalFailure()) return;
    if (last > before) ++roundsWithWrites;

    Prefs p(path, log);
    const int stored = p.GetInt("counter");
    ASSERT_GE(stored, last);
    ASSERT_LE(stored, last + 1);
    ASSERT_FALSE(p.InMemory());
  }
  EXPECT_GE(roundsWithWrites, 150);
  EXPECT_EQ(ErrorCount(), 0);
}

namespace {

// Ways a store file can be found damaged, each made from the folder and the file's path.
struct Damage {
  const char* name;
  void (*make)(const std::string& path, Log& log);
};

void MakeBigStore(const std::string& path, Log& log) {
  Prefs p(path, log);
  for (int i = 0; i < 400; ++i) p.SetString("key" + std::to_string(i), std::string(200, 'a' + i % 26));
  p.Save();
}

const Damage kDamages[] = {
    {"garbage",
     [](const std::string& path, Log&) {
       std::mt19937 rng(7);
       std::string bytes(20000, '\0');
       for (char& c : bytes) c = static_cast<char>(rng());
       WriteFile(path, bytes);
     }},
    {"text file", [](const std::string& path, Log&) { WriteFile(path, "volume=3\nname=child\n"); }},
    {"truncated inside the header",
     [](const std::string& path, Log& log) {
       MakeBigStore(path, log);
       fs::resize_file(path, 60);
     }},
    {"truncated to half",
     [](const std::string& path, Log& log) {
       MakeBigStore(path, log);
       fs::resize_file(path, fs::file_size(path) / 2);
     }},
    {"pages overwritten",
     [](const std::string& path, Log& log) {
       MakeBigStore(path, log);
       std::fstream f(path, std::ios::binary | std::ios::in | std::ios::out);
       f.seekp(4096 * 3);
       f << std::string(4096 * 2, '\x5a');
     }},
    {"directory", [](const std::string& path, Log&) { fs::create_directories(path + "/inside"); }},
    // Keys out of order pass SQLite's quick check, but lookups then miss rows and a later write
    // can lose another (found by fuzz/prefs_open_fuzz.cpp; its input is kept in the corpus).
    {"keys out of order",
     [](const std::string& path, Log&) {
       sqlite3* db = nullptr;
       sqlite3_open(path.c_str(), &db);
       sqlite3_exec(db,
                    "PRAGMA page_size=512; CREATE TABLE prefs (key TEXT PRIMARY KEY NOT NULL, type INTEGER NOT "
                    "NULL, value) WITHOUT ROWID; INSERT INTO prefs VALUES ('key0',1,0),('key1',1,1),('key2',1,2);",
                    nullptr, nullptr, nullptr);
       sqlite3_close(db);
       // The table's page is the second; its cell pointers follow the 8-byte leaf header.
       std::fstream f(path, std::ios::binary | std::ios::in | std::ios::out);
       char cells[4];
       f.seekg(512 + 8);
       f.read(cells, 4);
       const char swapped[4] = {cells[2], cells[3], cells[0], cells[1]};
       f.seekp(512 + 8);
       f.write(swapped, 4);
     }},
    // A table of the store's name that reads but takes no write: every value of the run would be
    // lost (found by fuzz/prefs_open_fuzz.cpp; its input is kept in the corpus).
    {"a table that takes no write",
     [](const std::string& path, Log&) {
       sqlite3* db = nullptr;
       sqlite3_open(path.c_str(), &db);
       sqlite3_exec(db,
                    "CREATE TABLE prefs (key TEXT PRIMARY KEY NOT NULL, type INTEGER NOT NULL, extra NOT NULL, "
                    "value) WITHOUT ROWID; INSERT INTO prefs VALUES ('key1',1,0,1);",
                    nullptr, nullptr, nullptr);
       sqlite3_close(db);
     }},
    {"another program's table",
     [](const std::string& path, Log&) {
       sqlite3* db = nullptr;
       sqlite3_open(path.c_str(), &db);
       sqlite3_exec(db, "CREATE TABLE prefs (name TEXT, data BLOB)", nullptr, nullptr, nullptr);
       sqlite3_close(db);
     }},
};

}  // namespace

TEST_F(PrefsTest, ADamagedFileIsMovedAsideAndAFreshStoreStarts) {
  for (const Damage& damage : kDamages) {
    SCOPED_TRACE(damage.name);
    const std::string path = dir.Path(std::string("prefs-") + std::to_string(&damage - kDamages) + ".db");
    Log setupLog;
    setupLog.echo = false;
    damage.make(path, setupLog);
    log.Clear();
    {
      Prefs p(path, log);
      EXPECT_FALSE(p.InMemory());
      ASSERT_EQ(ErrorCount(), 1);
      const std::string& line = log.Entries().back().text;
      EXPECT_NE(line.find(path + " "), std::string::npos) << line;
      const auto aside = FilesStartingWith(fs::path(path).filename().string() + ".corrupt-");
      ASSERT_EQ(aside.size(), 1u);
      EXPECT_NE(line.find(aside[0]), std::string::npos) << line;
      EXPECT_FALSE(p.HasKey("key1"));
      p.SetInt("after", 3);
      p.Save();
    }
    Prefs again(path, log);
    EXPECT_EQ(again.GetInt("after"), 3);
    EXPECT_EQ(ErrorCount(), 1);
  }
}

// A write-ahead journal left beside a damaged file belongs to it and must not be replayed into
// the fresh store.
TEST_F(PrefsTest, AJournalBesideADamagedFileIsNotReplayedIntoTheFreshStore) {
  const std::string path = dir.Path("prefs.db");
  const std::string journal = dir.Path("journal.keep");
  {
    Prefs p(path, log);
    p.SetInt("before", 1);
    p.Save();
    p.SetInt("old", 99);  // only in the journal for now
    fs::copy_file(path + "-wal", journal);
  }
  WriteFile(path, std::string(8192, '\x13'));
  fs::copy_file(journal, path + "-wal", fs::copy_options::overwrite_existing);

  {
    Prefs p(path, log);
    EXPECT_FALSE(p.InMemory());
    EXPECT_FALSE(p.HasKey("old"));
    EXPECT_FALSE(p.HasKey("before"));
    p.SetInt("new", 2);
  }
  Prefs p(path, log);
  EXPECT_FALSE(p.HasKey("old"));
  EXPECT_EQ(p.GetInt("new"), 2);
  EXPECT_EQ(ErrorCount(), 1);
  EXPECT_FALSE(FilesStartingWith("prefs.db.corrupt-").empty());
}

// The game and a test (or a second window) may hold the same file at once.
TEST_F(PrefsTest, TwoStoresOnOneFileSeeEachOthersWrites) {
  const std::string path = dir.Path("prefs.db");
  Prefs a(path, log);
  Prefs b(path, log);
  a.SetInt("from.a", 1);
  b.SetString("from.b", "two");
  EXPECT_EQ(b.GetInt("from.a"), 1);
  EXPECT_EQ(a.GetString("from.b"), "two");
  EXPECT_FALSE(a.InMemory() || b.InMemory());
  EXPECT_EQ(ErrorCount(), 0);
}

// Two copies of the game read the best, then each stores its time if it is lower: whichever
// writes first and whichever store holds the lower time, the lower one stays, and each learns
// what the file held at its turn.
TEST_F(PrefsTest, TheLowerOfTwoStoresOnOneFileWinsWhateverTheOrder) {
  constexpr float kNone = std::numeric_limits<float>::infinity();  // no value under the key
  struct Case {
    const char* name;
    float start;  // kNone: the key is not there
    float first, second;
    float held;
    bool firstStored, secondStored;
  };
  const Case cases[] = {
      {"the lower one second", 9999, 20, 12, 12, true, true},
      {"the lower one first", 9999, 12, 20, 12, true, false},
      {"equal", 9999, 12, 12, 12, true, false},
      {"neither lower than the start", 15, 30, 40, 15, false, false},
      {"no value yet", kNone, 20, 12, 12, true, true},
  };
  int n = 0;
  for (const Case& c : cases) {
    for (const bool aFirst : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (aFirst ? ", a first" : ", b first"));
      const std::string path = dir.Path("race-" + std::to_string(n++) + ".db");
      Prefs a(path, log);
      Prefs b(path, log);
      if (c.start != kNone) {
        ASSERT_TRUE(a.SetFloat("recBestScr0", c.start));
      }
      // Both read before either writes, as two result screens do.
      EXPECT_EQ(a.GetFloat("recBestScr0"), b.GetFloat("recBestScr0"));
      Prefs& first = aFirst ? a : b;
      Prefs& second = aFirst ? b : a;
      const Prefs::Lowered one = first.SetFloatIfLower("recBestScr0", c.first);
      const Prefs::Lowered two = second.SetFloatIfLower("recBestScr0", c.second);
      EXPECT_EQ(one.stored, c.firstStored);
      EXPECT_EQ(one.before, c.start);
      EXPECT_EQ(two.stored, c.secondStored);
      EXPECT_EQ(two.before, std::min(c.start, c.first));
      EXPECT_EQ(two.now, c.held);
      for (const Prefs* p : {&a, &b}) EXPECT_EQ(p->GetFloat("recBestScr0"), c.held);
      Log fresh;
      fresh.echo = false;
      EXPECT_EQ(Prefs(path, fresh).GetFloat("recBestScr0"), c.held);
    }
  }
  EXPECT_EQ(ErrorCount(), 0);
}

// Copies in processes of their own store random times as fast as they can: the file ends with
// the lowest of them, and the times each was told it stored are all different (each stored one
// was lower than every one before it).
TEST_F(PrefsTest, CopiesStoringLowerTimesAtOnceKeepTheLowest) {
  constexpr int kCopies = 6, kWrites = 300;
  const std::string path = dir.Path("prefs.db");
  {
    Prefs p(path, log);
    ASSERT_TRUE(p.SetFloat("recBestScr0", 9999.0f));
  }
  struct Report {
    float v;
    int stored;  // 1 stored, 0 not, -1 an error line
    float before, now;
  };
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  std::vector<pid_t> children;
  for (int i = 0; i < kCopies; ++i) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      close(fds[0]);
      Log childLog;
      childLog.echo = false;
      Prefs p(path, childLog);
      std::mt19937 rng(static_cast<std::uint32_t>(1000 + i));
      std::uniform_real_distribution<float> time(1.0f, 9000.0f);
      for (int w = 0; w < kWrites; ++w) {
        const float v = time(rng);
        const Prefs::Lowered r = p.SetFloatIfLower("recBestScr0", v);
        Report rep{v, r.stored ? 1 : 0, r.before, r.now};
        if (!childLog.Entries().empty()) rep.stored = -1;
        if (write(fds[1], &rep, sizeof rep) != static_cast<ssize_t>(sizeof rep)) _exit(1);
      }
      _exit(p.InMemory() ? 2 : 0);
    }
    children.push_back(pid);
  }
  close(fds[1]);
  std::vector<Report> reports;
  Report rep{};
  while (read(fds[0], &rep, sizeof rep) == static_cast<ssize_t>(sizeof rep)) reports.push_back(rep);
  close(fds[0]);
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a copy ran from memory or failed";
  }
  ASSERT_EQ(reports.size(), static_cast<std::size_t>(kCopies * kWrites));
  float lowest = 9999.0f;
  std::set<float> stored;
  for (const Report& r : reports) {
    lowest = std::min(lowest, r.v);
    ASSERT_NE(r.stored, -1) << "a copy logged a line of the store";
    EXPECT_EQ(r.stored == 1, r.v < r.before) << r.v;
    EXPECT_EQ(r.now, std::min(r.v, r.before)) << r.v;
    if (r.stored == 1) {
      EXPECT_TRUE(stored.insert(r.v).second) << r.v << " was stored twice";
    }
  }
  Prefs p(path, log);
  EXPECT_EQ(p.GetFloat("recBestScr0"), lowest);
  EXPECT_EQ(ErrorCount(), 0);
}

// From memory the run's best follows the same rule, but nothing says it was stored; a write the
// file refuses leaves what it held.
TEST_F(PrefsTest, ALowerTimeTheFileCannotTakeIsNotStored) {
  WriteFile(dir.Path("plain-file"), "x");
  Prefs memory(dir.Path("plain-file/prefs.db"), log);
  ASSERT_TRUE(memory.InMemory());
  memory.SetFloat("recBestScr0", 20.0f);
  Prefs::Lowered r = memory.SetFloatIfLower("recBestScr0", 12.0f);
  EXPECT_FALSE(r.stored);
  EXPECT_EQ(r.before, 20.0f);
  EXPECT_EQ(r.now, 12.0f);
  r = memory.SetFloatIfLower("recBestScr0", 15.0f);
  EXPECT_FALSE(r.stored);
  EXPECT_EQ(r.now, 12.0f);

  log.Clear();
  int writeCode = SQLITE_OK;
  Prefs p(dir.Path("prefs.db"), log, [&](Prefs::FaultPoint point) { return point == Prefs::FaultPoint::Write ? writeCode : 0; });
  ASSERT_TRUE(p.SetFloat("recBestScr0", 20.0f));
  for (const int code : {SQLITE_FULL, SQLITE_IOERR_WRITE, SQLITE_BUSY}) {
    SCOPED_TRACE(code);
    writeCode = code;
    log.Clear();
    r = p.SetFloatIfLower("recBestScr0", 12.0f);
    EXPECT_FALSE(r.stored);
    EXPECT_EQ(r.before, 20.0f);
    EXPECT_EQ(r.now, 20.0f);
    EXPECT_EQ(ErrorCount(), 1);
    EXPECT_TRUE(log.Contains("'recBestScr0'"));
  }
  writeCode = SQLITE_OK;
  EXPECT_TRUE(p.SetFloatIfLower("recBestScr0", 12.0f).stored);
  EXPECT_EQ(Prefs(dir.Path("prefs.db"), log).GetFloat("recBestScr0"), 12.0f);
}

// Another copy of the game checkpoints the same file (it holds the checkpoint lock: byte 121 of
// the shared-memory index, in SQLite's file format) while this one flushes. SQLite does not wait
// for that lock by itself; the flush waits for it as for any other lock of a copy, and once the
// wait is over it says at the information level that a later flush copies the journal in: every
// write is committed, and none is lost.
TEST_F(PrefsTest, AFlushWaitsForAnotherCopysCheckpoint) {
  struct Case {
    const char* name;
    int holdMs;
    bool flushed;
  };
  const Case cases[] = {{"briefly", 300, true}, {"past the busy time-out", 3600, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.Path(std::string("prefs-") + std::to_string(c.holdMs) + ".db");
    log.Clear();
    Prefs p(path, log);
    WriteAll(p);
    ASSERT_GT(fs::file_size(path + "-wal"), 0u);
    int held[2];
    ASSERT_EQ(pipe(held), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // No SQLite here: the parent's connection must not be used across the fork.
      close(held[0]);
      const int fd = open((path + "-shm").c_str(), O_RDWR);
      struct flock lock{};
      lock.l_type = F_WRLCK;
      lock.l_whence = SEEK_SET;
      lock.l_start = 121;
      lock.l_len = 1;
      if (fd < 0 || fcntl(fd, F_SETLK, &lock) != 0) _exit(1);
      char x = 'x';
      if (write(held[1], &x, 1) != 1) _exit(1);
      usleep(static_cast<useconds_t>(c.holdMs) * 1000);
      _exit(0);
    }
    close(held[1]);
    char x = 0;
    ASSERT_EQ(read(held[0], &x, 1), 1) << "the other copy could not take the lock";
    close(held[0]);
    p.Save();
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_EQ(ErrorCount(), 0);
    EXPECT_EQ(log.Contains("stayed busy"), !c.flushed);
    EXPECT_EQ(fs::file_size(path + "-wal") == 0u, c.flushed);
    Log fresh;
    fresh.echo = false;
    ExpectAll(Prefs(path, fresh));
  }
}

// A browser tab takes in the copy of the store another tab saved: keys it lacks, and lower bests;
// its own other values stay. It learns where it holds what the other copy lacks.
TEST_F(PrefsTest, AMergeTakesTheLowerBestsAndKeysItLacksAndKeepsItsOwnValues) {
  const std::string mine = dir.Path("mine.db"), theirs = dir.Path("theirs.db");
  Prefs p(mine, log);
  p.SetFloat("recBestScr0", 20.0f);
  p.SetFloat("recBestScr1", 10.0f);
  p.SetFloat("recBestScr3", 30.0f);
  p.SetInt("setBgmFlag", 1);
  p.SetString("only.mine", "a");
  p.SetFloat("other.float", 5.0f);
  Prefs o(theirs, log);
  o.SetFloat("recBestScr0", 12.0f);  // lower: taken
  o.SetFloat("recBestScr1", 15.0f);  // higher: this one stays, and is ahead
  o.SetFloat("recBestScr2", 40.0f);  // only theirs: taken
  o.SetInt("recBestScr3", 1);        // not a float: this one stays
  o.SetInt("setBgmFlag", 0);         // not a best: this one stays
  o.SetInt("only.theirs", 7);        // only theirs: taken
  o.SetFloat("other.float", 1.0f);   // not a best: this one stays
  // The copy a tab reads back: the file and its journal (everything above is still in it), no
  // shared-memory index.
  ASSERT_GT(fs::file_size(theirs + "-wal"), 0u);
  fs::create_directories(dir.Path("copy"));
  const std::string copy = dir.Path("copy/theirs.db");
  fs::copy_file(theirs, copy);
  fs::copy_file(theirs + "-wal", copy + "-wal");
  const std::optional<Prefs::Merged> m = p.MergeFrom(copy, "recBestScr");
  ASSERT_TRUE(m.has_value());
  EXPECT_EQ(m->taken, 3);
  EXPECT_EQ(m->ahead, 2);  // recBestScr1, only.mine
  EXPECT_EQ(p.GetFloat("recBestScr0"), 12.0f);
  EXPECT_EQ(p.GetFloat("recBestScr1"), 10.0f);
  EXPECT_EQ(p.GetFloat("recBestScr2"), 40.0f);
  EXPECT_EQ(p.GetFloat("recBestScr3"), 30.0f);
  EXPECT_EQ(p.GetInt("setBgmFlag"), 1);
  EXPECT_EQ(p.GetString("only.mine"), "a");
  EXPECT_EQ(p.GetInt("only.theirs"), 7);
  EXPECT_EQ(p.GetFloat("other.float"), 5.0f);
  // Merged once, a second time takes nothing.
  EXPECT_EQ(p.MergeFrom(copy, "recBestScr")->taken, 0);
  EXPECT_EQ(ErrorCount(), 0);
  Prefs again(mine, log);
  EXPECT_EQ(again.GetFloat("recBestScr0"), 12.0f);
}

// Whatever is wrong with the other copy, this store stays as it was.
TEST_F(PrefsTest, AMergeFromACopyThatCannotBeReadChangesNothing) {
  const std::string mine = dir.Path("mine.db");
  Prefs p(mine, log);
  WriteAll(p);
  WriteFile(dir.Path("text"), std::string(8192, 'x'));
  {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(dir.Path("foreign.db").c_str(), &db), SQLITE_OK);
    sqlite3_exec(db, "CREATE TABLE other (a)", nullptr, nullptr, nullptr);
    sqlite3_close(db);
  }
  for (const char* name : {"missing.db", "text", "foreign.db"}) {
    SCOPED_TRACE(name);
    log.Clear();
    EXPECT_FALSE(p.MergeFrom(dir.Path(name), "recBestScr").has_value());
    EXPECT_EQ(ErrorCount(), 1);
    ExpectAll(p);
  }
  EXPECT_FALSE(fs::exists(dir.Path("missing.db")));
}

TEST_F(PrefsTest, AnEmptyFileIsAFreshStore) {
  const std::string path = dir.Path("prefs.db");
  WriteFile(path, "");
  Prefs p(path, log);
  p.SetInt("a", 1);
  EXPECT_EQ(p.GetInt("a"), 1);
  EXPECT_FALSE(p.InMemory());
  EXPECT_EQ(ErrorCount(), 0);
  EXPECT_TRUE(FilesStartingWith("prefs.db.corrupt-").empty());
}

TEST_F(PrefsTest, AFolderThatCannotExistFallsBackToMemory) {
  WriteFile(dir.Path("plain-file"), "x");
  const std::string path = dir.Path("plain-file/prefs.db");
  Prefs p(path, log);
  EXPECT_TRUE(p.InMemory());
  EXPECT_TRUE(log.Contains(path));
  EXPECT_GE(ErrorCount(), 1);
  p.SetString("s", "kept for the run");
  p.SetFloat("f", 0.4f);
  EXPECT_EQ(p.GetString("s"), "kept for the run");
  EXPECT_EQ(p.GetFloat("f"), 0.4f);
  p.Save();
}

TEST_F(PrefsTest, TheDataFolderIsCreatedWhenMissing) {
  const std::string path = dir.Path("data/nested/prefs.db");
  {
    Prefs p(path, log);
    p.SetInt("a", 2);
  }
  EXPECT_TRUE(fs::exists(path));
  EXPECT_EQ(Prefs(path, log).GetInt("a"), 2);
  EXPECT_EQ(ErrorCount(), 0);
}

namespace {

// What a child has earned: one best per mode and a setting, as the game stores them.
void WriteProgress(Prefs& p) {
  p.SetFloat("recBestScr0", 31.5f);
  p.SetFloat("recBestScr1", 42.7f);
  p.SetFloat("recBestScr2", 9999.0f);
  p.SetFloat("recBestScr3", 8.25f);
  p.SetInt("setBgmFlag", 1);
  p.SetString("setUUIDmock", "abcdefghij");
}

void ExpectProgress(const Prefs& p) {
  EXPECT_EQ(p.GetFloat("recBestScr0"), 31.5f);
  EXPECT_EQ(p.GetFloat("recBestScr1"), 42.7f);
  EXPECT_EQ(p.GetFloat("recBestScr2"), 9999.0f);
  EXPECT_EQ(p.GetFloat("recBestScr3"), 8.25f);
  EXPECT_EQ(p.GetInt("setBgmFlag"), 1);
  EXPECT_EQ(p.GetString("setUUIDmock"), "abcdefghij");
}

std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The file is where it was with the same bytes, nothing was moved aside, the run was served the
// stored values from memory and one error line says so.
void ExpectKeptAndServed(const std::string& path, const std::string& bytesBefore, const Prefs& p, const Log& log) {
  EXPECT_TRUE(p.InMemory());
  ExpectProgress(p);
  EXPECT_TRUE(ReadBytes(path) == bytesBefore) << path << " changed or is gone";
  for (const auto& entry : fs::directory_iterator(fs::path(path).parent_path())) {
    EXPECT_EQ(entry.path().filename().string().find(".corrupt-"), std::string::npos) << "moved aside: " << entry.path();
  }
  int errors = 0;
  for (const auto& e : log.Entries()) errors += e.level == LogLevel::Error;
  ASSERT_EQ(errors, 1);
  const std::string& line = log.Entries().back().text;
  EXPECT_NE(line.find(path), std::string::npos) << line;
  EXPECT_NE(line.find("only for this run"), std::string::npos) << line;
}

}  // namespace

TEST_F(PrefsTest, AFullDiskKeepsTheFileAndServesItsValuesFromMemory) {
  SmallDisk disk(dir.Path("disk"));
  if (!disk.Mounted()) GTEST_SKIP() << disk.WhyNot();
  const std::string path = disk.Path("prefs.db");
  {
    Prefs p(path, log);
    WriteProgress(p);
  }
  const std::string before = ReadBytes(path);
  disk.Fill();
  log.Clear();
  {
    Prefs p(path, log);
    ExpectKeptAndServed(path, before, p, log);
    p.SetFloat("recBestScr2", 20.0f);  // lasts for this run
    EXPECT_EQ(p.GetFloat("recBestScr2"), 20.0f);
  }
  disk.Free();
  log.Clear();
  Prefs again(path, log);
  EXPECT_FALSE(again.InMemory());
  ExpectProgress(again);
  EXPECT_EQ(ErrorCount(), 0);
}

TEST_F(PrefsTest, AReadOnlyDiskKeepsTheFileAndServesItsValuesFromMemory) {
  SmallDisk disk(dir.Path("disk"));
  if (!disk.Mounted()) GTEST_SKIP() << disk.WhyNot();
  const std::string path = disk.Path("prefs.db");
  {
    Prefs p(path, log);
    WriteProgress(p);
  }
  const std::string before = ReadBytes(path);
  ASSERT_TRUE(disk.SetReadOnly(true)) << std::strerror(errno);
  log.Clear();
  {
    Prefs p(path, log);
    ExpectKeptAndServed(path, before, p, log);
  }
  ASSERT_TRUE(disk.SetReadOnly(false)) << std::strerror(errno);
  log.Clear();
  Prefs again(path, log);
  EXPECT_FALSE(again.InMemory());
  ExpectProgress(again);
  EXPECT_EQ(ErrorCount(), 0);
}

// A file the app may not write in a folder it may: the file could be renamed, and must not be.
// Root writes through file modes, so as root the store runs in a child that gives up root.
TEST_F(PrefsTest, AReadOnlyFileKeepsItsPlaceAndItsValues) {
  const std::string folder = dir.Path("data");
  const std::string path = folder + "/prefs.db";
  {
    Prefs p(path, log);
    WriteProgress(p);
  }
  const std::string before = ReadBytes(path);
  fs::permissions(path, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  fs::permissions(folder, fs::perms::all);
  fs::permissions(dir.Path(), fs::perms::all);  // the child must reach the folder
  log.Clear();

  auto check = [&] {
    Log childLog;
    childLog.echo = false;
    Prefs p(path, childLog);
    ExpectKeptAndServed(path, before, p, childLog);
  };
  if (geteuid() != 0) {
    check();
  } else {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      if (setgid(65534) != 0 || setuid(65534) != 0) _exit(3);
      // A failed expectation in the child shows in its output and its exit code.
      check();
      _exit(::testing::Test::HasFailure() ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "see the child's failures above (3: could not give up root)";
  }
  EXPECT_TRUE(ReadBytes(path) == before) << path << " changed or is gone";
  fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write);
  Prefs again(path, log);
  EXPECT_FALSE(again.InMemory());
  ExpectProgress(again);
}

// Another copy of the app holds the file locked for longer than the store waits.
TEST_F(PrefsTest, AFileLockedByAnotherCopyIsReadAndLeftInPlace) {
  const std::string path = dir.Path("prefs.db");
  {
    Prefs p(path, log);
    WriteProgress(p);
  }
  const std::string before = ReadBytes(path);
  int locked[2], done[2];
  ASSERT_EQ(pipe(locked), 0);
  ASSERT_EQ(pipe(done), 0);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    close(locked[0]);
    close(done[1]);
    sqlite3* db = nullptr;
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK ||
        sqlite3_exec(db, "PRAGMA locking_mode=EXCLUSIVE; BEGIN EXCLUSIVE", nullptr, nullptr, nullptr) != SQLITE_OK) {
      _exit(1);
    }
    char c = 'x';
    if (write(locked[1], &c, 1) != 1) _exit(1);
    (void)read(done[0], &c, 1);  // until the parent is done
    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    _exit(0);
  }
  close(locked[1]);
  close(done[0]);
  char c = 0;
  ASSERT_EQ(read(locked[0], &c, 1), 1) << "the other copy could not lock the file";
  log.Clear();
  {
    Prefs p(path, log);
    ExpectKeptAndServed(path, before, p, log);
  }
  close(done[1]);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  close(locked[0]);
  log.Clear();
  Prefs again(path, log);
  EXPECT_FALSE(again.InMemory());
  ExpectProgress(again);
  EXPECT_EQ(ErrorCount(), 0);
}

// Copies of the app started together on a fresh data folder: each waits its turn for the file.
TEST_F(PrefsTest, EightCopiesOpeningOneFreshFileAtOnceAllKeepIt) {
  constexpr int kCopies = 8;
  for (int round = 0; round < 10; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const std::string path = dir.Path("fresh-" + std::to_string(round) + ".db");
    int gate[2];
    ASSERT_EQ(pipe(gate), 0);
    std::vector<pid_t> children;
    for (int i = 0; i < kCopies; ++i) {
      const pid_t pid = fork();
      ASSERT_GE(pid, 0);
      if (pid == 0) {
        close(gate[1]);
        char c;
        (void)read(gate[0], &c, 1);  // all start when the gate closes
        Log childLog;
        childLog.echo = false;
        Prefs p(path, childLog);
        p.SetInt("copy" + std::to_string(i), i + 1);
        p.SetFloat("recBestScr0", 9999.0f);
        int errors = 0;
        for (const auto& e : childLog.Entries()) {
          if (e.level != LogLevel::Error) continue;
          ++errors;
          std::fprintf(stderr, "copy %d: %s\n", i, e.text.c_str());
        }
        if (p.InMemory()) _exit(2);
        _exit(errors == 0 ? 0 : 1);
      }
      children.push_back(pid);
    }
    close(gate[0]);
    close(gate[1]);
    for (pid_t pid : children) {
      int status = 0;
      ASSERT_EQ(waitpid(pid, &status, 0), pid);
      ASSERT_TRUE(WIFEXITED(status));
      EXPECT_EQ(WEXITSTATUS(status), 0) << "a copy gave up on the file (2: it ran from memory, 1: an error line)";
    }
    Prefs p(path, log);
    for (int i = 0; i < kCopies; ++i) EXPECT_EQ(p.GetInt("copy" + std::to_string(i)), i + 1) << i;
    EXPECT_TRUE(FilesStartingWith(fs::path(path).filename().string() + ".corrupt-").empty());
  }
  EXPECT_EQ(ErrorCount(), 0);
}

// The same outcomes as the file systems above, from the result codes SQLite gives for them.
TEST_F(PrefsTest, OnlyCodesThatSayTheFileIsDamagedMoveItAside) {
  struct Case {
    const char* name;
    int code;
    bool damage;
  };
  const Case cases[] = {
      {"shared memory cannot grow (full disk)", SQLITE_IOERR_SHMSIZE, false},
      {"full disk", SQLITE_FULL, false},
      {"write error", SQLITE_IOERR_WRITE, false},
      {"read-only file", SQLITE_READONLY, false},
      {"held by another copy", SQLITE_BUSY, false},
      {"locked", SQLITE_LOCKED, false},
      {"no memory", SQLITE_NOMEM, false},
      {"cannot open", SQLITE_CANTOPEN, false},
      {"no permission", SQLITE_PERM, false},
      {"corrupt", SQLITE_CORRUPT, true},
      {"corrupt index", SQLITE_CORRUPT_INDEX, true},
      {"not a database", SQLITE_NOTADB, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string name = "prefs-" + std::to_string(&c - cases) + ".db";
    const std::string path = dir.Path(name);
    {
      Prefs p(path, log);
      WriteProgress(p);
    }
    const std::string before = ReadBytes(path);
    log.Clear();
    // Only the first open meets the fault, as a real fault that a fresh file would not have.
    int opens = 0;
    Prefs p(path, log, [&](Prefs::FaultPoint point) {
      return point == Prefs::FaultPoint::Open && opens++ == 0 ? c.code : SQLITE_OK;
    });
    if (!c.damage) {
      ExpectKeptAndServed(path, before, p, log);
      Log again;
      again.echo = false;
      EXPECT_FALSE(Prefs(path, again).InMemory());
      continue;
    }
    EXPECT_FALSE(p.InMemory());
    EXPECT_FALSE(p.HasKey("recBestScr0"));
    const auto aside = FilesStartingWith(name + ".corrupt-");
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_TRUE(ReadBytes(aside[0]) == before);
    EXPECT_EQ(ErrorCount(), 1);
  }
}

TEST_F(PrefsTest, AWriteSaysWhetherItReachedTheFile) {
  const std::string path = dir.Path("prefs.db");
  int writeCode = SQLITE_OK;
  Prefs p(path, log, [&](Prefs::FaultPoint point) { return point == Prefs::FaultPoint::Write ? writeCode : 0; });
  EXPECT_TRUE(p.SetFloat("recBestScr0", 42.7f));
  EXPECT_TRUE(p.SetInt("setBgmFlag", 1));
  EXPECT_TRUE(p.SetString("setUUIDmock", "abcdefghij"));
  EXPECT_TRUE(p.SetInt("gone", 1));
  EXPECT_TRUE(p.DeleteKey("gone"));
  EXPECT_EQ(ErrorCount(), 0);
  for (const int code : {SQLITE_FULL, SQLITE_IOERR_WRITE, SQLITE_BUSY, SQLITE_READONLY}) {
    SCOPED_TRACE(code);
    writeCode = code;
    log.Clear();
    EXPECT_FALSE(p.SetFloat("recBestScr0", 12.0f));
    EXPECT_FALSE(p.SetInt("setBgmFlag", 0));
    EXPECT_FALSE(p.SetString("setUUIDmock", "x"));
    EXPECT_FALSE(p.DeleteKey("setUUIDmock"));
    EXPECT_EQ(ErrorCount(), 4);
    EXPECT_TRUE(log.Contains("'recBestScr0'"));
    EXPECT_EQ(p.GetFloat("recBestScr0"), 42.7f);
    EXPECT_EQ(p.GetInt("setBgmFlag"), 1);
    EXPECT_EQ(p.GetString("setUUIDmock"), "abcdefghij");
    EXPECT_FALSE(p.InMemory());
  }
  EXPECT_TRUE(FilesStartingWith("prefs.db.corrupt-").empty());

  // From memory a write lasts for the run, but it is not in any file.
  WriteFile(dir.Path("plain-file"), "x");
  Prefs memory(dir.Path("plain-file/prefs.db"), log);
  ASSERT_TRUE(memory.InMemory());
  EXPECT_FALSE(memory.SetFloat("recBestScr0", 12.0f));
  EXPECT_EQ(memory.GetFloat("recBestScr0"), 12.0f);
}

TEST_F(PrefsTest, AWriteOnADiskThatFilledUpSaysItWasNotStored) {
  SmallDisk disk(dir.Path("disk"));
  if (!disk.Mounted()) GTEST_SKIP() << disk.WhyNot();
  const std::string path = disk.Path("prefs.db");
  {
    Prefs p(path, log);
    WriteProgress(p);
    p.Save();
    disk.Fill();
    EXPECT_FALSE(p.SetString("setUUIDmock", std::string(20000, 'y')));
    EXPECT_FALSE(p.InMemory());
    ExpectProgress(p);
  }
  disk.Free();
  Prefs again(path, log);
  EXPECT_FALSE(again.InMemory());
  ExpectProgress(again);
  EXPECT_TRUE(FilesStartingWith("prefs.db.corrupt-").empty());
}
