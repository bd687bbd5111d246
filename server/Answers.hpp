#pragma once
// The bodies a device receives, made from the published state: the same functions serve the
// devices, the admin page's preview and the contract tests.
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <thread>

#include "protocol/Wire.hpp"
#include "server/Store.hpp"

namespace house {

// The two paths the devices ask, with the fields, modes and keys the answers below spell: the
// house protocol's (protocol/Wire.hpp).
inline constexpr const char* kCountryPath = protocol::wire::kCountryPath;
inline constexpr const char* kDataPath = protocol::wire::kDataPath;
// The same paths under /preview/TOKEN/ answer from the draft, for the admin page's phone frame.
inline constexpr const char* kPreviewPrefix = "/preview/";

std::string CommonInfoAnswer(const Published& p);
std::string PropertyAnswer(const Published& p, const std::string& bundle);
std::string NotificationAnswer(const Published& p, const std::string& os, const std::string& bundle);

// Checks a change before it is stored; returns the reason it is refused, empty when it is fine.
std::string Validate(const Change& c);

// The published state and its answers in memory. The answers change only when the admin
// publishes; a change made through this process is seen at once. One made by another instance or
// by the admin command is announced by a store that can (PostgreSQL's NOTIFY) and seen as soon as
// the word comes; otherwise, and while the announcing connection is lost (it is opened again with
// a growing pause, and the answers refreshed on its return), the store's revision is asked every
// `pollMs` (at least 1).
class AnswerCache {
 public:
  AnswerCache(Store& store, int pollMs);
  ~AnswerCache();
  AnswerCache(const AnswerCache&) = delete;
  AnswerCache& operator=(const AnswerCache&) = delete;

  struct Snapshot {
    Published state;
    std::string commonInfo;
    std::string propertyUnknown;  // an app with nothing published
    std::map<std::string, std::string> property;             // by bundle
    std::map<std::string, std::string> notification;         // by os + '\n' + bundle
  };

  std::shared_ptr<const Snapshot> Get() const;
  void Reload();  // throws StoreError
  std::string Property(const std::string& bundle) const;
  std::string Notification(const std::string& os, const std::string& bundle) const;
  std::string CommonInfo() const;
  std::int64_t Revision() const;

 private:
  void Watch();
  void CatchUp();
  Store& store_;
  int pollMs_;
  mutable std::mutex mutex_;
  std::shared_ptr<const Snapshot> snapshot_;
  std::mutex reloadMutex_;
  int wakeFd_ = -1;  // an eventfd: written once to stop the watcher
  std::thread watcher_;
};

}  // namespace house
