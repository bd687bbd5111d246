#pragma once
// The house web service in this process on 127.0.0.1, over a fresh store of either kind: a
// SQLite file in a temporary folder, or a new database on the test PostgreSQL server that the
// `pg` CTest fixture starts (its connection line is in MOJI_PG_INFO).
#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "server/Service.hpp"
#include "server/Util.hpp"
#include "tests/support/TempDir.hpp"

namespace servertest {

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The test PostgreSQL server's connection line, or empty with `why` set.
inline std::string PgConnInfo(std::string* why = nullptr) {
#ifdef MOJI_PG_INFO
  std::string info = ReadFile(MOJI_PG_INFO);
  while (!info.empty() && (info.back() == '\n' || info.back() == ' ')) info.pop_back();
  if (info.rfind("skip:", 0) == 0) {
    if (why) *why = info;
    return {};
  }
  if (info.empty() && why) *why = "the PostgreSQL test server is not running (the pg_start fixture did not run)";
  return info;
#else
  if (why) *why = "built without the PostgreSQL fixture";
  return {};
#endif
}

// A database of its own on the test PostgreSQL server, dropped at the end.
class PgDatabase {
 public:
  explicit PgDatabase(const std::string& admin) : admin_(admin), name_("house_" + house::RandomHex(6)) {
    Run("CREATE DATABASE " + name_);
  }
  ~PgDatabase() { Run("DROP DATABASE IF EXISTS " + name_ + " WITH (FORCE)"); }
  std::string ConnInfo() const { return admin_ + " dbname=" + name_; }

 private:
  void Run(const std::string& sql) {
    PGconn* c = PQconnectdb((admin_ + " dbname=postgres").c_str());
    ASSERT_EQ(PQstatus(c), CONNECTION_OK) << PQerrorMessage(c);
    PGresult* r = PQexec(c, sql.c_str());  // the name is ours, made of hex digits
    EXPECT_EQ(PQresultStatus(r), PGRES_COMMAND_OK) << PQresultErrorMessage(r);
    PQclear(r);
    PQfinish(c);
  }
  std::string admin_, name_;
};

// A fresh store, its address made for the parameter "sqlite" or "postgresql"; skips the test when the
// PostgreSQL server is missing.
class FreshStore {
 public:
  explicit FreshStore(const std::string& kind) {
    if (kind == "postgresql") {
      std::string why;
      const std::string info = PgConnInfo(&why);
      if (info.empty()) {
        skip_ = why;
        return;
      }
      db_ = std::make_unique<PgDatabase>(info);
      address_ = "postgresql:" + db_->ConnInfo();
    } else {
      address_ = "sqlite:" + dir_.Path("house.sqlite");
    }
  }
  const std::string& Address() const { return address_; }
  const std::string& Skip() const { return skip_; }
  const TempDir& Dir() const { return dir_; }

 private:
  TempDir dir_;
  std::unique_ptr<PgDatabase> db_;
  std::string address_, skip_;
};

inline house::Config TestConfig(const std::string& storeAddress, const std::string& dataDir) {
  house::Config c;
  c.listen = "127.0.0.1:0";
  c.adminListen = "127.0.0.1:0";
  c.store = storeAddress;
  c.dataDir = dataDir;
  c.accessLog = "off";
  c.threads = 4;
  c.storePool = 4;
  return c;
}

struct StoreName {
  std::string operator()(const testing::TestParamInfo<std::string>& i) const { return i.param; }
};

}  // namespace servertest

#define SKIP_WITHOUT_STORE(db)              \
  do {                                        \
    if (!(db).Skip().empty()) {             \
      GTEST_SKIP() << (db).Skip();          \
    }                                         \
  } while (0)
