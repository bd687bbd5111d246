// The preference store opening a file of arbitrary bytes: it never crashes, never moves a healthy
// file aside, and a store it opened on the file takes and gives back a value.
#include <sqlite3.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "engine/core/Log.hpp"
#include "engine/io/Prefs.hpp"
#include "fuzz/FuzzCheck.hpp"

namespace fs = std::filesystem;

namespace {

const std::string& Folder() { return fuzz::ScratchFolder("prefs"); }

void Empty(const std::string& folder) {
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(folder, ec)) fs::remove_all(e.path(), ec);
}

void Write(const std::string& path, const std::uint8_t* data, std::size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

bool Prepares(sqlite3* db, const char* sql) {
  sqlite3_stmt* s = nullptr;
  const int rc = sqlite3_prepare_v2(db, sql, -1, &s, nullptr);
  sqlite3_finalize(s);
  return rc == SQLITE_OK;
}

// Judged on a copy with SQLite alone: a database that passes its own full check and whose table
// of the store's name, existing or made now, can be read and written (a write tried and taken
// back). An empty file is a healthy new database too.
bool Healthy(const std::string& copy) {
  sqlite3* db = nullptr;
  bool healthy = false;
  if (sqlite3_open_v2(copy.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &s, nullptr) == SQLITE_OK && sqlite3_step(s) == SQLITE_ROW) {
      const unsigned char* t = sqlite3_column_text(s, 0);
      healthy = t && std::string(reinterpret_cast<const char*>(t)) == "ok";
    }
    sqlite3_finalize(s);
    // Table names compare without case; using the table as the store would (on the copy) asks
    // SQLite itself whether it can be used.
    healthy = healthy &&
              sqlite3_exec(db,
                           "CREATE TABLE IF NOT EXISTS prefs (key TEXT PRIMARY KEY NOT NULL, type INTEGER NOT NULL, "
                           "value) WITHOUT ROWID",
                           nullptr, nullptr, nullptr) == SQLITE_OK &&
              Prepares(db, "SELECT type, value FROM prefs WHERE key = ?1") &&
              Prepares(db, "DELETE FROM prefs WHERE key = ?1") &&
              sqlite3_exec(db,
                           "SAVEPOINT p; INSERT INTO prefs (key, type, value) VALUES ('probe', 1, 0) "
                           "ON CONFLICT (key) DO UPDATE SET type = excluded.type, value = excluded.value; "
                           "ROLLBACK TO p; RELEASE p",
                           nullptr, nullptr, nullptr) == SQLITE_OK;
  }
  sqlite3_close_v2(db);
  return healthy;
}

bool MovedAside(const std::string& folder) {
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(folder, ec)) {
    if (e.path().filename().string().find(".corrupt-") != std::string::npos) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string folder = Folder();
  Empty(folder);
  const std::string probe = folder + "/probe.db";
  Write(probe, data, size);
  const bool healthy = Healthy(probe);
  Empty(folder);

  const std::string path = folder + "/prefs.db";
  Write(path, data, size);
  eng::Log log;
  log.echo = std::getenv("FUZZ_ECHO") != nullptr;  // the store's own lines, when reproducing a finding
  {
    eng::Prefs prefs(path, log);
    FUZZ_CHECK(!(healthy && MovedAside(folder)));
    if (healthy) FUZZ_CHECK(!prefs.InMemory());
    // Whatever was found, the run has a store that works.
    (void)prefs.GetInt("recBestTime0");
    (void)prefs.GetString("setUUID");
    prefs.SetInt("recFuzz", 42);
    prefs.SetString("setFuzz", "text");
    FUZZ_CHECK(prefs.GetInt("recFuzz") == 42);
    FUZZ_CHECK(prefs.GetString("setFuzz") == "text");
  }
  return 0;
}
