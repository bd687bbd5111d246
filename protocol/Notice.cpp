#include "protocol/Notice.hpp"

#include "protocol/Version.hpp"
#include "protocol/Wire.hpp"

namespace protocol {

namespace {

void Error(ChainState& s, std::string text) { s.log.push_back({true, std::move(text)}); }

void Refused(ChainState& s, std::string_view body) {
  Error(s, "Failed: " + Clip(body, kLogBodyBytes));
  s.nonNetwork = true;
}

// The body of a common-information or property answer, or none after the failure or refusal.
std::optional<std::string_view> DataBody(ChainState& s, const Reply& reply) {
  if (!reply) {
    s.nonNetwork = true;
    return std::nullopt;
  }
  if (reply->empty() || IsRefusal(*reply)) {
    Refused(s, *reply);
    return std::nullopt;
  }
  return reply;
}

void Problems(ChainState& s, const std::vector<std::string>& problems) {
  for (const std::string& p : problems) Error(s, p);
}

}  // namespace

std::string_view NoticeName(Notice notice) {
  switch (notice) {
    case Notice::None: return "none";
    case Notice::Network: return "network";
    case Notice::Update: return "update";
    case Notice::Maintenance: return "maintenance";
    case Notice::News: return "news";
  }
  return "none";
}

std::optional<CommonInfoAnswer> TakeCommonInfo(ChainState& s, const Reply& reply) {
  const auto body = DataBody(s, reply);
  if (!body) return std::nullopt;
  auto info = ReadCommonInfo(*body);
  if (!info) {
    Refused(s, *body);
    return std::nullopt;
  }
  Problems(s, info->problems);
  return info;
}

void TakeProperty(ChainState& s, const Reply& reply, const DeviceFacts& device) {
  if (const auto body = DataBody(s, reply)) {
    if (const auto answer = ReadProperty(*body, device.os)) {
      // Each field stands alone: one that cannot be read leaves its value as it was. The app's
      // maintenance belongs to the app, whatever platforms have a version published: the request
      // names no platform, so every device of the app gets the same record.
      Problems(s, answer->problems);
      for (const PropertyRecord& r : answer->records) {
        if (r.serviceWide) {
          if (r.maintenance) s.maintenance = *r.maintenance;  // may also lower it
          continue;
        }
        if (r.id) s.appId = *r.id;
        if (r.version) s.version = *r.version;
        if (r.reviewVersion) s.reviewVer = *r.reviewVersion;
        if (!s.maintenance && r.maintenance) s.maintenance = *r.maintenance;
      }
    } else {
      Refused(s, *body);
    }
  }
  // After a failure the version is still the app's own, so nothing is compared.
  std::string problem;
  if (PublishedIsNewer(device.appVersion, s.version, &problem)) s.update = true;
  if (!problem.empty()) Error(s, problem);
}

void TakeNotification(ChainState& s, const Reply& reply, const DeviceFacts& device) {
  if (!reply) {
    s.nonNetwork = true;
    return;
  }
  const std::string_view body = *reply;
  if (IsRefusal(body)) {
    Refused(s, body);
    return;
  }
  if (body == wire::kNoNews) {
    s.log.push_back({false, "Notification is " + std::string(body)});
    return;
  }
  const auto news = ReadNews(body);
  if (!news) {
    Refused(s, body);
    return;
  }
  Problems(s, news->problems);
  // Also an empty list: the box keeps the text it had. The last description stands, and the link
  // of the last record that has one.
  s.news = true;
  for (const NewsRecord& r : news->records) {
    const std::optional<std::string>& text = device.japanese ? r.jp : r.en;
    if (text) s.newsText = Clip(*text, kNewsTextBytes);
    if (r.link) {
      s.newsLink = true;
      s.link = *r.link;
    }
  }
}

Notice NoticeOnTop(bool nonNetwork, bool update, bool maintenance, bool news) {
  if (nonNetwork) return Notice::Network;
  if (update) return Notice::Update;
  if (maintenance) return Notice::Maintenance;
  if (news) return Notice::News;
  return Notice::None;
}

Notice Decide(const ChainState& s, bool offlinePermission) {
  const bool due = (s.nonNetwork && !offlinePermission) || s.update || s.maintenance || s.news;
  return due ? NoticeOnTop(s.nonNetwork, s.update, s.maintenance, s.news) : Notice::None;
}

Decision DecideStartUp(const Replies& replies, const DeviceFacts& device, bool offlinePermission) {
  Decision d;
  d.state.version = device.appVersion;
  TakeCommonInfo(d.state, replies.commonInfo);
  TakeProperty(d.state, replies.property, device);
  TakeNotification(d.state, replies.notification, device);
  d.notice = Decide(d.state, offlinePermission);
  return d;
}

}  // namespace protocol
