#pragma once
// Which notice a device shows at the end of its start-up requests, from the answers it got. The
// game's client applies these steps as its requests end; the house web service's preview runs
// them over the answers it would send, so the two cannot disagree.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/Answers.hpp"

namespace protocol {

// The notices the start-up can end with; None: the start-up goes on to the consent step.
enum class Notice { None, Network, Update, Maintenance, News };
// "none", "network", "update", "maintenance", "news".
std::string_view NoticeName(Notice notice);

// What the device is, as the requests and the answers' keys see it.
struct DeviceFacts {
  std::string os;          // the platform name sent as "OS" and prefixed to the property keys
  std::string appVersion;  // the app's own version
  bool japanese = true;    // the system language; picks the news text
};

struct LogLine {
  bool error;
  std::string text;
};

// What the answers of one run of the requests leave on the device. A step only raises a flag,
// except `maintenance`, which the property answer sets either way (the device keeps it over
// runs), and `nonNetwork`, which a new run starts by clearing.
struct ChainState {
  bool nonNetwork = false;   // a request failed or an answer was refused
  bool update = false;       // a newer version is published
  bool maintenance = false;  // the service or the app is under maintenance
  bool news = false;         // the notification answer carried a news list
  bool newsLink = false;     // and a link
  std::string appId;         // the store identifier: the app's own until a property answer gives one
  std::string version;       // the newest published version: the app's own until an answer gives one
  std::string reviewVer;
  std::optional<std::string> newsText;  // the description for the news box, when a record had one
  std::string link;
  std::vector<LogLine> log;  // the lines the device writes, in order
};

// The end of one data request: the body when it completed with a success status, none when it
// failed (the caller logs the request's own error text).
using Reply = std::optional<std::string_view>;

// Answers are small; anything longer is cut in the log and in the news box.
inline constexpr std::size_t kLogBodyBytes = 2000;
inline constexpr std::size_t kNewsTextBytes = 4000;

// Each returns what the answer gives; the device keeps what it needs of it. A common-information
// answer decides nothing but the refusal; its lists are the caller's.
std::optional<CommonInfoAnswer> TakeCommonInfo(ChainState& s, const Reply& reply);
// The property answer, then the version check against the app's own version.
void TakeProperty(ChainState& s, const Reply& reply, const DeviceFacts& device);
void TakeNotification(ChainState& s, const Reply& reply, const DeviceFacts& device);

// The notice on top when these flags are raised: the first of no network, update, maintenance,
// news; None when none is.
Notice NoticeOnTop(bool nonNetwork, bool update, bool maintenance, bool news);
// At the end of the requests: the notice shown, or None to go on. With the offline permission
// on, a failed request alone holds nothing up; with another notice due it still comes first.
Notice Decide(const ChainState& s, bool offlinePermission);

// A whole run of the requests on a device that starts fresh, over the three data answers.
struct Replies {
  std::optional<std::string> commonInfo, property, notification;  // none: the request failed
};
struct Decision {
  Notice notice = Notice::None;
  ChainState state;
};
Decision DecideStartUp(const Replies& replies, const DeviceFacts& device, bool offlinePermission = true);

}  // namespace protocol
