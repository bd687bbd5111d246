/*
 * Builds the three texts that devices receive from the published state, checks each change before
 * it may become part of that state, and keeps the finished texts in memory. The answer functions
 * depend on nothing but their arguments, so the cache and the admin preview get the same text from
 * them. AnswerCache renders all answers at once into a snapshot and swaps it in whole, so a reader
 * sees one state and never a mixture. A watcher thread replaces the snapshot when the store's
 * revision changes, by listening for announcements or, where there are none, by asking at
 * intervals. When the store fails, the last snapshot goes on being served.
 */
#include "server/Answers.hpp"

#include <arpa/inet.h>
#include <nlohmann/json.hpp>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <set>
#include <stdexcept>

#include "server/Util.hpp"

namespace house {

namespace wire = protocol::wire;
using ojson = nlohmann::ordered_json;

namespace {

std::string Dump(const ojson& j) { return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace); }

const char* BoolText(bool b) { return b ? wire::kTrue : wire::kFalse; }

// An item without an app key is meant for every app.
bool ForBundle(const std::string& itemBundle, const std::string& bundle) {
  return itemBundle.empty() || itemBundle == bundle;
}

}  // namespace

std::string CommonInfoAnswer(const Published& p) {
  ojson list = ojson::array();
  for (const CommonItem& c : p.common) list.push_back({{wire::kKind, c.kind}, {wire::kData, c.data}});
  return Dump(list);
}

// Puts the service-wide record first and the asked app's record after it, if it has one. An
// unknown or empty key therefore still learns of maintenance for the whole service.
std::string PropertyAnswer(const Published& p, const std::string& bundle) {
  ojson list = ojson::array();
  list.push_back({{wire::kBundle, wire::kServiceWide}, {wire::kMaintenance, BoolText(p.maintenance)}});
  for (const AppRecord& a : p.apps) {
    if (a.bundle != bundle) continue;
    ojson rec = {{wire::kBundle, a.bundle}, {wire::kMaintenance, BoolText(a.maintenance)}, {wire::kReviewVer, a.reviewVer}};
    bool any = false;
    for (const VersionRecord& v : p.versions) {
      if (v.bundle != bundle) continue;
      // Makes the field names from the platform, so one record carries an identifier and a version
      // for each platform that has been published.
      rec[v.os + wire::kIdSuffix] = v.storeId;
      rec[v.os + wire::kVerSuffix] = v.version;
      any = true;
    }
    // An app with no version published for any platform gets no record of its own, so neither
    // does its maintenance reach a device; once one platform has a version, every device of the
    // app reads the record (the request names no platform), its maintenance included.
    if (any) list.push_back(std::move(rec));
  }
  return Dump(list);
}

// Keeps an item when both its app key and its platform are empty or match. Without any item the
// answer is the fixed text kNoNews, not an empty list.
std::string NotificationAnswer(const Published& p, const std::string& os, const std::string& bundle) {
  ojson list = ojson::array();
  for (const NewsItem& n : p.news) {
    if (!ForBundle(n.bundle, bundle) || !(n.os.empty() || n.os == os)) continue;
    ojson rec = {{wire::kDiscriptJP, n.jp}, {wire::kDiscriptEN, n.en}};
    if (!n.link.empty()) rec[wire::kLinkURL] = n.link;
    list.push_back(std::move(rec));
  }
  return list.empty() ? std::string(wire::kNoNews) : Dump(list);
}

namespace {

// Accepts 1 to `max` visible ASCII characters. The loop variable is unsigned so that bytes from
// 0x80 up count as large and are refused; as signed values they would be negative.
bool Plain(const std::string& s, std::size_t max) {
  if (s.empty() || s.size() > max) return false;
  for (const unsigned char c : s) {
    if (c <= 0x20 || c >= 0x7f) return false;
  }
  return true;
}

bool BundleName(const std::string& s) {
  // The service-wide record uses kServiceWide in the place of an app key, so an app of that name
  // could not be told from it.
  if (s.empty() || s.size() > 128 || s == wire::kServiceWide) return false;
  for (const char c : s) {
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_' || c == '-')) return false;
  }
  return true;
}

// Counts the digits since the last dot: "1.0.2" passes, while ".5", "1..2" and "1." fail because a
// part is empty. Nine digits at most keep each part within a 32-bit integer.
bool VersionText(const std::string& s) {
  if (s.empty() || s.size() > 64) return false;
  std::size_t digits = 0;
  for (const char c : s) {
    if (c == '.') {
      if (digits == 0) return false;
      digits = 0;
    } else if (c >= '0' && c <= '9') {
      if (++digits > 9) return false;
    } else {
      return false;
    }
  }
  return digits > 0;
}

// An absolute http or https address that parses: a host (a name, an IPv4 address or a bracketed
// IPv6 one), an optional port, and a path, query and fragment of the characters an address may
// hold, each % followed by two hex digits. Nothing that could close a quote or a tag gets in.
bool Link(const std::string& s) {
  if (s.empty()) return true;
  if (!Plain(s, 2000)) return false;
  std::string_view rest(s);
  if (rest.rfind("https://", 0) == 0) {
    rest.remove_prefix(8);
  } else if (rest.rfind("http://", 0) == 0) {
    rest.remove_prefix(7);
  } else {
    return false;
  }
  auto unreserved = [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.' || c == '_' || c == '~';
  };
  auto subDelim = [](char c) { return std::string_view("!$&'()*+,;=").find(c) != std::string_view::npos; };
  // Wants two hex digits after each '%': "%2F" passes, and "%2" at the end fails the length test
  // before anything behind the text is read.
  auto escapes = [](std::string_view t) {
    for (std::size_t i = 0; i < t.size(); ++i) {
      if (t[i] != '%') continue;
      if (i + 2 >= t.size() || !std::isxdigit(static_cast<unsigned char>(t[i + 1])) ||
          !std::isxdigit(static_cast<unsigned char>(t[i + 2]))) {
        return false;
      }
    }
    return true;
  };
  const std::size_t end = rest.find_first_of("/?#");
  std::string_view authority = rest.substr(0, end);
  const std::string_view tail = end == std::string_view::npos ? std::string_view() : rest.substr(end);
  // Takes off a user part before the host is looked at; otherwise its ':' would be read as the
  // start of a port.
  if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
    const std::string_view info = authority.substr(0, at);
    for (const char c : info) {
      if (!unreserved(c) && !subDelim(c) && c != ':' && c != '%') return false;
    }
    if (!escapes(info)) return false;
    authority.remove_prefix(at + 1);
  }
  std::string_view host = authority, port;
  // Inside brackets the colons belong to the IPv6 address, so the port is searched for only behind
  // ']'. "[::1]:80" gives the host ::1 and the port 80, and "[::1]:" is refused for its empty
  // port.
  if (!authority.empty() && authority.front() == '[') {
    const auto close = authority.find(']');
    if (close == std::string_view::npos) return false;
    host = authority.substr(1, close - 1);
    in6_addr a6{};
    if (inet_pton(AF_INET6, std::string(host).c_str(), &a6) != 1) return false;
    const std::string_view after = authority.substr(close + 1);
    if (!after.empty() && after.front() != ':') return false;
    port = after.empty() ? after : after.substr(1);
    if (!after.empty() && port.empty()) return false;
  } else {
    // Splits at the first colon. A second one lands in the port, where the digit test refuses it.
    if (const auto colon = authority.find(':'); colon != std::string_view::npos) {
      host = authority.substr(0, colon);
      port = authority.substr(colon + 1);
      if (port.empty()) return false;
    }
    if (host.empty()) return false;
    for (const char c : host) {
      if (!unreserved(c) && !subDelim(c) && c != '%') return false;
    }
    if (!escapes(host)) return false;
  }
  if (!port.empty()) {
    // Five digits at most keep stoi from overflowing, so 99999 gets as far as the range test and
    // fails there.
    if (port.size() > 5) return false;
    for (const char c : port) {
      if (c < '0' || c > '9') return false;
    }
    if (std::stoi(std::string(port)) > 65535) return false;
  }
  for (const char c : tail) {
    if (!unreserved(c) && !subDelim(c) && std::string_view(":@/?#%").find(c) == std::string_view::npos) return false;
  }
  // One fragment at most: a second '#' is not part of any address.
  if (const auto hash = tail.find('#'); hash != std::string_view::npos && tail.find('#', hash + 1) != std::string_view::npos) {
    return false;
  }
  return escapes(tail);
}

bool Os(const std::string& s) { return s == wire::kAndroid || s == wire::kIPhone; }

bool Decimal(const std::string& s) {
  if (s.empty() || s.size() > 6) return false;
  for (const char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

}  // namespace

// Returns an empty string for a change that may go on, or else a sentence for the admin. It looks
// only at the change itself and not at the store, so a removal that passes may still name
// something that does not exist.
std::string Validate(const Change& c) {
  // A device takes any answer that contains this word for a refusal, so nothing published may.
  for (const std::string* s : {&c.bundle, &c.storeId, &c.version, &c.reviewVer, &c.jp, &c.en, &c.link, &c.commonData}) {
    if (s->find(wire::kRefusal) != std::string::npos) {
      return "The text \"Error\" cannot be published: every device would read the answer as a refusal.";
    }
  }
  switch (c.kind) {
    case Change::Kind::ServiceMaintenance:
      return {};
    case Change::Kind::PutApp:
      if (!BundleName(c.bundle)) return "The app key must be 1 to 128 letters, digits, '.', '_' or '-', and not \"All\".";
      if (!VersionText(c.reviewVer)) return "The review version must be numbers joined by dots, such as 1.0.2.";
      return {};
    case Change::Kind::PutVersion:
      if (!BundleName(c.bundle)) return "The app key must be 1 to 128 letters, digits, '.', '_' or '-', and not \"All\".";
      if (!Os(c.os)) return "The platform must be Android or iPhone.";
      if (!Plain(c.storeId, 200)) return "The store identifier must be 1 to 200 visible characters without spaces.";
      if (!VersionText(c.version)) return "The version must be numbers joined by dots, such as 1.2.10.";
      return {};
    case Change::Kind::RemoveVersion:
      if (!BundleName(c.bundle) || !Os(c.os)) return "No such app or platform.";
      return {};
    case Change::Kind::RemoveApp:
      if (!BundleName(c.bundle)) return "No such app.";
      return {};
    case Change::Kind::AddNews:
      if (!c.bundle.empty() && !BundleName(c.bundle)) return "The app key must be empty (every app) or an app key.";
      if (!c.os.empty() && !Os(c.os)) return "The platform must be empty (every platform), Android or iPhone.";
      if (c.jp.empty() || c.en.empty()) return "The news needs both a Japanese and an English text.";
      // Counts bytes, not characters: most Japanese characters take three in UTF-8, so about 666
      // of them fit.
      if (c.jp.size() > 2000 || c.en.size() > 2000) return "A news text may hold at most 2000 bytes.";
      if (!CleanText(c.jp) || !CleanText(c.en)) return "The news texts must be UTF-8 without control characters.";
      if (!Link(c.link)) return "The link must be empty or a whole http:// or https:// address (a host, then a path).";
      return {};
    case Change::Kind::RemoveNews:
    case Change::Kind::RemoveCommon:
      if (c.id <= 0) return "No such entry.";
      return {};
    case Change::Kind::AddCommon:
      if (c.commonKind == wire::kIPadModel) {
        if (!Plain(c.commonData, 64)) return "A tablet model is 1 to 64 visible characters, such as iPad8.";
        return {};
      }
      if (c.commonKind == wire::kIPhoneSize) {
        const auto comma = c.commonData.find(',');
        // Splits at the first comma. In "1125,2436,1" the second part is "2436,1", which Decimal
        // refuses.
        if (comma == std::string::npos || !Decimal(c.commonData.substr(0, comma)) ||
            !Decimal(c.commonData.substr(comma + 1))) {
          return "A phone size is width and height in pixels joined by a comma, such as 1125,2436.";
        }
        return {};
      }
      return "The kind must be iPadModel or iPhoneSize.";
  }
  return "Unknown change.";
}

// Loads before the watcher starts, so there is a snapshot from the first request on and Watch can
// compare revisions. A store that cannot be read makes the constructor throw. The interval is at
// least 1 ms, which keeps the watcher from spinning.
AnswerCache::AnswerCache(Store& store, int pollMs) : store_(store), pollMs_(pollMs < 1 ? 1 : pollMs) {
  Reload();
  wakeFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wakeFd_ < 0) throw std::runtime_error("cannot make an eventfd for the cache's watcher");
  watcher_ = std::thread([this] { Watch(); });
}

// Wakes the watcher, waits for it and only then closes the descriptor, which the thread polls to
// the end. Nobody reads the eventfd, so it stays ready and every later poll sees the stop as well.
AnswerCache::~AnswerCache() {
  const std::uint64_t one = 1;
  if (write(wakeFd_, &one, sizeof one) != sizeof one) std::perror("mojimekuri-house: cannot stop the cache's watcher");
  if (watcher_.joinable()) watcher_.join();
  close(wakeFd_);
}

// Holds the lock only while copying the pointer. The caller's snapshot stays alive and unchanged
// even if Reload replaces it meanwhile.
std::shared_ptr<const AnswerCache::Snapshot> AnswerCache::Get() const {
  std::lock_guard lock(mutex_);
  return snapshot_;
}

void AnswerCache::Reload() {
  // Lets one reload run at a time, from loading to swapping; otherwise a slow one could put an
  // older state over a newer one. Readers wait only for mutex_, taken at the end for the swap.
  std::lock_guard reload(reloadMutex_);
  auto s = std::make_shared<Snapshot>();
  s->state = store_.Load();
  s->commonInfo = CommonInfoAnswer(s->state);
  s->propertyUnknown = PropertyAnswer(s->state, "");
  std::set<std::string> bundles;
  for (const AppRecord& a : s->state.apps) bundles.insert(a.bundle);
  // Apps named only by a news item are included, so their notifications are ready too.
  for (const NewsItem& n : s->state.news) {
    if (!n.bundle.empty()) bundles.insert(n.bundle);
  }
  for (const std::string& b : bundles) {
    s->property[b] = PropertyAnswer(s->state, b);
    for (const char* os : {wire::kAndroid, wire::kIPhone}) s->notification[std::string(os) + "\n" + b] = NotificationAnswer(s->state, os, b);
  }
  std::lock_guard lock(mutex_);
  snapshot_ = std::move(s);
}

std::string AnswerCache::Property(const std::string& bundle) const {
  const auto s = Get();
  const auto it = s->property.find(bundle);
  return it != s->property.end() ? it->second : s->propertyUnknown;
}

// Keys join platform and app key with a newline, which no accepted app key contains. For an app
// not in the snapshot the answer is worked out on the spot, as items for every app still apply to
// it.
std::string AnswerCache::Notification(const std::string& os, const std::string& bundle) const {
  const auto s = Get();
  const auto it = s->notification.find(os + "\n" + bundle);
  return it != s->notification.end() ? it->second : NotificationAnswer(s->state, os, bundle);
}

std::string AnswerCache::CommonInfo() const { return Get()->commonInfo; }

std::int64_t AnswerCache::Revision() const { return Get()->state.revision; }

void AnswerCache::CatchUp() {
  try {
    // Compares with != so that a store put back to an older revision is loaded as well.
    if (store_.Revision() != Revision()) Reload();
  } catch (const std::exception& e) {
    // The last good answers stay; the store is asked again at the next turn.
    std::fprintf(stderr, "mojimekuri-house: cannot refresh the published state: %s\n", e.what());
  }
}

// Runs until the destructor wakes it, in one of two ways: with an open feed it waits for
// announcements, without one it asks the store every pollMs_. A null feed means the store cannot
// announce, and asking then goes on for good; an exception only means trying again later.
void AnswerCache::Watch() {
  using Clock = std::chrono::steady_clock;
  std::unique_ptr<ChangeFeed> feed;
  bool canAnnounce = true;  // until the store says it cannot
  bool lost = false;        // the feed was open once and is gone: say so once, and when it is back
  int pauseMs = 0;          // before the next attempt to open the feed; grows while it fails
  auto nextAttempt = Clock::now();
  auto stopRequested = [this](int ms) {
    pollfd wake{wakeFd_, POLLIN, 0};
    return poll(&wake, 1, ms) > 0;
  };
  for (;;) {
    if (!feed && canAnnounce && Clock::now() >= nextAttempt) {
      try {
        feed = store_.Watch();
        canAnnounce = feed != nullptr;
        if (feed) {
          if (lost) std::fprintf(stderr, "mojimekuri-house: change notifications are back\n");
          lost = false;
          pauseMs = 0;
          CatchUp();  // whatever was announced while nobody listened
        }
      } catch (const std::exception& e) {
        // Reports the first failure of a row only. The pause doubles from 100 ms through 200 and
        // 400 up to 6400, then stays at 10000.
        if (pauseMs == 0) {
          std::fprintf(stderr, "mojimekuri-house: %s; asking the store every %d ms meanwhile\n", e.what(), pollMs_);
        }
        lost = true;
        pauseMs = std::min(pauseMs == 0 ? 100 : pauseMs * 2, 10000);
        nextAttempt = Clock::now() + std::chrono::milliseconds(pauseMs);
      }
    }
    if (feed) {
      std::int64_t announced = 0;
      try {
        announced = feed->Wait(pollMs_, wakeFd_);
      } catch (const std::exception& e) {
        std::fprintf(stderr, "mojimekuri-house: %s; listening again\n", e.what());
        feed.reset();
        lost = true;
        // Tries again at once after a broken wait. The catch-up after reopening brings in what was
        // announced in between.
        nextAttempt = Clock::now();
        continue;
      }
      if (stopRequested(0)) return;
      // An announcement of a revision that the snapshot already has costs no query.
      if (announced > Revision()) CatchUp();
      continue;
    }
    int waitMs = pollMs_;
    if (canAnnounce) {
      const auto untilAttempt =
          std::chrono::duration_cast<std::chrono::milliseconds>(nextAttempt - Clock::now()).count();
      // Sleeps until the next attempt but never longer than one interval: with 1000 ms, an attempt
      // due in 100 ms means a wait of 100, and one due in 6400 means 1000, so changes are still
      // noticed in time.
      waitMs = static_cast<int>(std::clamp<long long>(untilAttempt, 0, pollMs_));
    }
    if (stopRequested(waitMs)) return;
    CatchUp();
  }
}

}  // namespace house
