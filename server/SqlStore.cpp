// The store on top of SqlConn: schema migrations, the published state, changes with their audit
// entries, users and sessions. The same statements serve SQLite and PostgreSQL.
#include <chrono>
#include <ctime>
#include <functional>
#include <mutex>

#include "server/SqlConn.hpp"
#include "server/Store.hpp"

namespace house {

std::int64_t UnixNow() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

std::string UtcTimestamp() {
  const std::time_t t = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return buf;
}

const char* ActionName(Change::Kind k) {
  switch (k) {
    case Change::Kind::ServiceMaintenance: return "service-maintenance";
    case Change::Kind::PutApp: return "app";
    case Change::Kind::PutVersion: return "version";
    case Change::Kind::RemoveVersion: return "version-remove";
    case Change::Kind::RemoveApp: return "app-remove";
    case Change::Kind::AddNews: return "news-add";
    case Change::Kind::RemoveNews: return "news-remove";
    case Change::Kind::AddCommon: return "common-add";
    case Change::Kind::RemoveCommon: return "common-remove";
  }
  return "?";
}

bool KindOfAction(const std::string& action, Change::Kind& kind) {
  for (const Change::Kind k :
       {Change::Kind::ServiceMaintenance, Change::Kind::PutApp, Change::Kind::PutVersion, Change::Kind::RemoveVersion,
        Change::Kind::RemoveApp, Change::Kind::AddNews, Change::Kind::RemoveNews, Change::Kind::AddCommon,
        Change::Kind::RemoveCommon}) {
    if (action == ActionName(k)) {
      kind = k;
      return true;
    }
  }
  return false;
}

std::string Describe(const Change& c) {
  auto onOff = [](bool b) { return std::string(b ? "on" : "off"); };
  switch (c.kind) {
    case Change::Kind::ServiceMaintenance: return "maintenance " + onOff(c.flag);
    case Change::Kind::PutApp: return c.bundle + ": maintenance " + onOff(c.flag) + ", review version " + c.reviewVer;
    case Change::Kind::PutVersion: return c.bundle + " " + c.os + ": version " + c.version + ", store id " + c.storeId;
    case Change::Kind::RemoveVersion: return c.bundle + " " + c.os;
    case Change::Kind::RemoveApp: return c.bundle;
    case Change::Kind::AddNews:
      return (c.bundle.empty() ? std::string("every app") : c.bundle) + (c.os.empty() ? "" : " " + c.os) + ": " +
             c.en.substr(0, 80) + (c.link.empty() ? "" : " <" + c.link + ">");
    case Change::Kind::RemoveNews: return "news " + std::to_string(c.id);
    case Change::Kind::AddCommon: return c.commonKind + " " + c.commonData;
    case Change::Kind::RemoveCommon: return "common " + std::to_string(c.id);
  }
  return {};
}

namespace {

// Each entry is one schema version; once shipped, an entry is never edited, only followed.
std::vector<std::vector<std::string>> Migrations(Dialect d) {
  const std::string id = d == Dialect::Sqlite ? "id INTEGER PRIMARY KEY AUTOINCREMENT" : "id BIGSERIAL PRIMARY KEY";
  return {
      {
          "CREATE TABLE service_state (id INTEGER PRIMARY KEY, revision BIGINT NOT NULL, maintenance INTEGER NOT NULL)",
          "INSERT INTO service_state (id, revision, maintenance) VALUES (1, 0, 0)",
          "CREATE TABLE apps (bundle TEXT PRIMARY KEY, maintenance INTEGER NOT NULL DEFAULT 0,"
          " review_ver TEXT NOT NULL DEFAULT '0.0.0')",
          "CREATE TABLE versions (bundle TEXT NOT NULL REFERENCES apps (bundle), os TEXT NOT NULL,"
          " store_id TEXT NOT NULL, version TEXT NOT NULL, PRIMARY KEY (bundle, os))",
          "CREATE TABLE news (" + id + ", bundle TEXT NOT NULL, os TEXT NOT NULL, text_jp TEXT NOT NULL,"
          " text_en TEXT NOT NULL, link TEXT NOT NULL)",
          "CREATE TABLE common_info (" + id + ", kind TEXT NOT NULL, data TEXT NOT NULL)",
          "CREATE TABLE users (name TEXT PRIMARY KEY, password_hash TEXT NOT NULL, created_at TEXT NOT NULL)",
          "CREATE TABLE sessions (token_hash TEXT PRIMARY KEY, user_name TEXT NOT NULL, csrf TEXT NOT NULL,"
          " expires BIGINT NOT NULL)",
          "CREATE TABLE audit (" + id + ", at TEXT NOT NULL, user_name TEXT NOT NULL, action TEXT NOT NULL,"
          " detail TEXT NOT NULL)",
      },
      {
          // The draft: changes waiting to be published together, in order.
          "ALTER TABLE service_state ADD COLUMN draft_revision BIGINT NOT NULL DEFAULT 0",
          "CREATE TABLE draft_changes (" + id + ", at TEXT NOT NULL, user_name TEXT NOT NULL, action TEXT NOT NULL,"
          " flag INTEGER NOT NULL, bundle TEXT NOT NULL, os TEXT NOT NULL, store_id TEXT NOT NULL,"
          " version TEXT NOT NULL, review_ver TEXT NOT NULL, text_jp TEXT NOT NULL, text_en TEXT NOT NULL,"
          " link TEXT NOT NULL, common_kind TEXT NOT NULL, common_data TEXT NOT NULL, ref_id BIGINT NOT NULL)",
          "CREATE TABLE preview_tokens (token_hash TEXT PRIMARY KEY, session_hash TEXT NOT NULL,"
          " expires BIGINT NOT NULL)",
      },
  };
}

const std::string& Text(const SqlRow& r, std::size_t i) {
  static const std::string empty;
  return i < r.size() && r[i] ? *r[i] : empty;
}
std::int64_t Int(const SqlRow& r, std::size_t i) {
  const std::string& s = Text(r, i);
  return s.empty() ? 0 : std::stoll(s);
}

class SqlStore final : public Store {
 public:
  SqlStore(Dialect d, std::function<std::unique_ptr<SqlConn>()> open, int poolSize,
           std::function<std::unique_ptr<ChangeFeed>()> watch = {})
      : dialect_(d), open_(std::move(open)), watch_(std::move(watch)), poolSize_(poolSize < 1 ? 1 : poolSize) {
    Migrate();
  }

  std::string Kind() const override { return dialect_ == Dialect::Sqlite ? "sqlite" : "postgresql"; }

  std::int64_t Revision() override {
    Lease c(*this);
    const auto rows = c->Query("SELECT revision FROM service_state WHERE id = 1");
    return rows.empty() ? 0 : Int(rows[0], 0);
  }

  Published Load(const std::string* bundle) override {
    Lease c(*this);
    c->BeginRead();
    try {
      Published p = LoadIn(*c, bundle);
      c->Commit();
      return p;
    } catch (...) {
      c->Rollback();
      throw;
    }
  }

  // Everything published (or, inside a draft's trial, as the draft leaves it), on `c`'s
  // transaction.
  static Published LoadIn(SqlConn& c, const std::string* bundle) {
    Published p;
    auto s = c.Query("SELECT revision, maintenance FROM service_state WHERE id = 1");
    if (!s.empty()) {
      p.revision = Int(s[0], 0);
      p.maintenance = Int(s[0], 1) != 0;
    }
    const std::vector<SqlParam> one = bundle ? std::vector<SqlParam>{*bundle} : std::vector<SqlParam>{};
    const auto apps = bundle ? c.Query("SELECT bundle, maintenance, review_ver FROM apps WHERE bundle = ?", one)
                             : c.Query("SELECT bundle, maintenance, review_ver FROM apps ORDER BY bundle");
    for (const auto& r : apps) p.apps.push_back({Text(r, 0), Int(r, 1) != 0, Text(r, 2)});
    const auto versions =
        bundle ? c.Query("SELECT bundle, os, store_id, version FROM versions WHERE bundle = ? ORDER BY os", one)
               : c.Query("SELECT bundle, os, store_id, version FROM versions ORDER BY bundle, os");
    for (const auto& r : versions) p.versions.push_back({Text(r, 0), Text(r, 1), Text(r, 2), Text(r, 3)});
    const auto news =
        bundle ? c.Query("SELECT id, bundle, os, text_jp, text_en, link FROM news WHERE bundle = '' OR bundle = ?"
                         " ORDER BY id",
                         one)
               : c.Query("SELECT id, bundle, os, text_jp, text_en, link FROM news ORDER BY id");
    for (const auto& r : news) {
      p.news.push_back({Int(r, 0), Text(r, 1), Text(r, 2), Text(r, 3), Text(r, 4), Text(r, 5)});
    }
    if (!bundle) {
      for (const auto& r : c.Query("SELECT id, kind, data FROM common_info ORDER BY id")) {
        p.common.push_back({Int(r, 0), Text(r, 1), Text(r, 2)});
      }
    }
    return p;
  }

  std::int64_t Apply(const Change& ch, const std::string& user) override {
    return Write([&](SqlConn& c) {
      c.Exec("UPDATE service_state SET revision = revision + 1 WHERE id = 1");
      ApplyIn(c, ch, false);
      c.Exec("INSERT INTO audit (at, user_name, action, detail) VALUES (?, ?, ?, ?)",
             {UtcTimestamp(), user, std::string(ActionName(ch.kind)), Describe(ch)});
      return Announce(c);
    });
  }

  // One change to the published tables on `c`'s transaction. A trial (undone afterwards) gives
  // new rows their ids itself, so that PostgreSQL's sequences do not move for it.
  static void ApplyIn(SqlConn& c, const Change& ch, bool trial) {
    const std::string flag = ch.flag ? "1" : "0";
    const std::string id = std::to_string(ch.id);
    switch (ch.kind) {
      case Change::Kind::ServiceMaintenance:
        c.Exec("UPDATE service_state SET maintenance = ? WHERE id = 1", {flag});
        break;
      case Change::Kind::PutApp:
        c.Exec("INSERT INTO apps (bundle, maintenance, review_ver) VALUES (?, ?, ?) ON CONFLICT (bundle)"
               " DO UPDATE SET maintenance = excluded.maintenance, review_ver = excluded.review_ver",
               {ch.bundle, flag, ch.reviewVer});
        break;
      case Change::Kind::PutVersion:
        c.Exec("INSERT INTO apps (bundle) VALUES (?) ON CONFLICT (bundle) DO NOTHING", {ch.bundle});
        c.Exec("INSERT INTO versions (bundle, os, store_id, version) VALUES (?, ?, ?, ?) ON CONFLICT (bundle, os)"
               " DO UPDATE SET store_id = excluded.store_id, version = excluded.version",
               {ch.bundle, ch.os, ch.storeId, ch.version});
        break;
      case Change::Kind::RemoveVersion:
        if (c.Exec("DELETE FROM versions WHERE bundle = ? AND os = ?", {ch.bundle, ch.os}) == 0) {
          throw StoreError("no version of " + ch.bundle + " for " + ch.os);
        }
        break;
      case Change::Kind::RemoveApp:
        c.Exec("DELETE FROM versions WHERE bundle = ?", {ch.bundle});
        if (c.Exec("DELETE FROM apps WHERE bundle = ?", {ch.bundle}) == 0) throw StoreError("no app " + ch.bundle);
        break;
      case Change::Kind::AddNews:
        c.Exec(trial ? "INSERT INTO news (id, bundle, os, text_jp, text_en, link) VALUES"
                       " ((SELECT COALESCE(MAX(id), 0) + 1 FROM news), ?, ?, ?, ?, ?)"
                     : "INSERT INTO news (bundle, os, text_jp, text_en, link) VALUES (?, ?, ?, ?, ?)",
               {ch.bundle, ch.os, ch.jp, ch.en, ch.link});
        break;
      case Change::Kind::RemoveNews:
        if (c.Exec("DELETE FROM news WHERE id = ?", {id}) == 0) throw StoreError("no news item " + id);
        break;
      case Change::Kind::AddCommon:
        c.Exec(trial ? "INSERT INTO common_info (id, kind, data) VALUES"
                       " ((SELECT COALESCE(MAX(id), 0) + 1 FROM common_info), ?, ?)"
                     : "INSERT INTO common_info (kind, data) VALUES (?, ?)",
               {ch.commonKind, ch.commonData});
        break;
      case Change::Kind::RemoveCommon:
        if (c.Exec("DELETE FROM common_info WHERE id = ?", {id}) == 0) throw StoreError("no common entry " + id);
        break;
    }
  }

  // The new revision, announced to every listening instance when this transaction commits, and
  // only then.
  std::int64_t Announce(SqlConn& c) {
    const auto rows = c.Query("SELECT revision FROM service_state WHERE id = 1");
    const std::int64_t revision = rows.empty() ? std::int64_t{0} : Int(rows[0], 0);
    if (dialect_ == Dialect::Postgres) {
      c.Query("SELECT pg_notify(?, ?)", {std::string(kChangeChannel), std::to_string(revision)});
    }
    return revision;
  }

  Draft LoadDraft() override {
    Lease c(*this);
    c->BeginRead();
    try {
      Draft d = DraftIn(*c);
      c->Commit();
      return d;
    } catch (...) {
      c->Rollback();
      throw;
    }
  }

  Published LoadDrafted() override {
    Lease c(*this);
    // The draft's changes made on the published tables and undone: the state is exactly what
    // publishing would leave, from the same statements.
    c->BeginWrite();
    try {
      for (const DraftEntry& e : DraftIn(*c).entries) ApplyIn(*c, e.change, true);
      Published p = LoadIn(*c, nullptr);
      c->Rollback();
      return p;
    } catch (...) {
      c->Rollback();
      throw;
    }
  }

  std::int64_t AddToDraft(const Change& ch, const std::string& user) override {
    return Write([&](SqlConn& c) {
      // Taken first: edits of the draft wait for each other here.
      const std::int64_t revision = BumpDraft(c, std::nullopt);
      c.Exec("SAVEPOINT draft_trial");
      for (const DraftEntry& e : DraftIn(c).entries) ApplyIn(c, e.change, true);
      ApplyIn(c, ch, true);
      c.Exec("ROLLBACK TO SAVEPOINT draft_trial");
      c.Exec("RELEASE SAVEPOINT draft_trial");
      c.Exec("INSERT INTO draft_changes (at, user_name, action, flag, bundle, os, store_id, version, review_ver,"
             " text_jp, text_en, link, common_kind, common_data, ref_id) VALUES"
             " (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
             {UtcTimestamp(), user, std::string(ActionName(ch.kind)), std::string(ch.flag ? "1" : "0"), ch.bundle, ch.os,
              ch.storeId, ch.version, ch.reviewVer, ch.jp, ch.en, ch.link, ch.commonKind, ch.commonData,
              std::to_string(ch.id)});
      return revision;
    });
  }

  std::int64_t DropFromDraft(std::int64_t id) override {
    return Write([&](SqlConn& c) {
      const std::int64_t revision = BumpDraft(c, std::nullopt);
      if (c.Exec("DELETE FROM draft_changes WHERE id = ?", {std::to_string(id)}) == 0) {
        throw StoreError("no draft change " + std::to_string(id));
      }
      return revision;
    });
  }

  std::int64_t PublishDraft(std::int64_t draftRevision, const std::string& user) override {
    return Write([&](SqlConn& c) {
      BumpDraft(c, draftRevision);
      const Draft d = DraftIn(c);
      if (d.entries.empty()) throw StoreError("no change in the draft");
      c.Exec("UPDATE service_state SET revision = revision + 1 WHERE id = 1");
      std::string detail = std::to_string(d.entries.size()) + (d.entries.size() == 1 ? " change" : " changes");
      for (const DraftEntry& e : d.entries) {
        ApplyIn(c, e.change, false);
        detail += std::string(&e == &d.entries.front() ? ": " : "; ") + ActionName(e.change.kind) + " " +
                  Describe(e.change) + " (" + e.user + ")";
      }
      c.Exec("DELETE FROM draft_changes");
      c.Exec("INSERT INTO audit (at, user_name, action, detail) VALUES (?, ?, ?, ?)",
             {UtcTimestamp(), user, std::string("publish"), detail});
      return Announce(c);
    });
  }

  void DiscardDraft(std::int64_t draftRevision, const std::string& user) override {
    Write([&](SqlConn& c) {
      BumpDraft(c, draftRevision);
      const std::int64_t dropped = c.Exec("DELETE FROM draft_changes");
      if (dropped == 0) throw StoreError("no change in the draft");
      c.Exec("INSERT INTO audit (at, user_name, action, detail) VALUES (?, ?, ?, ?)",
             {UtcTimestamp(), user, std::string("discard"),
              std::to_string(dropped) + (dropped == 1 ? " change" : " changes")});
      return std::int64_t{0};
    });
  }

  std::unique_ptr<ChangeFeed> Watch() override { return watch_ ? watch_() : nullptr; }

  std::vector<AuditEntry> Audit(int limit) override {
    Lease c(*this);
    std::vector<AuditEntry> out;
    for (const auto& r :
         c->Query("SELECT at, user_name, action, detail FROM audit ORDER BY id DESC LIMIT ?", {std::to_string(limit)})) {
      out.push_back({Text(r, 0), Text(r, 1), Text(r, 2), Text(r, 3)});
    }
    return out;
  }

  void PutUser(const std::string& name, const std::string& hash, const std::string& by) override {
    Write([&](SqlConn& c) {
      c.Exec("INSERT INTO users (name, password_hash, created_at) VALUES (?, ?, ?) ON CONFLICT (name)"
             " DO UPDATE SET password_hash = excluded.password_hash",
             {name, hash, UtcTimestamp()});
      // Sessions of a user whose password changed end.
      c.Exec("DELETE FROM sessions WHERE user_name = ?", {name});
      c.Exec("INSERT INTO audit (at, user_name, action, detail) VALUES (?, ?, ?, ?)",
             {UtcTimestamp(), by, std::string("user"), name});
      return std::int64_t{0};
    });
  }

  std::optional<std::string> UserHash(const std::string& name) override {
    Lease c(*this);
    const auto rows = c->Query("SELECT password_hash FROM users WHERE name = ?", {name});
    if (rows.empty()) return std::nullopt;
    return Text(rows[0], 0);
  }

  int UserCount() override {
    Lease c(*this);
    const auto rows = c->Query("SELECT COUNT(*) FROM users");
    return rows.empty() ? 0 : static_cast<int>(Int(rows[0], 0));
  }

  void PutSession(const std::string& tokenHash, const SessionRecord& s) override {
    Write([&](SqlConn& c) {
      c.Exec("DELETE FROM sessions WHERE expires < ?", {std::to_string(UnixNow())});
      c.Exec("INSERT INTO sessions (token_hash, user_name, csrf, expires) VALUES (?, ?, ?, ?)",
             {tokenHash, s.user, s.csrf, std::to_string(s.expires)});
      return std::int64_t{0};
    });
  }

  std::optional<SessionRecord> GetSession(const std::string& tokenHash, std::int64_t now) override {
    Lease c(*this);
    const auto rows = c->Query("SELECT user_name, csrf, expires FROM sessions WHERE token_hash = ? AND expires >= ?",
                               {tokenHash, std::to_string(now)});
    if (rows.empty()) return std::nullopt;
    return SessionRecord{Text(rows[0], 0), Text(rows[0], 1), Int(rows[0], 2)};
  }

  void DeleteSession(const std::string& tokenHash) override {
    Write([&](SqlConn& c) {
      c.Exec("DELETE FROM sessions WHERE token_hash = ?", {tokenHash});
      return std::int64_t{0};
    });
  }

  void PutPreviewToken(const std::string& tokenHash, const std::string& sessionHash, std::int64_t expires) override {
    Write([&](SqlConn& c) {
      c.Exec("DELETE FROM preview_tokens WHERE expires < ?", {std::to_string(UnixNow())});
      c.Exec("INSERT INTO preview_tokens (token_hash, session_hash, expires) VALUES (?, ?, ?)",
             {tokenHash, sessionHash, std::to_string(expires)});
      return std::int64_t{0};
    });
  }

  bool PreviewTokenValid(const std::string& tokenHash, std::int64_t now) override {
    Lease c(*this);
    const std::string at = std::to_string(now);
    return !c->Query("SELECT 1 FROM preview_tokens p JOIN sessions s ON s.token_hash = p.session_hash"
                     " WHERE p.token_hash = ? AND p.expires >= ? AND s.expires >= ?",
                     {tokenHash, at, at})
                .empty();
  }

 private:
  // A connection borrowed from the pool for one call; a broken one is not put back.
  class Lease {
   public:
    explicit Lease(SqlStore& s) : s_(s), c_(s.Borrow()) {}
    ~Lease() { s_.Return(std::move(c_)); }
    SqlConn* operator->() { return c_.get(); }
    SqlConn& operator*() { return *c_; }

   private:
    SqlStore& s_;
    std::unique_ptr<SqlConn> c_;
  };

  std::unique_ptr<SqlConn> Borrow() {
    {
      std::lock_guard lock(mutex_);
      if (!idle_.empty()) {
        auto c = std::move(idle_.back());
        idle_.pop_back();
        return c;
      }
    }
    return open_();
  }
  void Return(std::unique_ptr<SqlConn> c) {
    if (!c || !c->Healthy()) return;
    std::lock_guard lock(mutex_);
    if (static_cast<int>(idle_.size()) < poolSize_) idle_.push_back(std::move(c));
  }

  static Draft DraftIn(SqlConn& c) {
    Draft d;
    const auto s = c.Query("SELECT draft_revision FROM service_state WHERE id = 1");
    if (!s.empty()) d.revision = Int(s[0], 0);
    for (const auto& r : c.Query("SELECT id, at, user_name, action, flag, bundle, os, store_id, version, review_ver,"
                                 " text_jp, text_en, link, common_kind, common_data, ref_id FROM draft_changes"
                                 " ORDER BY id")) {
      DraftEntry e;
      e.id = Int(r, 0);
      e.time = Text(r, 1);
      e.user = Text(r, 2);
      if (!KindOfAction(Text(r, 3), e.change.kind)) throw StoreError("unknown change in the draft: " + Text(r, 3));
      e.change.flag = Int(r, 4) != 0;
      e.change.bundle = Text(r, 5);
      e.change.os = Text(r, 6);
      e.change.storeId = Text(r, 7);
      e.change.version = Text(r, 8);
      e.change.reviewVer = Text(r, 9);
      e.change.jp = Text(r, 10);
      e.change.en = Text(r, 11);
      e.change.link = Text(r, 12);
      e.change.commonKind = Text(r, 13);
      e.change.commonData = Text(r, 14);
      e.change.id = Int(r, 15);
      d.entries.push_back(std::move(e));
    }
    return d;
  }

  // Counts one edit of the draft, if it is still at `expected` when one is given; returns the new
  // revision. The row stays locked to this transaction until it ends.
  static std::int64_t BumpDraft(SqlConn& c, std::optional<std::int64_t> expected) {
    if (expected) {
      if (c.Exec("UPDATE service_state SET draft_revision = draft_revision + 1 WHERE id = 1 AND draft_revision = ?",
                 {std::to_string(*expected)}) == 0) {
        throw DraftChanged("the draft changed since revision " + std::to_string(*expected));
      }
    } else {
      c.Exec("UPDATE service_state SET draft_revision = draft_revision + 1 WHERE id = 1");
    }
    const auto rows = c.Query("SELECT draft_revision FROM service_state WHERE id = 1");
    return rows.empty() ? 0 : Int(rows[0], 0);
  }

  std::int64_t Write(const std::function<std::int64_t(SqlConn&)>& body) {
    Lease c(*this);
    c->BeginWrite();
    try {
      const std::int64_t r = body(*c);
      c->Commit();
      return r;
    } catch (...) {
      c->Rollback();
      throw;
    }
  }

  void Migrate() {
    Lease c(*this);
    c->BeginWrite();
    try {
      // Instances starting together against one PostgreSQL migrate one after another.
      if (dialect_ == Dialect::Postgres) c->Query("SELECT pg_advisory_xact_lock(730113)");
      c->Exec("CREATE TABLE IF NOT EXISTS schema_migrations (version INTEGER PRIMARY KEY, applied_at TEXT NOT NULL)");
      const auto rows = c->Query("SELECT COALESCE(MAX(version), 0) FROM schema_migrations");
      const std::int64_t have = rows.empty() ? 0 : Int(rows[0], 0);
      const auto all = Migrations(dialect_);
      if (have > static_cast<std::int64_t>(all.size())) {
        throw StoreError("the store's schema (version " + std::to_string(have) +
                         ") is newer than this program knows; upgrade the program");
      }
      for (std::size_t v = static_cast<std::size_t>(have); v < all.size(); ++v) {
        for (const std::string& sql : all[v]) c->Exec(sql);
        c->Exec("INSERT INTO schema_migrations (version, applied_at) VALUES (?, ?)",
                {std::to_string(v + 1), UtcTimestamp()});
      }
      c->Commit();
    } catch (...) {
      c->Rollback();
      throw;
    }
  }

  Dialect dialect_;
  std::function<std::unique_ptr<SqlConn>()> open_;
  std::function<std::unique_ptr<ChangeFeed>()> watch_;
  int poolSize_;
  std::mutex mutex_;
  std::vector<std::unique_ptr<SqlConn>> idle_;
};

bool StartsWith(const std::string& s, const char* p) { return s.rfind(p, 0) == 0; }

}  // namespace

std::unique_ptr<Store> OpenStore(const std::string& address, int poolSize) {
  if (StartsWith(address, "postgresql:") || StartsWith(address, "postgres:")) {
    std::string conninfo = address;
    // A URI keeps its scheme; the key=value form drops the prefix.
    if (!StartsWith(address, "postgresql://") && !StartsWith(address, "postgres://")) {
      conninfo = address.substr(address.find(':') + 1);
    }
    return std::make_unique<SqlStore>(
        Dialect::Postgres, [conninfo] { return OpenPostgres(conninfo); }, poolSize,
        [conninfo] { return OpenPostgresFeed(conninfo); });
  }
  const std::string path = StartsWith(address, "sqlite:") ? address.substr(7) : address;
  if (path.empty()) throw StoreError("no SQLite file given");
  PrepareSqliteStore(path);
  return std::make_unique<SqlStore>(Dialect::Sqlite, [path] { return OpenSqlite(path); }, poolSize);
}

}  // namespace house
