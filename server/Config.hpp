#pragma once
// The service's settings: a file of "key = value" lines and --set key=value on the command line.
#include <string>
#include <vector>

#include "server/Http.hpp"

namespace house {

struct Config {
  std::string listen = "127.0.0.1:8080";       // the start-up paths (and the web build)
  std::string adminListen = "127.0.0.1:8081";  // the admin page
  std::string dataDir;                         // default: $XDG_DATA_HOME/mojimekuri-house
  std::string store;                           // default: sqlite:<dataDir>/house.sqlite
  int storePool = 16;
  std::string countryTable;                    // CIDR file; none: no address has a country
  std::vector<std::string> trustedProxies;     // blocks whose X-Forwarded-For is believed
  std::string tlsCert, tlsKey;
  bool allowPlainHttp = false;                 // plain HTTP on an address that is not loopback
  std::string webRoot;                         // the game's web build, served as static files
  int webMaxAge = 3600;
  std::string webUrl;                          // the web build's origin as the admin's browser reaches it
  std::vector<std::string> corsOrigins;        // origins of the web build on the start-up paths
  bool cache = true;
  int cachePollMs = 1000;                      // fallback when change notifications are missing
  int threads = 0;                             // 0: one per core
  HttpLimits limits;
  std::size_t adminBodyBytes = 64 * 1024;
  std::size_t fieldBytes = 4096;
  double ratePerSecond = 200;                  // per address; 0: no limit
  double rateBurst = 400;
  double loginPerMinute = 10;                  // failed logins per address
  int loginUserFailures = 5;                   // failed logins per user name before its delay grows
  int loginHashThreads = 1;                    // password checks at a time (64 MiB each)
  int loginQueue = 16;                         // password checks waiting; past it: 503
  int adminThreads = 2;                        // the admin page's own I/O threads
  std::string accessLog = "-";
  int sessionHours = 12;
  // A first admin user for deployments that cannot run the admin command: made at start when the
  // store has no user yet. The hash comes from `mojimekuri-house admin hash-password`.
  std::string initialUser, initialPasswordHash;
  bool operator==(const Config&) const = default;
};

// Both return false with a readable `error`.
bool ApplySetting(Config& c, const std::string& key, const std::string& value, std::string& error);
bool LoadConfigFile(Config& c, const std::string& path, std::string& error);
// Fills the defaults that depend on the environment.
void FinishConfig(Config& c);
// "HOST:PORT" or "[V6]:PORT".
bool SplitHostPort(const std::string& s, std::string& host, int& port);

}  // namespace house
