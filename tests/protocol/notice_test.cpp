// The notice a device ends its start-up with, from the three data answers it got.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "protocol/Notice.hpp"

namespace {

using protocol::Notice;

std::string App(const std::string& maintenance, const std::string& platformKeys) {
  return R"({"Bundle":"b","Maintenance":")" + maintenance + R"(","ReviewVer":"0.0.0")" + platformKeys + "}";
}
std::string Android(const std::string& version) { return R"(,"AndroidID":"jp.a","AndroidVer":")" + version + "\""; }
std::string All(const std::string& maintenance) { return R"({"Bundle":"All","Maintenance":")" + maintenance + "\"}"; }

TEST(NoticeDecision, FromTheAnswers) {
  using O = std::optional<std::string>;
  struct Case {
    std::string name;
    O common, property, notification;
    Notice notice;
    std::string version = "1.0.0";
    bool japanese = true;
    bool offline = true;
    O newsText = {};
    std::string link = {};
  };
  const O fine = "[" + All("False") + "," + App("False", Android("1.0.0")) + "]";
  const O twoNews =
      R"([{"DiscriptJP":"いち","DiscriptEN":"one","LinkURL":"https://a.example/1"},{"DiscriptJP":"に","DiscriptEN":"two"}])";
  const std::vector<Case> cases = {
      {"nothing due", "[]", fine, "null", Notice::None},
      {"newer version", "[]", "[" + All("False") + "," + App("False", Android("1.0.10")) + "]", "null", Notice::Update},
      {"older and shorter versions", "[]", "[" + App("False", Android("0.9")) + "]", "null", Notice::None},
      {"the device's own version unreadable", "[]", "[" + App("False", Android("2.0")) + "]", "null", Notice::None, "x.0"},
      {"update before maintenance", "[]", "[" + All("True") + "," + App("False", Android("2.0")) + "]", twoNews,
       Notice::Update},
      {"the service-wide record lowers the app's maintenance", "[]", "[" + App("True", Android("1.0.0")) + "," + All("False") + "]",
       "null", Notice::None},
      {"the app's record cannot lower the service's", "[]", "[" + All("TRUE") + "," + App("False", Android("1.0.0")) + "]",
       "null", Notice::Maintenance},
      // The app's maintenance holds for every platform, also one with no version of its own.
      {"app maintenance with a version for iPhone only", "[]",
       "[" + All("False") + "," + App("True", R"(,"iPhoneID":"id1","iPhoneVer":"9.0.0")") + "]", "null", Notice::Maintenance},
      {"a failed request alone holds nothing up", "[]", std::nullopt, "null", Notice::None},
      {"without the offline permission it does", "[]", std::nullopt, "null", Notice::Network, "1.0.0", true, false},
      {"a failure comes before the news", std::nullopt, fine, twoNews, Notice::Network},
      {"a refused property answer", "[]", "Error: no such app", twoNews, Notice::Network},
      {"an empty common-information answer is refused", "", fine, "null", Notice::Network, "1.0.0", true, false},
      {"a property answer that is no list is refused", "[]", "<html></html>", "null", Notice::Network, "1.0.0", true, false},
      {"a refused notification answer", "[]", fine, "[Error]", Notice::Network, "1.0.0", true, false},
      {"news: the last text and the last link", "[]", fine, twoNews, Notice::News, "1.0.0", true, true, "に",
       "https://a.example/1"},
      {"news in English", "[]", fine, twoNews, Notice::News, "1.0.0", false, true, "two", "https://a.example/1"},
      {"an empty news list is news without a text", "[]", fine, "[]", Notice::News},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const protocol::Decision d = protocol::DecideStartUp({c.common, c.property, c.notification},
                                                         {"Android", c.version, c.japanese}, c.offline);
    EXPECT_EQ(protocol::NoticeName(d.notice), protocol::NoticeName(c.notice));
    if (c.notice != Notice::News) continue;
    EXPECT_EQ(d.state.newsText, c.newsText);
    EXPECT_EQ(d.state.newsLink, !c.link.empty());
    EXPECT_EQ(d.state.link, c.link);
  }
}

TEST(NoticeDecision, TheVersionAndIdentifierOfTheDevicesPlatform) {
  const std::string property = "[" + App("False", Android("1.0.0") + R"(,"iPhoneID":"id1","iPhoneVer":"1.1")") + "]";
  for (const char* os : {"Android", "iPhone"}) {
    SCOPED_TRACE(os);
    const protocol::Decision d = protocol::DecideStartUp({"[]", property, "null"}, {os, "1.0.0", true});
    const bool iPhone = std::string(os) == "iPhone";
    EXPECT_EQ(d.notice, iPhone ? Notice::Update : Notice::None);
    EXPECT_EQ(d.state.appId, iPhone ? "id1" : "jp.a");
    EXPECT_EQ(d.state.version, iPhone ? "1.1" : "1.0.0");
  }
}

}  // namespace
