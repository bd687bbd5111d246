#include "engine/io/Prefs.hpp"

#include <sqlite3.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <limits>
#include <system_error>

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

// Another instance holding a lock, a full disk or no memory say nothing about the file itself;
// moving a good store aside for them would throw the child's progress away.
bool IsTransient(int rc) {
  switch (rc & 0xff) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
    case SQLITE_FULL:
    case SQLITE_NOMEM:
    case SQLITE_INTERRUPT:
      return true;
    default:
      return false;
  }
}

bool IsDamage(int rc) { return (rc & 0xff) == SQLITE_CORRUPT || (rc & 0xff) == SQLITE_NOTADB; }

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

Prefs::Prefs(std::string filePath, Log& log) : path_(std::move(filePath)), log_(log) { Open(); }

Prefs::~Prefs() { Close(); }

void Prefs::Close() {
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
  if (TryOpen(":memory:", why) == OpenResult::Ok) {
    log_.Error("Prefs: cannot use " + path_ + " (" + why + "); preferences last only for this run");
  } else {
    log_.Error("Prefs: cannot open even an in-memory store (" + why + "); preferences are not kept");
  }
}

Prefs::OpenResult Prefs::TryOpen(const std::string& path, std::string& why) {
  Close();
  const bool memory = path == ":memory:";
  if (!memory) {
    std::error_code ec;
    const fs::path parent = fs::path(path).parent_path();
    if (!parent.empty()) fs::create_directories(parent, ec);
  }

  sqlite3* raw = nullptr;
  int rc = sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                           nullptr);
  Db db(raw);
  if (rc != SQLITE_OK) {
    why = db ? sqlite3_errmsg(db.get()) : sqlite3_errstr(rc);
    return IsTransient(rc) ? OpenResult::Unavailable : OpenResult::Damaged;
  }
  sqlite3_extended_result_codes(db.get(), 1);
  // SQLite quietly falls back to read-only when it cannot write (a directory in the file's place,
  // a write-protected file); every later write would fail.
  if (sqlite3_db_readonly(db.get(), "main") == 1) {
    why = "it cannot be written";
    return OpenResult::Damaged;
  }
  sqlite3_busy_timeout(db.get(), 100);

  auto fail = [&](int code) {
    why = sqlite3_errmsg(db.get());
    return IsTransient(code) ? OpenResult::Unavailable : OpenResult::Damaged;
  };

  std::string text;
  if ((rc = QueryText(db.get(), "PRAGMA journal_mode=WAL", text)) != SQLITE_OK) return fail(rc);
  if (!memory && text != "wal") log_.Error("Prefs: " + path + " stays in journal mode '" + text + "'");
  if ((rc = sqlite3_exec(db.get(), "PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr)) != SQLITE_OK) {
    return fail(rc);
  }
  // A truncated file often opens cleanly and only fails on the pages it lost. The full check,
  // because the quick one does not see keys out of order, and those make writes lose rows; on a
  // store of a few dozen keys it costs next to nothing.
  if ((rc = QueryText(db.get(), "PRAGMA integrity_check(1)", text)) != SQLITE_OK) return fail(rc);
  if (text != "ok") {
    why = "integrity check: " + text;
    return OpenResult::Damaged;
  }
  rc = sqlite3_exec(db.get(),
                    "CREATE TABLE IF NOT EXISTS prefs (key TEXT PRIMARY KEY NOT NULL, type INTEGER NOT NULL, value) "
                    "WITHOUT ROWID",
                    nullptr, nullptr, nullptr);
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
  if (rc != SQLITE_DONE) return IsTransient(rc) ? OpenResult::Unavailable : OpenResult::Damaged;
  sqlite3_wal_autocheckpoint(db.get(), kAutoCheckpointPages);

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

void Prefs::SetInt(std::string_view key, int v) { Write(key, v); }
void Prefs::SetFloat(std::string_view key, float v) { Write(key, v); }
void Prefs::SetString(std::string_view key, std::string_view v) { Write(key, v); }

void Prefs::Write(std::string_view key, const Value& v) {
  // One retry after a damaged file was moved aside and the store started afresh.
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (!upsert_) return;
    sqlite3_stmt* s = upsert_.get();
    int rc;
    {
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
    if (rc == SQLITE_DONE) return;
    log_.Error("Prefs: cannot write '" + std::string(key) + "': " + sqlite3_errmsg(db_.get()));
    if (attempt > 0 || inMemory_ || !IsDamage(rc)) return;
    Open();
  }
}

void Prefs::DeleteKey(std::string_view key) {
  if (!delete_) return;
  ResetOnExit reset(delete_.get());
  sqlite3_bind_text(delete_.get(), 1, TextPtr(key), static_cast<int>(key.size()), SQLITE_STATIC);
  if (sqlite3_step(delete_.get()) != SQLITE_DONE) {
    log_.Error("Prefs: cannot delete '" + std::string(key) + "': " + sqlite3_errmsg(db_.get()));
  }
}

void Prefs::Save() {
  if (!db_ || inMemory_) return;
  // TRUNCATE copies every committed page into the database file and syncs it (the journal
  // before the copy, the file after), then empties the journal.
  const int rc = sqlite3_wal_checkpoint_v2(db_.get(), nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
  if (rc != SQLITE_OK) log_.Error("Prefs: cannot flush " + path_ + ": " + sqlite3_errmsg(db_.get()));
}

}  // namespace eng
