#pragma once
// What the studio has published, and the one interface both stores (SQLite, PostgreSQL) offer.
// Every change runs in one transaction together with its audit entry and a new revision, so a
// change the admin page reports as saved is on disk with its record.
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace house {

struct AppRecord {
  std::string bundle;
  bool maintenance = false;
  std::string reviewVer = "0.0.0";
};

struct VersionRecord {
  std::string bundle, os, storeId, version;
};

struct NewsItem {
  std::int64_t id = 0;
  std::string bundle;  // empty: every app
  std::string os;      // empty: every platform
  std::string jp, en, link;
};

struct CommonItem {
  std::int64_t id = 0;
  std::string kind, data;
};

struct Published {
  std::int64_t revision = 0;
  bool maintenance = false;  // service-wide
  std::vector<AppRecord> apps;
  std::vector<VersionRecord> versions;
  std::vector<NewsItem> news;
  std::vector<CommonItem> common;
};

struct AuditEntry {
  std::string time, user, action, detail;
};

struct SessionRecord {
  std::string user, csrf;
  std::int64_t expires = 0;
};

// One admin change; only the members of its kind are read.
struct Change {
  enum class Kind { ServiceMaintenance, PutApp, PutVersion, RemoveVersion, RemoveApp, AddNews, RemoveNews, AddCommon, RemoveCommon };
  Kind kind = Kind::ServiceMaintenance;
  bool flag = false;
  std::string bundle, os, storeId, version, reviewVer;
  std::string jp, en, link;
  std::string commonKind, commonData;
  std::int64_t id = 0;
};

std::string Describe(const Change& c);
const char* ActionName(Change::Kind k);
// The kind ActionName spells; false for any other text.
bool KindOfAction(const std::string& action, Change::Kind& kind);

// Changes waiting to be published together. Devices keep getting the published state until the
// draft is published, which applies its changes in order in one transaction.
struct DraftEntry {
  std::int64_t id = 0;
  Change change;
  std::string user, time;
};

struct Draft {
  std::int64_t revision = 0;  // grows with every edit of the draft, publishing and discarding
  std::vector<DraftEntry> entries;
};

// Word of the changes any writer commits to the store, on a connection of its own.
class ChangeFeed {
 public:
  virtual ~ChangeFeed() = default;
  // Waits up to `ms`, or until `wakeFd` is readable; returns the newest revision announced in that
  // time, 0 for none. Throws StoreError once the connection is lost.
  virtual std::int64_t Wait(int ms, int wakeFd) = 0;
};

class Store {
 public:
  virtual ~Store() = default;
  virtual std::string Kind() const = 0;

  virtual std::int64_t Revision() = 0;
  // Everything published; with `bundle`, only what a device of that app is answered from.
  virtual Published Load(const std::string* bundle = nullptr) = 0;
  // Applies one change with its audit entry; returns the new revision. Throws StoreError.
  virtual std::int64_t Apply(const Change& change, const std::string& user) = 0;
  virtual std::vector<AuditEntry> Audit(int limit) = 0;

  virtual Draft LoadDraft() = 0;
  // The published state with the draft applied, as publishing it now would leave it; nothing is
  // stored. Throws StoreError when a change of the draft no longer applies.
  virtual Published LoadDrafted() = 0;
  // Appends a change to the draft once the whole draft applies with it; returns the draft's
  // revision. Throws StoreError.
  virtual std::int64_t AddToDraft(const Change& change, const std::string& user) = 0;
  virtual std::int64_t DropFromDraft(std::int64_t id) = 0;
  // Apply the draft (or drop it) if its revision is still `draftRevision` (DraftChanged
  // otherwise), with one audit entry; PublishDraft returns the new published revision.
  virtual std::int64_t PublishDraft(std::int64_t draftRevision, const std::string& user) = 0;
  virtual void DiscardDraft(std::int64_t draftRevision, const std::string& user) = 0;
  // Null where the store cannot announce changes (SQLite): its readers poll the revision.
  // Throws StoreError when the feed cannot be opened now.
  virtual std::unique_ptr<ChangeFeed> Watch() { return nullptr; }

  virtual void PutUser(const std::string& name, const std::string& passwordHash, const std::string& by) = 0;
  virtual std::optional<std::string> UserHash(const std::string& name) = 0;
  virtual int UserCount() = 0;

  virtual void PutSession(const std::string& tokenHash, const SessionRecord& s) = 0;
  virtual std::optional<SessionRecord> GetSession(const std::string& tokenHash, std::int64_t now) = 0;
  virtual void DeleteSession(const std::string& tokenHash) = 0;

  // A token that lets the game in the admin page's phone frame read the draft's answers; it
  // holds while it has not expired and the session it was made for lasts.
  virtual void PutPreviewToken(const std::string& tokenHash, const std::string& sessionHash, std::int64_t expires) = 0;
  virtual bool PreviewTokenValid(const std::string& tokenHash, std::int64_t now) = 0;
};

struct StoreError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The draft was changed (by someone else) after the page that asks to publish it was made.
struct DraftChanged : StoreError {
  using StoreError::StoreError;
};

// "sqlite:PATH" (or a bare path) or "postgresql:CONNINFO" / "postgres://..." / "postgresql://...".
// Opens, migrates the schema to the newest version and returns the store; throws StoreError.
std::unique_ptr<Store> OpenStore(const std::string& address, int poolSize);

std::string UtcTimestamp();
std::int64_t UnixNow();

}  // namespace house
