/*
 * Turns setting text into a checked Config. ApplySetting is the one place where a key is matched
 * and its value parsed; LoadConfigFile feeds it the lines of a file and puts the path and line
 * number before its errors. Settings are applied one at a time, straight to the given Config, so a
 * later one replaces an earlier one of the same key, and a failure leaves the earlier ones
 * applied. FinishConfig belongs after all of them, because it fills only what is still empty.
 */
#include "server/Config.hpp"

#include <arpa/inet.h>

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>

#include "engine/core/Text.hpp"

namespace house {

namespace {

std::string Trim(const std::string& s) { return std::string(eng::Trim(s, " \t\r\n")); }

// Splits at commas, trims each item and drops blank ones: "a, ,b" gives "a" and "b". The comma
// added to the input flushes the last item without a second copy of that step after the loop.
std::vector<std::string> List(const std::string& v) {
  std::vector<std::string> out;
  std::string cur;
  for (const char c : v + ",") {
    if (c == ',') {
      if (!Trim(cur).empty()) out.push_back(Trim(cur));
      cur.clear();
    } else {
      cur += c;
    }
  }
  return out;
}

// The whole text must be the number: stoll stops at the first foreign character, so "10x" leaves
// used at 2 of 3 and is refused. Empty text and overflow make stoll throw, which also counts as a
// refusal.
bool Number(const std::string& v, long long lo, long long hi, long long& out) {
  try {
    std::size_t used = 0;
    out = std::stoll(v, &used);
    return used == v.size() && out >= lo && out <= hi;
  } catch (const std::exception&) {
    return false;
  }
}

// As Number, for fractions: "2.5" passes, "2.5s" does not. Negative values fail the comparison,
// and so does NaN, which compares false with everything.
bool Real(const std::string& v, double& out) {
  try {
    std::size_t used = 0;
    out = std::stod(v, &used);
    return used == v.size() && out >= 0;
  } catch (const std::exception&) {
    return false;
  }
}

// The words are case-sensitive, and `out` is not touched when none of them matches.
bool Flag(const std::string& v, bool& out) {
  if (v == "true" || v == "on" || v == "yes" || v == "1") {
    out = true;
    return true;
  }
  if (v == "false" || v == "off" || v == "no" || v == "0") {
    out = false;
    return true;
  }
  return false;
}

}  // namespace

// The last colon is the divider, so the colons inside an IPv6 address do no harm: "[::1]:8080"
// gives "::1" and 8080. An empty host is refused, and so is "[]:80" once its brackets are gone.
// Port 0 is accepted; `port` is written only on success.
bool SplitHostPort(const std::string& s, std::string& host, int& port) {
  const auto colon = s.rfind(':');
  if (colon == std::string::npos) return false;
  host = s.substr(0, colon);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  long long p = 0;
  if (!Number(s.substr(colon + 1), 0, 65535, p) || host.empty()) return false;
  port = static_cast<int>(p);
  return true;
}

// Returns true once the value is stored; otherwise false with `error` set. The plain text settings
// use the comma operator: assign, then yield true.
bool ApplySetting(Config& c, const std::string& key, const std::string& rawValue, std::string& error) {
  const std::string v = Trim(rawValue);
  long long n = 0;
  double d = 0;
  // Returns false in every case, so that it can end a branch directly or stand after || behind a
  // parser.
  auto bad = [&](const char* what) {
    error = "setting " + key + ": " + what;
    return false;
  };
  // Parses into the scratch `n` and converts to the field's own type only after the range check,
  // so a refused value leaves the field as it was. Each range must therefore fit its field's type.
  auto integer = [&](long long lo, long long hi, auto& field) {
    if (!Number(v, lo, hi, n)) return bad("expected a whole number in range");
    field = static_cast<std::remove_reference_t<decltype(field)>>(n);
    return true;
  };
  if (key == "listen" || key == "admin_listen") {
    std::string h;
    int p = 0;
    if (!SplitHostPort(v, h, p)) return bad("expected HOST:PORT");
    // Names are not looked up: "localhost" is loopback by definition, any other name is refused.
    std::string lower = h;
    for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    const bool local = lower == "localhost";
    in6_addr bytes{};
    if (!local && inet_pton(AF_INET, h.c_str(), &bytes) != 1 && inet_pton(AF_INET6, h.c_str(), &bytes) != 1) {
      return bad("expected an IP address or localhost, then :PORT");
    }
    (key == "listen" ? c.listen : c.adminListen) = local ? "127.0.0.1:" + std::to_string(p) : v;
    return true;
  }
  if (key == "data_dir") return c.dataDir = v, true;
  if (key == "store") return c.store = v, true;
  if (key == "store_pool") return integer(1, 256, c.storePool);
  if (key == "country_table") return c.countryTable = v, true;
  if (key == "trusted_proxies") return c.trustedProxies = List(v), true;
  if (key == "tls_cert") return c.tlsCert = v, true;
  if (key == "tls_key") return c.tlsKey = v, true;
  if (key == "allow_plain_http") return Flag(v, c.allowPlainHttp) || bad("expected true or false");
  if (key == "web_root") return c.webRoot = v, true;
  if (key == "web_max_age") return integer(0, 31536000, c.webMaxAge);
  if (key == "web_url") {
    // An origin only: the game in the admin page's frame asks its house paths there.
    std::string o = v;
    while (!o.empty() && o.back() == '/') o.pop_back();
    const auto scheme = o.find("://");
    const std::string s = scheme == std::string::npos ? std::string() : o.substr(0, scheme);
    const std::string rest = scheme == std::string::npos ? std::string() : o.substr(scheme + 3);
    if ((s != "http" && s != "https") || rest.empty() ||
        rest.find_first_of("/?#@ \t") != std::string::npos) {
      return bad("expected http://HOST[:PORT] or https://HOST[:PORT], with no path");
    }
    return c.webUrl = o, true;
  }
  if (key == "cors_origins") return c.corsOrigins = List(v), true;
  if (key == "cache") return Flag(v, c.cache) || bad("expected on or off");
  if (key == "cache_poll_ms") {
    // The fallback when change notifications are missing or lost: 0 would leave the cache stale.
    if (Number(v, 0, 0, n)) return bad("must be at least 1 (cache = off reads the store on every request)");
    // Exactly 0 has been answered above with a message of its own; other values out of range, such
    // as -5, get the general one here.
    return integer(1, 3600000, c.cachePollMs);
  }
  if (key == "threads") return integer(0, 512, c.threads);
  // The size limits are in bytes: 1 << 20 is 1048576 and 1 << 24 is 16777216.
  if (key == "max_header_bytes") return integer(1024, 1 << 20, c.limits.headerBytes);
  if (key == "max_body_bytes") return integer(0, 1 << 24, c.limits.bodyBytes);
  if (key == "max_admin_body_bytes") return integer(1024, 1 << 24, c.adminBodyBytes);
  if (key == "max_field_bytes") return integer(16, 1 << 20, c.fieldBytes);
  if (key == "header_timeout") return integer(1, 3600, c.limits.headerSeconds);
  if (key == "body_timeout") return integer(1, 3600, c.limits.bodySeconds);
  if (key == "idle_timeout") return integer(1, 3600, c.limits.idleSeconds);
  if (key == "write_timeout") return integer(1, 3600, c.limits.writeSeconds);
  if (key == "max_connections") return integer(1, 1000000, c.limits.maxConnections);
  if (key == "rate_limit") return Real(v, c.ratePerSecond) || bad("expected requests per second (0: none)");
  if (key == "rate_burst") return Real(v, c.rateBurst) || bad("expected a number");
  if (key == "login_per_minute") return Real(v, d) ? (c.loginPerMinute = d, true) : bad("expected a number");
  if (key == "login_user_failures") return integer(1, 1000, c.loginUserFailures);
  if (key == "login_hash_threads") return integer(1, 64, c.loginHashThreads);
  if (key == "login_queue") return integer(1, 10000, c.loginQueue);
  if (key == "admin_threads") return integer(1, 64, c.adminThreads);
  if (key == "access_log") return c.accessLog = v, true;
  if (key == "session_hours") return integer(1, 24 * 30, c.sessionHours);
  if (key == "initial_admin_user") return c.initialUser = v, true;
  if (key == "initial_admin_password_hash") {
    // Searching backwards from position 0 can match only at the start, so this is a prefix test:
    // text without the hash marker, such as a plain password, is refused.
    if (v.rfind("$argon2", 0) != 0) return bad("expected a hash from `mojimekuri-house admin hash-password`");
    return c.initialPasswordHash = v, true;
  }
  // An unknown key is an error, so a misspelt name stops the load instead of being silently
  // ignored.
  error = "unknown setting " + key;
  return false;
}

bool LoadConfigFile(Config& c, const std::string& path, std::string& error) {
  std::ifstream in(path);
  if (!in) {
    error = "cannot read " + path;
    return false;
  }
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    const std::string t = Trim(line);
    // Comments take a whole line; a '#' after a value is part of that value.
    if (t.empty() || t[0] == '#' || t[0] == ';') continue;
    // The first '=' divides the line, so a value may contain more of them, as an Argon2 hash does
    // in its parameters.
    const auto eq = t.find('=');
    if (eq == std::string::npos) {
      error = path + ":" + std::to_string(number) + ": expected key = value";
      return false;
    }
    if (!ApplySetting(c, Trim(t.substr(0, eq)), t.substr(eq + 1), error)) {
      error = path + ":" + std::to_string(number) + ": " + error;
      return false;
    }
  }
  return true;
}

// The data directory is settled before the store, whose default path is built from it. A variable
// that is set but empty counts as unset, and with neither variable the directory is relative to
// the working directory.
void FinishConfig(Config& c) {
  if (c.dataDir.empty()) {
    if (const char* x = std::getenv("XDG_DATA_HOME"); x && *x) {
      c.dataDir = std::string(x) + "/mojimekuri-house";
    } else if (const char* h = std::getenv("HOME"); h && *h) {
      c.dataDir = std::string(h) + "/.local/share/mojimekuri-house";
    } else {
      c.dataDir = "mojimekuri-house-data";
    }
  }
  if (c.store.empty()) c.store = "sqlite:" + c.dataDir + "/house.sqlite";
}

}  // namespace house
