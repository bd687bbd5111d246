#include "engine/io/Prefs.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <limits>
#include <set>
#include <system_error>
#include <thread>

namespace eng {

namespace fs = std::filesystem;

namespace {

// Stored in the type column; a key read as another type gives that type's default.
enum TypeTag : int { kAny = 0, kInt = 1, kFloat = 2, kString = 3 };

// The journal and lock files SQLite keeps beside the database.
constexpr const char* kSideSuffixes[] = {"-wal", "-shm", "-journal"};

// Writes never pay for a checkpoint in the frame: Save() and closing do them. This is only a
// bound on the journal's size for a run that never saves.
constexpr int kAutoCheckpointPages = 10000;

// Another copy of the app writing or checkpointing holds the file for milliseconds; waiting
// this long covers it. Past it the run goes on from memory rather than freeze the screen.
constexpr int kBusyTimeoutMs = 3000;

// Only these say something about the file itself. A full disk, a read-only file or folder, a
// lock held by another copy or no memory say nothing about it; moving a good store aside for
// them would throw the child's records away.
bool IsDamage(int rc) { return (rc & 0xff) == SQLITE_CORRUPT || (rc & 0xff) == SQLITE_NOTADB; }

// The path as the file part of an SQLite URI: the characters that would start the query or
// fragment, the escape itself and control bytes are written as %XX.
std::string UriPath(const std::string& path) {
  static const char* kHex = "0123456789ABCDEF";
  std::string out;
  for (const char c : path) {
    const auto b = static_cast<unsigned char>(c);
    if (c == '?' || c == '#' || c == '%' || b < 0x20 || b == 0x7f) {
      out += '%';
      out += kHex[b >> 4];
      out += kHex[b & 0xf];
    } else {
      out += c;
    }
  }
  return out;
}

bool IsBusy(int rc) { return (rc & 0xff) == SQLITE_BUSY || (rc & 0xff) == SQLITE_LOCKED; }

// Runs `step` again while another copy holds the file, up to the busy time-out. Needed where
// SQLite does not wait by itself: switching a fresh file to WAL turns a read lock into a write
// lock, and SQLite gives up at once there rather than risk waiting on a copy doing the same.
template <typename Step>
int RetryWhileBusy(Step step) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kBusyTimeoutMs);
  int rc = step();
  while (IsBusy(rc) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    rc = step();
  }
  return rc;
}

// SQLite binds a null pointer as NULL, so an empty view must still point somewhere.
const char* TextPtr(std::string_view s) { return s.data() ? s.data() : ""; }

class ResetOnExit {
 public:
  explicit ResetOnExit(sqlite3_stmt* s) : s_(s) {}
  ~ResetOnExit() {
    if (s_) {
      sqlite3_reset(s_);
      sqlite3_clear_bindings(s_);
    }
  }
  ResetOnExit(const ResetOnExit&) = delete;
  ResetOnExit& operator=(const ResetOnExit&) = delete;

 private:
  sqlite3_stmt* s_;
};

// Runs a statement that yields at most one text row (a pragma); the row's text, or "" for none.
int QueryText(sqlite3* db, const char* sql, std::string& out) {
  sqlite3_stmt* raw = nullptr;
  int rc = sqlite3_prepare_v2(db, sql, -1, &raw, nullptr);
  if (rc != SQLITE_OK) return rc;
  out.clear();
  rc = sqlite3_step(raw);
  if (rc == SQLITE_ROW) {
    if (const unsigned char* t = sqlite3_column_text(raw, 0)) out = reinterpret_cast<const char*>(t);
    rc = SQLITE_OK;
  } else if (rc == SQLITE_DONE) {
    rc = SQLITE_OK;
  }
  sqlite3_finalize(raw);
  return rc;
}

std::string Timestamp() {
  const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm tm{};
  gmtime_r(&now, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y%m%d-%H%M%S", &tm);
  return buf;
}

bool Exists(const std::string& path) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(path, ec));
}

}  // namespace

void Prefs::DbCloser::operator()(sqlite3* db) const { sqlite3_close_v2(db); }
void Prefs::StmtFinalizer::operator()(sqlite3_stmt* stmt) const { sqlite3_finalize(stmt); }

Prefs::Prefs(std::string filePath, Log& log, FaultHook fault)
    : path_(std::move(filePath)), log_(log), fault_(std::move(fault)) {
  Open();
}

Prefs::~Prefs() {
  CommitBatch();
  Close();
}

void Prefs::Close() {
  inTransaction_ = false;  // closing rolls an open one back; CommitBatch comes first where it counts
  select_.reset();
  upsert_.reset();
  delete_.reset();
  db_.reset();
}

void Prefs::Open() {
  Close();
  inMemory_ = false;
  std::string why = "no file path given";
  OpenResult result = path_.empty() ? OpenResult::Unavailable : TryOpen(path_, why);
  if (result == OpenResult::Ok) return;

  if (result == OpenResult::Damaged && Exists(path_)) {
    std::string moveError;
    const std::string aside = MoveAside(moveError);
    if (aside.empty()) {
      log_.Error("Prefs: " + path_ + " is unusable (" + why + ") and could not be moved aside (" + moveError +
                 ")");
    } else {
      log_.Error("Prefs: " + path_ + " is unusable (" + why + "); moved it aside to " + aside +
                 " and started a fresh store");
      result = TryOpen(path_, why);
      if (result == OpenResult::Ok) return;
    }
  }

  inMemory_ = true;
  std::string memoryWhy;
  if (TryOpen(":memory:", memoryWhy) != OpenResult::Ok) {
    log_.Error("Prefs: cannot open even an in-memory store (" + memoryWhy + "); preferences are not kept");
    return;
  }
  // A damaged file has nothing worth reading, and a missing one nothing at all.
  if (result == OpenResult::Damaged || !Exists(path_)) {
    log_.Error("Prefs: cannot use " + (path_.empty() ? std::string("a store file") : path_) + " (" + why +
               "); preferences last only for this run");
    return;
  }
  std::string readWhy;
  const int rows = ReadInto(readWhy);
  if (rows < 0) {
    log_.Error("Prefs: cannot use " + path_ + " (" + why + ") nor read it (" + readWhy +
               "); left it in place, preferences last only for this run");
  } else {
    log_.Error("Prefs: cannot write " + path_ + " (" + why + "); left it in place and read its " +
               std::to_string(rows) + " stored values; changes last only for this run");
  }
}

Prefs::OpenResult Prefs::TryOpen(const std::string& path, std::string& why) {
  Close();
  const bool memory = path == ":memory:";
  if (!memory) {
    std::error_code ec;
    const fs::path parent = fs::path(path).parent_path();
    if (!parent.empty()) fs::create_directories(parent, ec);
    // A folder or a device in the file's place is not a store at all.
    const fs::file_status status = fs::status(path, ec);
    if (!ec && fs::exists(status) && !fs::is_regular_file(status)) {
      why = "it is not a file";
      return OpenResult::Damaged;
    }
  }

  sqlite3* raw = nullptr;
  int rc = sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                           nullptr);
  Db db(raw);
  auto classify = [](int code) { return IsDamage(code) ? OpenResult::Damaged : OpenResult::Unavailable; };
  // SQLite's text names only the family ("disk I/O error"); the code tells which.
  auto describe = [](const char* text, int code) { return std::string(text) + ", code " + std::to_string(code); };
  if (rc != SQLITE_OK) {
    why = describe(db ? sqlite3_errmsg(db.get()) : sqlite3_errstr(rc), db ? sqlite3_extended_errcode(db.get()) : rc);
    return classify(rc);
  }
  sqlite3_extended_result_codes(db.get(), 1);
  sqlite3_busy_timeout(db.get(), kBusyTimeoutMs);
  if (const int injected = memory ? SQLITE_OK : Fault(FaultPoint::Open); injected != SQLITE_OK) {
    why = describe(sqlite3_errstr(injected), injected);
    return classify(injected);
  }
  // SQLite quietly falls back to read-only when it cannot write (a write-protected file or
  // folder); every later write would fail.
  if (sqlite3_db_readonly(db.get(), "main") == 1) {
    why = "it cannot be written";
    return OpenResult::Unavailable;
  }

  auto fail = [&](int code) {
    why = describe(sqlite3_errmsg(db.get()), code);
    return classify(code);
  };

  std::string text;
  rc = RetryWhileBusy([&] { return QueryText(db.get(), "PRAGMA journal_mode=WAL", text); });
  if (rc != SQLITE_OK) return fail(rc);
  if (!memory && text != "wal") log_.Error("Prefs: " + path + " stays in journal mode '" + text + "'");
  if ((rc = sqlite3_exec(db.get(), "PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr)) != SQLITE_OK) {
    return fail(rc);
  }
  // A truncated file often opens cleanly and only fails on the pages it lost. The full check,
  // because the quick one does not see keys out of order, and those make writes lose rows; on a
  // store of a few dozen keys it costs next to nothing.
  rc = RetryWhileBusy([&] { return QueryText(db.get(), "PRAGMA integrity_check(1)", text); });
  if (rc != SQLITE_OK) return fail(rc);
  if (text != "ok") {
    why = "integrity check: " + text;
    return OpenResult::Damaged;
  }
  rc = RetryWhileBusy([&] {
    return sqlite3_exec(db.get(),
                        "CREATE TABLE IF NOT EXISTS prefs (key TEXT PRIMARY KEY NOT NULL, type INTEGER NOT NULL, "
                        "value) WITHOUT ROWID",
                        nullptr, nullptr, nullptr);
  });
  if (rc != SQLITE_OK) return fail(rc);

  auto prepare = [&](const char* sql, Stmt& out) {
    sqlite3_stmt* s = nullptr;
    const int r = sqlite3_prepare_v3(db.get(), sql, -1, SQLITE_PREPARE_PERSISTENT, &s, nullptr);
    out.reset(s);
    return r;
  };
  Stmt select, upsert, del;
  if ((rc = prepare("SELECT type, value FROM prefs WHERE key = ?1", select)) != SQLITE_OK ||
      (rc = prepare("INSERT INTO prefs (key, type, value) VALUES (?1, ?2, ?3) "
                    "ON CONFLICT (key) DO UPDATE SET type = excluded.type, value = excluded.value",
                    upsert)) != SQLITE_OK ||
      (rc = prepare("DELETE FROM prefs WHERE key = ?1", del)) != SQLITE_OK) {
    // The table exists but lacks these columns: another program's database in our place.
    if (rc == SQLITE_ERROR) {
      why = std::string("not a preference store: ") + sqlite3_errmsg(db.get());
      return OpenResult::Damaged;
    }
    return fail(rc);
  }
  // A table of this name that takes no write (another program's columns, constraints or
  // triggers) would drop every value of the run without a word: try one and take it back.
  if ((rc = sqlite3_exec(db.get(), "SAVEPOINT probe", nullptr, nullptr, nullptr)) != SQLITE_OK) return fail(rc);
  sqlite3_stmt* s = upsert.get();
  sqlite3_bind_text(s, 1, "\x01probe", -1, SQLITE_STATIC);
  sqlite3_bind_int(s, 2, kInt);
  sqlite3_bind_int(s, 3, 0);
  rc = sqlite3_step(s);
  if (rc != SQLITE_DONE) why = sqlite3_errmsg(db.get());
  sqlite3_reset(s);
  sqlite3_clear_bindings(s);
  sqlite3_exec(db.get(), "ROLLBACK TO probe; RELEASE probe", nullptr, nullptr, nullptr);
  if (rc != SQLITE_DONE) {
    // Refused by the table itself (its columns, constraints or triggers): a foreign table, moved
    // aside. Refused by the disk, the lock or the memory: the file is kept where it is.
    const int primary = rc & 0xff;
    const bool foreign = IsDamage(rc) || primary == SQLITE_ERROR || primary == SQLITE_CONSTRAINT ||
                         primary == SQLITE_MISMATCH;
    return foreign ? OpenResult::Damaged : OpenResult::Unavailable;
  }
  sqlite3_wal_autocheckpoint(db.get(), kAutoCheckpointPages);
  sqlite3_commit_hook(
      db.get(),
      [](void* self) {
        ++static_cast<Prefs*>(self)->commits_;
        return 0;
      },
      this);

  db_ = std::move(db);
  select_ = std::move(select);
  upsert_ = std::move(upsert);
  delete_ = std::move(del);
  return OpenResult::Ok;
}

std::string Prefs::MoveAside(std::string& why) {
  Close();
  const std::string base = path_ + ".corrupt-" + Timestamp();
  std::string aside = base;
  for (int n = 2; Exists(aside); ++n) aside = base + "-" + std::to_string(n);

  std::error_code ec;
  fs::rename(path_, aside, ec);
  if (ec) {
    why = ec.message();
    return {};
  }
  // A journal left beside the name would be replayed into the fresh store; keep it with the
  // file it belongs to, or drop it.
  for (const char* suffix : kSideSuffixes) {
    const std::string side = path_ + suffix;
    if (!Exists(side)) continue;
    fs::rename(side, aside + suffix, ec);
    if (ec) fs::remove_all(side, ec);
  }
  return aside;
}

int Prefs::ReadInto(std::string& why) {
  if (!upsert_) {
    why = "no store to read into";
    return -1;
  }
  // Read-only first, which still sees what the journal holds; then as an unchanging file, which
  // takes no lock and no shared memory (a full disk, a copy holding the file exclusively).
  for (const char* mode : {"mode=ro", "immutable=1"}) {
    const std::string uri = "file:" + UriPath(path_) + "?" + mode;
    sqlite3* raw = nullptr;
    int rc = sqlite3_open_v2(uri.c_str(), &raw, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX,
                             nullptr);
    Db src(raw);
    sqlite3_stmt* rawRows = nullptr;
    if (rc == SQLITE_OK) {
      rc = sqlite3_prepare_v2(src.get(), "SELECT key, type, value FROM prefs", -1, &rawRows, nullptr);
    }
    Stmt rows(rawRows);
    int count = 0;
    while (rc == SQLITE_OK && (rc = sqlite3_step(rows.get())) == SQLITE_ROW) {
      rc = SQLITE_OK;
      sqlite3_stmt* s = upsert_.get();
      ResetOnExit reset(s);
      sqlite3_bind_value(s, 1, sqlite3_column_value(rows.get(), 0));
      sqlite3_bind_int(s, 2, sqlite3_column_int(rows.get(), 1));
      sqlite3_bind_value(s, 3, sqlite3_column_value(rows.get(), 2));
      if (sqlite3_step(s) == SQLITE_DONE) ++count;
    }
    // What was read before a failure is kept: the run has at least those.
    if (rc == SQLITE_DONE || count > 0) return count;
    why = src ? sqlite3_errmsg(src.get()) : sqlite3_errstr(rc);
  }
  return -1;
}

bool Prefs::Seek(std::string_view key, int type) const {
  if (!select_) return false;
  sqlite3_stmt* s = select_.get();
  sqlite3_bind_text(s, 1, TextPtr(key), static_cast<int>(key.size()), SQLITE_STATIC);
  const int rc = sqlite3_step(s);
  if (rc == SQLITE_ROW) return type == kAny || sqlite3_column_int(s, 0) == type;
  if (rc != SQLITE_DONE) {
    log_.Error("Prefs: cannot read '" + std::string(key) + "': " + sqlite3_errmsg(db_.get()));
  }
  return false;
}

bool Prefs::HasKey(std::string_view key) const {
  ResetOnExit reset(select_.get());
  return Seek(key, kAny);
}

int Prefs::GetInt(std::string_view key) const {
  ResetOnExit reset(select_.get());
  if (!Seek(key, kInt)) return 0;
  const sqlite3_int64 v = sqlite3_column_int64(select_.get(), 1);
  if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max()) return 0;
  return static_cast<int>(v);
}

float Prefs::GetFloat(std::string_view key) const {
  ResetOnExit reset(select_.get());
  if (!Seek(key, kFloat)) return 0.0f;
  // SQLite keeps NaN as NULL.
  if (sqlite3_column_type(select_.get(), 1) == SQLITE_NULL) return std::numeric_limits<float>::quiet_NaN();
  return static_cast<float>(sqlite3_column_double(select_.get(), 1));
}

std::string Prefs::GetString(std::string_view key) const {
  ResetOnExit reset(select_.get());
  if (!Seek(key, kString)) return {};
  const auto* text = static_cast<const char*>(sqlite3_column_blob(select_.get(), 1));
  const int size = sqlite3_column_bytes(select_.get(), 1);
  return text ? std::string(text, static_cast<std::size_t>(size)) : std::string();
}

bool Prefs::SetInt(std::string_view key, int v) { return Write(key, v); }
bool Prefs::SetFloat(std::string_view key, float v) { return Write(key, v); }
bool Prefs::SetString(std::string_view key, std::string_view v) { return Write(key, v); }

bool Prefs::InBatchTransaction(const std::string& what) {
  if (batchDepth_ == 0 || inTransaction_ || !db_) return true;
  // IMMEDIATE: the write lock is taken here, where a busy copy is waited for, not at the commit.
  const int rc = RetryWhileBusy([&] { return sqlite3_exec(db_.get(), "BEGIN IMMEDIATE", nullptr, nullptr, nullptr); });
  if (rc != SQLITE_OK) {
    log_.Error("Prefs: cannot " + what + ": " + std::string(sqlite3_errmsg(db_.get())));
    return false;
  }
  inTransaction_ = true;
  return true;
}

bool Prefs::CommitBatch() {
  if (!inTransaction_ || !db_) return true;
  inTransaction_ = false;
  // SQLite rolls a transaction back by itself after some failures (a full disk); then there is
  // nothing left to commit, and the writes' own errors were logged.
  if (sqlite3_get_autocommit(db_.get())) return true;
  const int rc = RetryWhileBusy([&] { return sqlite3_exec(db_.get(), "COMMIT", nullptr, nullptr, nullptr); });
  if (rc != SQLITE_OK) {
    log_.Error("Prefs: cannot commit a batch of writes to " + path_ + ": " + sqlite3_errmsg(db_.get()));
    sqlite3_exec(db_.get(), "ROLLBACK", nullptr, nullptr, nullptr);
    return false;
  }
  return true;
}

void Prefs::EndBatch() {
  if (batchDepth_ == 0 || --batchDepth_ > 0) return;
  CommitBatch();
  if (saveAfterBatch_) {
    saveAfterBatch_ = false;
    Save();
  }
}

bool Prefs::Write(std::string_view key, const Value& v) {
  // One retry after a damaged file was moved aside and the store started afresh.
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (!upsert_) return false;
    sqlite3_stmt* s = upsert_.get();
    const int injected = inMemory_ ? SQLITE_OK : Fault(FaultPoint::Write);
    if (injected == SQLITE_OK && !InBatchTransaction()) return false;
    int rc = injected;
    if (injected == SQLITE_OK) {
      ResetOnExit reset(s);
      sqlite3_bind_text(s, 1, TextPtr(key), static_cast<int>(key.size()), SQLITE_STATIC);
      if (const int* i = std::get_if<int>(&v)) {
        sqlite3_bind_int(s, 2, kInt);
        sqlite3_bind_int(s, 3, *i);
      } else if (const float* f = std::get_if<float>(&v)) {
        sqlite3_bind_int(s, 2, kFloat);
        sqlite3_bind_double(s, 3, static_cast<double>(*f));  // float to double and back is exact
      } else {
        const auto text = std::get<std::string_view>(v);
        sqlite3_bind_int(s, 2, kString);
        sqlite3_bind_text(s, 3, TextPtr(text), static_cast<int>(text.size()), SQLITE_STATIC);
      }
      rc = sqlite3_step(s);
    }
    if (rc == SQLITE_DONE) return !inMemory_;
    log_.Error("Prefs: cannot write '" + std::string(key) +
               "': " + (injected != SQLITE_OK ? sqlite3_errstr(injected) : sqlite3_errmsg(db_.get())));
    if (attempt > 0 || inMemory_ || !IsDamage(rc)) return false;
    Open();
  }
  return false;
}

bool Prefs::DeleteKey(std::string_view key) {
  if (!delete_) return false;
  const int injected = inMemory_ ? SQLITE_OK : Fault(FaultPoint::Write);
  if (injected == SQLITE_OK && !InBatchTransaction()) return false;
  int rc = injected;
  if (injected == SQLITE_OK) {
    ResetOnExit reset(delete_.get());
    sqlite3_bind_text(delete_.get(), 1, TextPtr(key), static_cast<int>(key.size()), SQLITE_STATIC);
    rc = sqlite3_step(delete_.get());
  }
  if (rc == SQLITE_DONE) return !inMemory_;
  log_.Error("Prefs: cannot delete '" + std::string(key) +
             "': " + (injected != SQLITE_OK ? sqlite3_errstr(injected) : sqlite3_errmsg(db_.get())));
  return false;
}

float Prefs::HeldFloat(std::string_view key) const {
  {
    ResetOnExit reset(select_.get());
    if (!Seek(key, kFloat)) return std::numeric_limits<float>::infinity();
  }
  return GetFloat(key);
}

Prefs::Lowered Prefs::SetFloatIfLower(std::string_view key, float v) {
  Lowered out;
  // Outside a batch the compare and the write get a transaction of their own.
  const bool own = batchDepth_ == 0;
  ++batchDepth_;
  if (InBatchTransaction("write '" + std::string(key) + "'")) {
    out.before = HeldFloat(key);
    if (v < out.before) out.stored = Write(key, v);
  } else {
    out.before = HeldFloat(key);  // read without the lock: all there is to go by
  }
  // Read before the lock goes: afterwards another copy may have stored its own lower value.
  out.now = HeldFloat(key);
  --batchDepth_;
  if (own && !CommitBatch()) {
    out.stored = false;
    out.now = HeldFloat(key);  // what the rolled-back file holds
  }
  return out;
}

std::optional<Prefs::Merged> Prefs::MergeFrom(const std::string& otherPath, std::string_view lowerPrefix) {
  if (!upsert_) return std::nullopt;
  // Read-only: the other file is only read (its journal too), whatever happens here.
  const std::string uri = "file:" + UriPath(otherPath) + "?mode=ro";
  sqlite3* raw = nullptr;
  int rc = sqlite3_open_v2(uri.c_str(), &raw, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX, nullptr);
  Db other(raw);
  sqlite3_stmt* rawRows = nullptr;
  if (rc == SQLITE_OK) {
    sqlite3_busy_timeout(other.get(), kBusyTimeoutMs);
    rc = sqlite3_prepare_v2(other.get(), "SELECT key, type, value FROM prefs", -1, &rawRows, nullptr);
  }
  Stmt rows(rawRows);
  if (rc != SQLITE_OK) {
    log_.Error("Prefs: cannot read " + otherPath + " to merge it: " +
               (other ? sqlite3_errmsg(other.get()) : sqlite3_errstr(rc)));
    return std::nullopt;
  }

  const auto isLower = [&](std::string_view key) { return key.substr(0, lowerPrefix.size()) == lowerPrefix; };
  Merged out;
  std::set<std::string, std::less<>> theirs;
  const bool own = batchDepth_ == 0;
  ++batchDepth_;
  // A savepoint, so that a failure in the middle takes back only the merge, inside a batch too.
  bool ok = InBatchTransaction("merge " + otherPath) &&
            sqlite3_exec(db_.get(), "SAVEPOINT merge", nullptr, nullptr, nullptr) == SQLITE_OK;
  const bool savepoint = ok;
  while (ok && (rc = sqlite3_step(rows.get())) == SQLITE_ROW) {
    const auto* k = static_cast<const char*>(sqlite3_column_blob(rows.get(), 0));
    const std::string key(k ? k : "", static_cast<std::size_t>(sqlite3_column_bytes(rows.get(), 0)));
    const int type = sqlite3_column_int(rows.get(), 1);
    sqlite3_value* value = sqlite3_column_value(rows.get(), 2);
    theirs.insert(key);
    bool take = false;
    {
      ResetOnExit reset(select_.get());
      if (!Seek(key, kAny)) {
        take = true;
      } else if (isLower(key) && type == kFloat && sqlite3_column_int(select_.get(), 0) == kFloat &&
                 sqlite3_value_type(value) != SQLITE_NULL && sqlite3_column_type(select_.get(), 1) != SQLITE_NULL) {
        const double mine = sqlite3_column_double(select_.get(), 1);
        const double other = sqlite3_value_double(value);
        take = other < mine;
        out.ahead += mine < other;
      }
    }
    if (!take) continue;
    sqlite3_stmt* s = upsert_.get();
    ResetOnExit reset(s);
    sqlite3_bind_text(s, 1, key.data(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
    sqlite3_bind_int(s, 2, type);
    sqlite3_bind_value(s, 3, value);
    if (sqlite3_step(s) != SQLITE_DONE) {
      log_.Error("Prefs: cannot merge '" + key + "' from " + otherPath + ": " + sqlite3_errmsg(db_.get()));
      ok = false;
      break;
    }
    ++out.taken;
  }
  if (ok && rc != SQLITE_DONE) {
    log_.Error("Prefs: cannot read " + otherPath + " to merge it: " + sqlite3_errmsg(other.get()));
    ok = false;
  }
  if (ok) {
    // The keys only this store holds.
    sqlite3_stmt* rawKeys = nullptr;
    if (sqlite3_prepare_v2(db_.get(), "SELECT key FROM prefs", -1, &rawKeys, nullptr) == SQLITE_OK) {
      Stmt keys(rawKeys);
      while (sqlite3_step(keys.get()) == SQLITE_ROW) {
        const auto* k = static_cast<const char*>(sqlite3_column_blob(keys.get(), 0));
        const std::string_view key(k ? k : "", static_cast<std::size_t>(sqlite3_column_bytes(keys.get(), 0)));
        out.ahead += theirs.find(key) == theirs.end();
      }
    }
  }
  if (savepoint) {
    sqlite3_exec(db_.get(), ok ? "RELEASE merge" : "ROLLBACK TO merge; RELEASE merge", nullptr, nullptr, nullptr);
  }
  --batchDepth_;
  if (own && !CommitBatch()) ok = false;
  if (!ok) return std::nullopt;
  return out;
}

void Prefs::Save() {
  if (batchDepth_ > 0) {
    saveAfterBatch_ = true;  // a checkpoint sees only what is committed
    return;
  }
  if (!db_ || inMemory_) return;
  // TRUNCATE copies every committed page into the database file and syncs it (the journal
  // before the copy, the file after), then empties the journal. Only one copy checkpoints at a
  // time, and SQLite does not wait for another one's checkpoint as it waits for a writer: that
  // wait is made here, within the busy time-out overall.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kBusyTimeoutMs);
  int rc = SQLITE_BUSY;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    sqlite3_busy_timeout(db_.get(), static_cast<int>(std::max<std::int64_t>(left.count(), 1)));
    rc = sqlite3_wal_checkpoint_v2(db_.get(), nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
    if (!IsBusy(rc) || std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  sqlite3_busy_timeout(db_.get(), kBusyTimeoutMs);
  if (rc == SQLITE_OK) return;
  if (IsBusy(rc)) {
    // Every write is committed in the journal, which another copy's checkpoint or a later one of
    // this store copies in; nothing is lost.
    log_.Info("Prefs: " + path_ + " stayed busy with other copies; its journal is copied in by a later flush");
    return;
  }
  log_.Error("Prefs: cannot flush " + path_ + ": " + sqlite3_errmsg(db_.get()));
}

}  // namespace eng
