#pragma once
#include <memory>
#include <string>
#include <string_view>
#include <variant>

#include "engine/core/Log.hpp"

struct sqlite3;
struct sqlite3_stmt;

namespace eng {

// Typed preferences (32-bit int, float, text) under text keys, kept in one SQLite file.
// Reading a missing key, or one stored with another type, gives the type's default.
// Every write is its own committed transaction; Save() makes them durable on disk.
// A damaged file is moved aside and a fresh store started; nothing here throws.
class Prefs {
 public:
  Prefs(std::string filePath, Log& log);
  ~Prefs();
  Prefs(const Prefs&) = delete;
  Prefs& operator=(const Prefs&) = delete;

  bool HasKey(std::string_view key) const;
  int GetInt(std::string_view key) const;
  float GetFloat(std::string_view key) const;
  std::string GetString(std::string_view key) const;
  void SetInt(std::string_view key, int v);
  void SetFloat(std::string_view key, float v);
  void SetString(std::string_view key, std::string_view v);
  void DeleteKey(std::string_view key);
  void Save();

  const std::string& FilePath() const { return path_; }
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
  void Close();
  // Steps the lookup for `key`; true when a row of `type` (or any type when `type` is 0) is
  // current. The caller reads the columns, then the guard in the caller resets the statement.
  bool Seek(std::string_view key, int type) const;
  void Write(std::string_view key, const Value& v);

  std::string path_;
  Log& log_;
  bool inMemory_ = false;
  Db db_;
  Stmt select_;
  Stmt upsert_;
  Stmt delete_;
};

}  // namespace eng
