#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "engine/core/Log.hpp"

struct sqlite3;
struct sqlite3_stmt;

namespace eng {

// Typed preferences (32-bit int, float, text) under text keys, kept in one SQLite file.
// Reading a missing key, or one stored with another type, gives the type's default.
// A write is its own committed transaction, except inside a Batch, whose writes are committed
// together when it ends; Save() makes what is committed durable on disk.
// Only a file SQLite finds damaged (corrupt, not a database, failing its integrity check) is
// moved aside for a fresh store. A file that cannot be used for now (full disk, read-only, held
// by another copy past the busy time-out) stays where it is: its values are read into memory and
// serve the run. Nothing here throws.
class Prefs {
 public:
  // Where a test may stand in for SQLite's own result code.
  enum class FaultPoint { Open, Write };
  // Returns the code to act on at that point; SQLITE_OK (0) lets SQLite run as usual.
  using FaultHook = std::function<int(FaultPoint)>;

  // While one lives, writes and deletes are gathered into one transaction, committed when the
  // outermost batch ends (a crash before that leaves none of them; reads see them at once). A
  // Save() asked for meanwhile is made right after that commit. For bursts of writes that belong
  // together, such as a first launch's defaults; a write outside a batch commits as it returns.
  class Batch {
   public:
    explicit Batch(Prefs& prefs) : prefs_(&prefs) { ++prefs.batchDepth_; }
    ~Batch() { prefs_->EndBatch(); }
    Batch(const Batch&) = delete;
    Batch& operator=(const Batch&) = delete;

   private:
    Prefs* prefs_;
  };

  Prefs(std::string filePath, Log& log, FaultHook fault = {});
  ~Prefs();
  Prefs(const Prefs&) = delete;
  Prefs& operator=(const Prefs&) = delete;

  bool HasKey(std::string_view key) const;
  int GetInt(std::string_view key) const;
  float GetFloat(std::string_view key) const;
  std::string GetString(std::string_view key) const;
  // Writes and deletes say whether the change is in the file (inside a batch: in the batch's
  // transaction): false when it failed (logged) or when the store runs from memory, where it
  // lasts only for this run.
  bool SetInt(std::string_view key, int v);
  bool SetFloat(std::string_view key, float v);
  bool SetString(std::string_view key, std::string_view v);
  bool DeleteKey(std::string_view key);

  // What SetFloatIfLower found and left.
  struct Lowered {
    bool stored = false;  // `v` went into the file (inside a batch: into its transaction)
    float before = 0;     // what the key held just before the write; infinity when it held no float
    float now = 0;        // what the key holds afterwards: `v` when it was taken, `before` otherwise
  };
  // Stores `v` only when it is lower than what the store holds at that moment: the read and the
  // write are one transaction, begun with the write lock, so another copy's lower value stored
  // since this run last read the key is never replaced. From memory the run's value follows the
  // same rule, and `stored` is false.
  Lowered SetFloatIfLower(std::string_view key, float v);

  // What MergeFrom did.
  struct Merged {
    int taken = 0;  // keys that took the other store's value
    int ahead = 0;  // keys where the other store lacks what this one holds: a lower value, the key itself
  };
  // Takes in another store file, in one transaction: a key only the other holds is copied; under
  // a key beginning with `lowerPrefix` the lower of two floats stays; every other key keeps this
  // store's value. Nothing (logged) when the other file cannot be read; this store is then as it
  // was.
  std::optional<Merged> MergeFrom(const std::string& otherPath, std::string_view lowerPrefix);

  void Save();

  void SetFaultHook(FaultHook fault) { fault_ = std::move(fault); }

  const std::string& FilePath() const { return path_; }
  // Transactions this store has committed since it was opened: what a batch saves.
  int Commits() const { return commits_; }
  // True when the file could not be used and values last only for this run.
  bool InMemory() const { return inMemory_; }

 private:
  struct DbCloser {
    void operator()(sqlite3* db) const;
  };
  struct StmtFinalizer {
    void operator()(sqlite3_stmt* stmt) const;
  };
  using Db = std::unique_ptr<sqlite3, DbCloser>;
  using Stmt = std::unique_ptr<sqlite3_stmt, StmtFinalizer>;
  using Value = std::variant<int, float, std::string_view>;
  enum class OpenResult { Ok, Damaged, Unavailable };

  void Open();
  OpenResult TryOpen(const std::string& path, std::string& why);
  std::string MoveAside(std::string& why);
  // Copies every row it can read from the file into the open (memory) store; the number of
  // rows, or -1 with `why` when the file could not be read at all.
  int ReadInto(std::string& why);
  int Fault(FaultPoint point) const { return fault_ ? fault_(point) : 0; }
  void Close();
  // Steps the lookup for `key`; true when a row of `type` (or any type when `type` is 0) is
  // current. The caller reads the columns, then the guard in the caller resets the statement.
  bool Seek(std::string_view key, int type) const;
  bool Write(std::string_view key, const Value& v);
  // The float stored under `key`; infinity when there is none.
  float HeldFloat(std::string_view key) const;
  // Inside a batch: the batch's transaction, begun at its first change (`what` names the change
  // for the log when it cannot begin). False when it could not.
  bool InBatchTransaction(const std::string& what = "begin a batch of writes");
  void EndBatch();
  // Commits the open batch transaction, if any (also when the store closes under a batch). False
  // when the commit failed (logged) and the transaction was rolled back.
  bool CommitBatch();

  std::string path_;
  Log& log_;
  FaultHook fault_;
  bool inMemory_ = false;
  int batchDepth_ = 0;
  bool inTransaction_ = false;  // the batch's transaction is open
  bool saveAfterBatch_ = false;
  int commits_ = 0;
  Db db_;
  Stmt select_;
  Stmt upsert_;
  Stmt delete_;
};

}  // namespace eng
