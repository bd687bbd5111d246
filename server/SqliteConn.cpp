#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>

#include "server/SqlConn.hpp"
#include "server/Store.hpp"

namespace house {
namespace {

class SqliteConn final : public SqlConn {
 public:
  explicit SqliteConn(const std::string& path) {
    std::error_code ec;
    const auto parent = std::filesystem::path(path).parent_path();
    if (!parent.empty()) std::filesystem::create_directories(parent, ec);
    if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr) !=
        SQLITE_OK) {
      const std::string why = db_ ? sqlite3_errmsg(db_) : "out of memory";
      sqlite3_close(db_);
      db_ = nullptr;
      throw StoreError("cannot open the SQLite store " + path + ": " + why);
    }
    sqlite3_busy_timeout(db_, 10000);
    // WAL: readers never wait for the admin's writes; FULL: a reported change survives a crash.
    Plain("PRAGMA journal_mode=WAL");
    Plain("PRAGMA synchronous=FULL");
    Plain("PRAGMA foreign_keys=ON");
  }
  ~SqliteConn() override {
    for (auto& [sql, st] : statements_) sqlite3_finalize(st);
    sqlite3_close(db_);
  }

  std::int64_t Exec(const std::string& sql, const std::vector<SqlParam>& params) override {
    sqlite3_stmt* st = Prepare(sql, params);
    const int rc = sqlite3_step(st);
    sqlite3_reset(st);
    if (rc != SQLITE_DONE && rc != SQLITE_ROW) Fail("statement failed");
    return sqlite3_changes(db_);
  }

  std::vector<SqlRow> Query(const std::string& sql, const std::vector<SqlParam>& params) override {
    sqlite3_stmt* st = Prepare(sql, params);
    std::vector<SqlRow> rows;
    for (;;) {
      const int rc = sqlite3_step(st);
      if (rc == SQLITE_DONE) break;
      if (rc != SQLITE_ROW) {
        sqlite3_reset(st);
        Fail("query failed");
      }
      SqlRow row;
      const int n = sqlite3_column_count(st);
      for (int i = 0; i < n; ++i) {
        if (sqlite3_column_type(st, i) == SQLITE_NULL) {
          row.emplace_back(std::nullopt);
        } else {
          const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(st, i));
          row.emplace_back(std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(st, i))));
        }
      }
      rows.push_back(std::move(row));
    }
    sqlite3_reset(st);
    return rows;
  }

  void BeginWrite() override { Plain("BEGIN IMMEDIATE"); }
  void BeginRead() override { Plain("BEGIN"); }
  void Commit() override { Plain("COMMIT"); }
  void Rollback() override {
    if (!sqlite3_get_autocommit(db_)) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
  }
  bool Healthy() override { return sqlite3_get_autocommit(db_) != 0; }

 private:
  [[noreturn]] void Fail(const std::string& what) { throw StoreError("SQLite: " + what + ": " + sqlite3_errmsg(db_)); }

  void Plain(const char* sql) {
    char* err = nullptr;
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &err) != SQLITE_OK) {
      const std::string why = err ? err : "?";
      sqlite3_free(err);
      throw StoreError(std::string("SQLite: ") + sql + ": " + why);
    }
  }

  sqlite3_stmt* Prepare(const std::string& sql, const std::vector<SqlParam>& params) {
    sqlite3_stmt*& st = statements_[sql];
    if (!st && sqlite3_prepare_v2(db_, sql.c_str(), static_cast<int>(sql.size()), &st, nullptr) != SQLITE_OK) {
      statements_.erase(sql);
      Fail("prepare failed");
    }
    sqlite3_clear_bindings(st);
    for (std::size_t i = 0; i < params.size(); ++i) {
      const int at = static_cast<int>(i + 1);
      if (params[i]) {
        sqlite3_bind_text(st, at, params[i]->data(), static_cast<int>(params[i]->size()), SQLITE_TRANSIENT);
      } else {
        sqlite3_bind_null(st, at);
      }
    }
    return st;
  }

  sqlite3* db_ = nullptr;
  std::map<std::string, sqlite3_stmt*> statements_;
};

std::string Mode(mode_t m) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%03o", static_cast<unsigned>(m & 0777));
  return buf;
}

}  // namespace

void PrepareSqliteStore(const std::string& path) {
  namespace fs = std::filesystem;
  const fs::path file(path);
  fs::path folder = file.parent_path();
  if (folder.empty()) folder = ".";
  std::error_code ec;
  if (!fs::exists(folder, ec)) {
    if (folder.has_parent_path()) fs::create_directories(folder.parent_path(), ec);
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
      throw StoreError("cannot make the store's folder " + folder.string() + ": " + std::strerror(errno));
    }
    chmod(folder.c_str(), 0700);  // the umask may have taken the owner's bits too
  }
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd >= 0) {
    fchmod(fd, 0600);
    ::close(fd);
    return;
  }
  if (errno != EEXIST) return;  // SQLite's own open says what is wrong
  // An existing store: the operator's folder and files are theirs to change; only say so.
  std::string wide;
  struct stat st {};
  if (stat(folder.c_str(), &st) == 0 && (st.st_mode & 077) != 0) wide += " folder " + Mode(st.st_mode);
  for (const char* suffix : {"", "-wal", "-shm"}) {
    if (stat((path + suffix).c_str(), &st) == 0 && (st.st_mode & 077) != 0) {
      wide += std::string(" ") + (*suffix ? suffix + 1 : "file") + " " + Mode(st.st_mode);
    }
  }
  if (!wide.empty()) {
    std::fprintf(stderr,
                 "mojimekuri-house: the store %s holds password and session hashes but others may read it (%s); "
                 "make its folder 0700 and its files 0600\n",
                 path.c_str(), wide.substr(1).c_str());
  }
}

std::unique_ptr<SqlConn> OpenSqlite(const std::string& path) { return std::make_unique<SqliteConn>(path); }

}  // namespace house
