#pragma once
// The few operations the stores need from a database connection. SQL is written once, with `?`
// placeholders, in the dialect both databases share; values always travel as parameters.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace house {

using SqlParam = std::optional<std::string>;
using SqlRow = std::vector<std::optional<std::string>>;

enum class Dialect { Sqlite, Postgres };

class SqlConn {
 public:
  virtual ~SqlConn() = default;
  // Returns the number of rows changed.
  virtual std::int64_t Exec(const std::string& sql, const std::vector<SqlParam>& params = {}) = 0;
  virtual std::vector<SqlRow> Query(const std::string& sql, const std::vector<SqlParam>& params = {}) = 0;
  virtual void BeginWrite() = 0;
  virtual void BeginRead() = 0;
  virtual void Commit() = 0;
  virtual void Rollback() = 0;
  virtual bool Healthy() = 0;
};

// Makes a new SQLite store's folder 0700 and its file 0600 whatever the umask (SQLite gives its
// -wal and -shm files the file's mode); of an existing store that others may read, says so in one
// line on standard error. Throws StoreError.
void PrepareSqliteStore(const std::string& path);

// Throw StoreError on failure.
std::unique_ptr<SqlConn> OpenSqlite(const std::string& path);
std::unique_ptr<SqlConn> OpenPostgres(const std::string& conninfo);

class ChangeFeed;
// The channel every change is announced on, with its new revision as the payload.
inline constexpr const char* kChangeChannel = "mojimekuri_house_changes";
// A connection of its own that LISTENs on kChangeChannel; throws StoreError.
std::unique_ptr<ChangeFeed> OpenPostgresFeed(const std::string& conninfo);

}  // namespace house
