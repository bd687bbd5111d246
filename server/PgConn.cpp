#include <libpq-fe.h>
#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <limits>
#include <map>

#include "server/SqlConn.hpp"
#include "server/Store.hpp"

namespace house {
namespace {

// `?` placeholders become $1, $2, ...; the shared SQL has no `?` inside literals.
std::string Numbered(const std::string& sql) {
  std::string out;
  int n = 0;
  for (const char c : sql) {
    if (c == '?') {
      out += "$" + std::to_string(++n);
    } else {
      out += c;
    }
  }
  return out;
}

class PgConn final : public SqlConn {
 public:
  explicit PgConn(const std::string& conninfo) : conn_(PQconnectdb(conninfo.c_str())) {
    if (!conn_ || PQstatus(conn_) != CONNECTION_OK) {
      // libpq's message names host and reason, never the password.
      const std::string why = conn_ ? PQerrorMessage(conn_) : "out of memory";
      PQfinish(conn_);
      conn_ = nullptr;
      throw StoreError("cannot connect to PostgreSQL: " + why);
    }
    Plain("SET client_min_messages TO warning");
  }
  ~PgConn() override { PQfinish(conn_); }

  std::int64_t Exec(const std::string& sql, const std::vector<SqlParam>& params) override {
    PGresult* r = Run(sql, params);
    const char* n = PQcmdTuples(r);
    const std::int64_t changed = (n && *n) ? std::strtoll(n, nullptr, 10) : 0;
    PQclear(r);
    return changed;
  }

  std::vector<SqlRow> Query(const std::string& sql, const std::vector<SqlParam>& params) override {
    PGresult* r = Run(sql, params);
    std::vector<SqlRow> rows;
    const int nr = PQntuples(r), nc = PQnfields(r);
    rows.reserve(static_cast<std::size_t>(nr));
    for (int i = 0; i < nr; ++i) {
      SqlRow row;
      for (int j = 0; j < nc; ++j) {
        if (PQgetisnull(r, i, j)) {
          row.emplace_back(std::nullopt);
        } else {
          row.emplace_back(std::string(PQgetvalue(r, i, j), static_cast<std::size_t>(PQgetlength(r, i, j))));
        }
      }
      rows.push_back(std::move(row));
    }
    PQclear(r);
    return rows;
  }

  // Writers queue on the state row, which every change updates first.
  void BeginWrite() override { Plain("BEGIN"); }
  void BeginRead() override { Plain("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY"); }
  void Commit() override { Plain("COMMIT"); }
  void Rollback() override {
    if (PQtransactionStatus(conn_) != PQTRANS_IDLE) PQclear(PQexec(conn_, "ROLLBACK"));
  }
  bool Healthy() override { return PQstatus(conn_) == CONNECTION_OK && PQtransactionStatus(conn_) == PQTRANS_IDLE; }

 private:
  void Plain(const char* sql) {
    PGresult* r = PQexec(conn_, sql);
    const auto st = PQresultStatus(r);
    if (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK) {
      const std::string why = PQresultErrorMessage(r);
      PQclear(r);
      throw StoreError(std::string("PostgreSQL: ") + sql + ": " + why);
    }
    PQclear(r);
  }

  PGresult* Run(const std::string& sql, const std::vector<SqlParam>& params) {
    // Prepared once per connection: the hot answers skip parsing and planning.
    auto it = prepared_.find(sql);
    if (it == prepared_.end()) {
      const std::string name = "s" + std::to_string(prepared_.size());
      PGresult* p = PQprepare(conn_, name.c_str(), Numbered(sql).c_str(), 0, nullptr);
      if (PQresultStatus(p) != PGRES_COMMAND_OK) {
        const std::string why = PQresultErrorMessage(p);
        PQclear(p);
        throw StoreError("PostgreSQL: prepare failed: " + why);
      }
      PQclear(p);
      it = prepared_.emplace(sql, name).first;
    }
    std::vector<const char*> values;
    values.reserve(params.size());
    for (const auto& p : params) values.push_back(p ? p->c_str() : nullptr);
    PGresult* r = PQexecPrepared(conn_, it->second.c_str(), static_cast<int>(values.size()), values.data(), nullptr,
                                 nullptr, 0);
    const auto st = PQresultStatus(r);
    if (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK) {
      const std::string why = PQresultErrorMessage(r);
      PQclear(r);
      throw StoreError("PostgreSQL: statement failed: " + why);
    }
    return r;
  }

  PGconn* conn_ = nullptr;
  std::map<std::string, std::string> prepared_;
};

// The listening connection: named, so an operator sees it in pg_stat_activity, and with TCP
// keep-alives, so a peer that vanished without a word is noticed within about half a minute.
class PgFeed final : public ChangeFeed {
 public:
  explicit PgFeed(const std::string& conninfo) {
    const char* keys[] = {"dbname", "application_name", "keepalives", "keepalives_idle", "keepalives_interval",
                          "keepalives_count", nullptr};
    const char* values[] = {conninfo.c_str(), "mojimekuri-house-listen", "1", "10", "5", "3", nullptr};
    conn_ = PQconnectdbParams(keys, values, 1);
    if (!conn_ || PQstatus(conn_) != CONNECTION_OK) {
      const std::string why = conn_ ? PQerrorMessage(conn_) : "out of memory";
      PQfinish(conn_);
      conn_ = nullptr;
      throw StoreError("cannot connect to PostgreSQL for change notifications: " + why);
    }
    PGresult* r = PQexec(conn_, (std::string("LISTEN ") + kChangeChannel).c_str());
    const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
    const std::string why = ok ? "" : PQresultErrorMessage(r);
    PQclear(r);
    if (!ok) {
      PQfinish(conn_);
      conn_ = nullptr;
      throw StoreError("PostgreSQL: LISTEN failed: " + why);
    }
  }
  ~PgFeed() override { PQfinish(conn_); }

  std::int64_t Wait(int ms, int wakeFd) override {
    pollfd fds[2] = {{PQsocket(conn_), POLLIN, 0}, {wakeFd, POLLIN, 0}};
    const int n = poll(fds, wakeFd >= 0 ? 2 : 1, ms);
    if (n < 0 && errno != EINTR) throw StoreError("change notifications: poll failed");
    std::int64_t newest = 0;
    if (n > 0 && (fds[0].revents & (POLLIN | POLLHUP | POLLERR))) {
      if (!PQconsumeInput(conn_)) {
        throw StoreError(std::string("change notifications lost: ") + PQerrorMessage(conn_));
      }
      while (PGnotify* note = PQnotifies(conn_)) {
        // A payload that is not a revision still means "look again".
        const long long revision = std::strtoll(note->extra, nullptr, 10);
        newest = std::max<std::int64_t>(newest, revision > 0 ? revision : std::numeric_limits<std::int64_t>::max());
        PQfreemem(note);
      }
    }
    if (PQstatus(conn_) != CONNECTION_OK) throw StoreError("change notifications lost: the connection closed");
    return newest;
  }

 private:
  PGconn* conn_ = nullptr;
};

}  // namespace

std::unique_ptr<SqlConn> OpenPostgres(const std::string& conninfo) { return std::make_unique<PgConn>(conninfo); }
std::unique_ptr<ChangeFeed> OpenPostgresFeed(const std::string& conninfo) { return std::make_unique<PgFeed>(conninfo); }

}  // namespace house
