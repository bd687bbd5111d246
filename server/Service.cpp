#include "server/Service.hpp"

#include <chrono>
#include <cstdio>

#include "protocol/Notice.hpp"
#include "protocol/Wire.hpp"
#include "server/Static.hpp"
#include "server/Util.hpp"

namespace house {

namespace wire = protocol::wire;

namespace {

double NowSeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void Refuse(HttpResponse& res, int status, const std::string& why) { res.Text(status, "Error: " + why + "\n"); }

bool FormBody(const HttpRequest& req) {
  const std::string* t = req.Header("content-type");
  return !t || t->rfind("application/x-www-form-urlencoded", 0) == 0;
}

}  // namespace

void RateLimiter::Refund(const std::string& key) {
  if (rate_ <= 0) return;
  const std::size_t shard = std::hash<std::string>{}(key) % kShards;
  std::lock_guard lock(mutex_[shard]);
  const auto it = buckets_[shard].find(key);
  if (it != buckets_[shard].end()) it->second.tokens = std::min(burst_, it->second.tokens + 1);
}

bool RateLimiter::Allow(const std::string& key) {
  if (rate_ <= 0) return true;
  const std::size_t shard = std::hash<std::string>{}(key) % kShards;
  const double now = NowSeconds();
  std::lock_guard lock(mutex_[shard]);
  auto& map = buckets_[shard];
  if (map.size() > 50000) {
    // Forget addresses whose bucket has refilled: they would start full anyway.
    for (auto it = map.begin(); it != map.end();) {
      it = (now - it->second.at) * rate_ >= burst_ ? map.erase(it) : std::next(it);
    }
  }
  auto [it, fresh] = map.try_emplace(key, Bucket{burst_, now});
  Bucket& b = it->second;
  if (!fresh) {
    b.tokens = std::min(burst_, b.tokens + (now - b.at) * rate_);
    b.at = now;
  }
  if (b.tokens < 1) return false;
  b.tokens -= 1;
  return true;
}

NoticePreview PreviewNotice(const Published& p, const std::string& bundle, const std::string& os,
                            const std::string& appVersion, bool japanese) {
  // The device's own steps over the very answers this device would be sent.
  const protocol::Decision d = protocol::DecideStartUp(
      {CommonInfoAnswer(p), PropertyAnswer(p, bundle), NotificationAnswer(p, os, bundle)}, {os, appVersion, japanese});
  NoticePreview out{std::string(protocol::NoticeName(d.notice)), {}, {}};
  if (d.notice == protocol::Notice::News) {
    out.newsText = d.state.newsText.value_or("");
    if (d.state.newsLink) out.newsLink = d.state.link;
  }
  return out;
}

Service::Service(Config config)
    : config_(std::move(config)),
      rate_(config_.ratePerSecond, config_.rateBurst),
      logins_(config_.loginPerMinute / 60.0, config_.loginPerMinute < 1 ? 1 : config_.loginPerMinute),
      accounts_(config_.loginUserFailures, 900),
      hashes_(std::make_unique<HashPool>(config_.loginHashThreads, static_cast<std::size_t>(config_.loginQueue))) {
  FinishConfig(config_);
  if (!CryptoInit()) throw std::runtime_error("libsodium cannot start");
  store_ = OpenStore(config_.store, config_.storePool);
  cache_ = std::make_unique<AnswerCache>(*store_, config_.cachePollMs);
  if (!config_.initialUser.empty() && !config_.initialPasswordHash.empty() && store_->UserCount() == 0) {
    store_->PutUser(config_.initialUser, config_.initialPasswordHash, "setting");
  }
  if (!config_.countryTable.empty()) countries_ = CidrTable::FromFile(config_.countryTable);
  std::string proxies;
  for (const auto& p : config_.trustedProxies) proxies += p + " PX\n";
  proxies_ = CidrTable::FromText(proxies, "trusted_proxies");
  if (!config_.webRoot.empty()) static_ = std::make_unique<StaticFiles>(config_.webRoot, config_.webMaxAge);
  log_ = std::make_unique<AccessLog>(config_.accessLog);
  log_->Mask(kPreviewPrefix);  // the preview token
}

Service::~Service() { Stop(); }

void Service::Start() {
  int housePort = 0, adminPort = 0;
  if (!SplitHostPort(config_.listen, houseHost_, housePort)) throw std::runtime_error("bad listen " + config_.listen);
  if (!SplitHostPort(config_.adminListen, adminHost_, adminPort)) {
    throw std::runtime_error("bad admin_listen " + config_.adminListen);
  }
  std::shared_ptr<boost::asio::ssl::context> tls;
  if (!config_.tlsCert.empty() || !config_.tlsKey.empty()) {
    if (config_.tlsCert.empty() || config_.tlsKey.empty()) {
      throw std::runtime_error("HTTPS needs both tls_cert and tls_key");
    }
    tls = MakeTlsContext(config_.tlsCert, config_.tlsKey);
    tls_ = true;
  } else if (!config_.allowPlainHttp && (!IsLoopbackAddress(houseHost_) || !IsLoopbackAddress(adminHost_))) {
    throw std::runtime_error(
        "plain HTTP is served on loopback addresses only: set tls_cert and tls_key, or allow_plain_http = true "
        "behind a TLS-terminating proxy");
  }
  const int threads = config_.threads > 0 ? config_.threads : std::max(2u, std::thread::hardware_concurrency());
  http_ = std::make_unique<HttpServer>(config_.limits, threads, log_.get());
  http_->ClientOf([this](const HttpRequest& q) { return ClientAddress(q); });
  HttpLimits houseLimits = config_.limits;
  HttpLimits adminLimits = config_.limits;
  adminLimits.bodyBytes = config_.adminBodyBytes;
  housePort_ = http_->Listen(
      "house", houseHost_, housePort, [this](const HttpRequest& q, HttpResponse& r) { HandleHouse(q, r); }, tls,
      &houseLimits);
  adminPort_ = http_->Listen(
      "admin", adminHost_, adminPort, [this](const HttpRequest& q, HttpResponse& r) { HandleAdmin(q, r); }, tls,
      &adminLimits, config_.adminThreads);
  http_->Start();
}

void Service::Stop() {
  if (http_) http_->Stop();
  // The checks under way answer connections that the server's contexts still hold.
  hashes_.reset();
  http_.reset();
}

namespace {
std::string UrlOf(bool tls, const std::string& host, int port) {
  const std::string h = host.find(':') != std::string::npos ? "[" + host + "]" : host;
  return std::string(tls ? "https" : "http") + "://" + h + ":" + std::to_string(port);
}
}  // namespace

std::string Service::HouseUrl() const { return UrlOf(tls_, houseHost_, housePort_); }
std::string Service::AdminUrl() const { return UrlOf(tls_, adminHost_, adminPort_) + "/"; }

std::string Service::Publish(const Change& change, const std::string& user) {
  if (std::string why = Validate(change); !why.empty()) return why;
  try {
    store_->Apply(change, user);
  } catch (const StoreError& e) {
    std::fprintf(stderr, "mojimekuri-house: change refused by the store: %s\n", OneLine(e.what()).c_str());
    const std::string what = e.what();
    // The store's own words stay in the log; the page gets the plain reason of a missing entry.
    if (what.rfind("no ", 0) == 0) return "Not found: " + what.substr(3) + ".";
    return "The change could not be saved; see the service's log.";
  }
  try {
    cache_->Reload();
  } catch (const std::exception& e) {
    // Saved all the same; the cache's watcher brings the answers up to date.
    std::fprintf(stderr, "mojimekuri-house: cannot reload the published state: %s\n", OneLine(e.what()).c_str());
  }
  return {};
}

Published Service::Current() {
  if (config_.cache) return cache_->Get()->state;
  return store_->Load();
}

std::string Service::ClientAddress(const HttpRequest& req) const {
  if (proxies_.Size() == 0 || proxies_.Lookup(req.peer).empty()) return req.peer;
  const std::string* fwd = req.Header("x-forwarded-for");
  if (!fwd) return req.peer;
  // From the right: the first address that is not one of our own proxies is the client.
  std::string list = *fwd;
  while (!list.empty()) {
    const auto comma = list.rfind(',');
    std::string a = list.substr(comma == std::string::npos ? 0 : comma + 1);
    list = comma == std::string::npos ? std::string() : list.substr(0, comma);
    a.erase(0, a.find_first_not_of(' '));
    a.erase(a.find_last_not_of(' ') + 1);
    if (a.empty()) continue;
    if (proxies_.Lookup(a).empty()) return a;
  }
  return req.peer;
}

bool Service::Cors(const HttpRequest& req, HttpResponse& res) {
  const std::string* origin = req.Header("origin");
  if (!origin) return false;
  for (const auto& o : config_.corsOrigins) {
    if (o == *origin || o == "*") {
      res.Add("Access-Control-Allow-Origin", o == "*" ? "*" : *origin);
      res.Add("Vary", "Origin");
      return true;
    }
  }
  return false;
}

void Service::HandleHouse(const HttpRequest& req, HttpResponse& res) {
  const std::string client = ClientAddress(req);
  if (!rate_.Allow(client)) {
    res.Add("Retry-After", "1");
    Refuse(res, 429, "too many requests");
    return;
  }
  if (req.path.rfind(kPreviewPrefix, 0) == 0) {
    PreviewHouse(req, res);
    return;
  }
  const bool startup = req.path == kCountryPath || req.path == kDataPath;
  if (startup) {
    const bool allowed = Cors(req, res);
    if (req.method == "OPTIONS") {
      res.status = 204;
      res.body.clear();
      if (allowed) {
        res.Add("Access-Control-Allow-Methods", "GET, POST, OPTIONS");
        res.Add("Access-Control-Allow-Headers", "Content-Type");
        res.Add("Access-Control-Max-Age", "600");
      }
      return;
    }
    res.Add("Cache-Control", "no-cache");
    if (req.path == kCountryPath) {
      Country(req, res);
    } else {
      Data(req, res);
    }
    return;
  }
  if (req.path == "/healthz") {
    res.Text(200, "ok\n");
    return;
  }
  if (static_ && static_->Serve(req, res)) return;
  Refuse(res, 404, "not found");
}

void Service::Country(const HttpRequest& req, HttpResponse& res) {
  if (req.method != "GET" && req.method != "HEAD") {
    res.Add("Allow", "GET");
    Refuse(res, 405, "use GET");
    return;
  }
  res.Text(200, countries_.Lookup(ClientAddress(req)));
}

void Service::Data(const HttpRequest& req, HttpResponse& res, const Published* from) {
  if (req.method != "POST") {
    res.Add("Allow", "POST");
    Refuse(res, 405, "use POST with form fields");
    return;
  }
  if (!FormBody(req)) {
    Refuse(res, 415, "send application/x-www-form-urlencoded fields");
    return;
  }
  const auto form = ParseForm(req.body, FormLimits{16, 64, config_.fieldBytes});
  if (!form) {
    log_->Event("house", req.client, "refused a form that is malformed or not UTF-8 text");
    Refuse(res, 400, "malformed form");
    return;
  }
  auto field = [&](const char* name) -> const std::string* {
    const auto it = form->find(name);
    return it == form->end() ? nullptr : &it->second;
  };
  const std::string* mode = field(wire::kMode);
  if (!mode) {
    Refuse(res, 400, "Mode is required");
    return;
  }
  const std::string* bundle = field(wire::kBundle);
  const bool needsBundle = *mode == wire::kModeProperty || *mode == wire::kModeNortification;
  if (needsBundle && (!bundle || bundle->empty())) {
    Refuse(res, 400, "Bundle is required");
    return;
  }
  const std::string* os = field(wire::kOs);
  if (*mode == wire::kModeNortification && (!os || os->empty())) {
    Refuse(res, 400, "OS is required");
    return;
  }
  if (*mode != wire::kModeCommonInfo && !needsBundle) {
    Refuse(res, 400, "unknown Mode");
    return;
  }
  if ((bundle && bundle->size() > 256) || (os && os->size() > 32)) {
    log_->Event("house", req.client, "refused an overlong Bundle or OS");
    Refuse(res, 400, "Bundle or OS too long");
    return;
  }
  res.status = 200;
  res.contentType = "application/json; charset=utf-8";
  try {
    if (from) {
      if (*mode == wire::kModeCommonInfo) res.body = CommonInfoAnswer(*from);
      if (*mode == wire::kModeProperty) res.body = PropertyAnswer(*from, *bundle);
      if (*mode == wire::kModeNortification) res.body = NotificationAnswer(*from, *os, *bundle);
    } else if (config_.cache) {
      if (*mode == wire::kModeCommonInfo) res.body = cache_->CommonInfo();
      if (*mode == wire::kModeProperty) res.body = cache_->Property(*bundle);
      if (*mode == wire::kModeNortification) res.body = cache_->Notification(*os, *bundle);
    } else {
      const Published p = *mode == wire::kModeCommonInfo ? store_->Load() : store_->Load(bundle);
      if (*mode == wire::kModeCommonInfo) res.body = CommonInfoAnswer(p);
      if (*mode == wire::kModeProperty) res.body = PropertyAnswer(p, *bundle);
      if (*mode == wire::kModeNortification) res.body = NotificationAnswer(p, *os, *bundle);
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "mojimekuri-house: store unavailable: %s\n", OneLine(e.what()).c_str());
    Refuse(res, 503, "service unavailable");
  }
}

}  // namespace house
