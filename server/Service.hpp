#pragma once
// The house web service: the start-up paths (and the web build) on one listener, the admin page
// on another, both over one store and the in-memory answers.
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "server/Answers.hpp"
#include "server/Cidr.hpp"
#include "server/Config.hpp"
#include "server/Http.hpp"
#include "server/Logins.hpp"
#include "server/Store.hpp"

namespace house {

class StaticFiles;

// Token buckets per address.
class RateLimiter {
 public:
  RateLimiter(double perSecond, double burst) : rate_(perSecond), burst_(burst < 1 ? 1 : burst) {}
  bool Allow(const std::string& key);
  void Refund(const std::string& key);  // gives back what Allow took

 private:
  struct Bucket {
    double tokens;
    double at;
  };
  static constexpr int kShards = 16;
  double rate_, burst_;
  std::mutex mutex_[kShards];
  std::unordered_map<std::string, Bucket> buckets_[kShards];
};

// What a device of the given app, platform, version and language would show at the end of its
// start-up chain, from the answers it would be sent: for the admin page's preview.
struct NoticePreview {
  std::string notice;  // "none", "network" (an answer it would refuse), "update", "maintenance" or "news"
  std::string newsText, newsLink;
};
NoticePreview PreviewNotice(const Published& p, const std::string& bundle, const std::string& os,
                            const std::string& appVersion, bool japanese);

class Service {
 public:
  // Opens the store (migrating it) and reads the tables; throws std::runtime_error.
  explicit Service(Config config);
  ~Service();
  Service(const Service&) = delete;
  Service& operator=(const Service&) = delete;

  // Binds both listeners and starts serving; throws std::runtime_error.
  void Start();
  void Stop();

  int HousePort() const { return housePort_; }
  int AdminPort() const { return adminPort_; }
  std::string HouseUrl() const;
  std::string AdminUrl() const;

  Store& GetStore() { return *store_; }
  AnswerCache& Cache() { return *cache_; }
  const Config& Settings() const { return config_; }

  // Validates and applies one change; returns the refusal, empty when stored.
  std::string Publish(const Change& change, const std::string& user);
  // The same for the draft (server/Preview.cpp): a change waits there until the draft is
  // published, as of the draft revision the page showed; each returns the refusal, empty when done.
  std::string AddToDraft(const Change& change, const std::string& user);
  std::string DropFromDraft(std::int64_t id);
  std::string PublishDraft(std::int64_t draftRevision, const std::string& user);
  std::string DiscardDraft(std::int64_t draftRevision, const std::string& user);

  void HandleHouse(const HttpRequest& req, HttpResponse& res);
  void HandleAdmin(const HttpRequest& req, HttpResponse& res);

 private:
  struct Session {
    std::string tokenHash, user, csrf;
  };
  std::string ClientAddress(const HttpRequest& req) const;
  void Country(const HttpRequest& req, HttpResponse& res);
  // Answers from `from` when given, else from what is published.
  void Data(const HttpRequest& req, HttpResponse& res, const Published* from = nullptr);
  // The start-up paths under /preview/TOKEN/: the draft's answers, for the admin page's frame.
  void PreviewHouse(const HttpRequest& req, HttpResponse& res);
  // Where the admin's browser finds the web build (web_url, else the listen address).
  std::string WebOrigin() const;
  void DraftRequest(const HttpRequest& req, HttpResponse& res, const Session& s, const std::string& action);
  bool Cors(const HttpRequest& req, HttpResponse& res);
  std::optional<Session> CurrentSession(const HttpRequest& req);
  std::string CookieAttributes(const HttpRequest& req) const;
  void LoginPage(const HttpRequest& req, HttpResponse& res, int status, const std::string& message);
  void Login(const HttpRequest& req, HttpResponse& res);
  // On the password-check pool: the check, then the session or the refusal.
  void FinishLogin(const HttpRequest& req, HttpResponse& res, const std::string& client, const std::string& user,
                   const std::string& password, const std::string& knownHash, bool countedForAddress);
  std::string KnownBrowser(const HttpRequest& req, const std::string& user);
  void Dashboard(const HttpRequest& req, HttpResponse& res, const Session& s, int status, const std::string& message,
                 bool error);
  void ChangeRequest(const HttpRequest& req, HttpResponse& res, const Session& s, const std::string& action);
  Published Current();

  Config config_;
  std::unique_ptr<Store> store_;
  std::unique_ptr<AnswerCache> cache_;
  CidrTable countries_;
  CidrTable proxies_;
  std::unique_ptr<AccessLog> log_;
  std::unique_ptr<HttpServer> http_;
  std::unique_ptr<StaticFiles> static_;
  RateLimiter rate_;
  RateLimiter logins_;
  AccountDelay accounts_;
  std::unique_ptr<HashPool> hashes_;
  std::string dummyHash_;
  std::once_flag dummyOnce_;
  int housePort_ = 0, adminPort_ = 0;
  std::string houseHost_, adminHost_;
  bool tls_ = false;
};

}  // namespace house
