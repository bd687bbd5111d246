// The house answer readers on their own: each field read as the answer format gives it, a field
// of an unexpected shape failing only what depends on it, and a body that is no JSON list
// refused as a whole.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "protocol/Answers.hpp"
#include "protocol/Version.hpp"

namespace {

using protocol::CommonInfoAnswer;
using protocol::NewsAnswer;
using protocol::PropertyAnswer;

TEST(HouseAnswers, Country) {
  struct Case {
    std::string body;
    std::optional<std::string> area;
  };
  const std::vector<Case> cases = {
      {"JP", "JP"}, {"us", "us"}, {"日本", "日本"},  // two characters, not two bytes
      {"JP\n", std::nullopt}, {"J", std::nullopt}, {"", std::nullopt}, {"J\x01", std::nullopt},
      {"\xff\xfe", std::nullopt}, {"JPN", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    EXPECT_EQ(protocol::ReadCountry(c.body), c.area);
  }
}

TEST(HouseAnswers, CommonInfo) {
  using Sizes = std::vector<std::pair<float, float>>;
  struct Case {
    std::string body;
    bool read;  // false: refused as a whole
    std::vector<std::string> models;
    Sizes sizes;
    std::size_t problems = 0;
  };
  const std::vector<Case> cases = {
      {"[]", true, {}, {}},
      {R"([{"Kind":"iPadModel","Data":"iPad9"},{"Kind":"iPhoneSize","Data":"1179,2556"}])", true, {"iPad9"},
       {{1179, 2556}}},
      // Data in its text form, whatever JSON type it came as.
      {R"([{"Kind":"iPadModel","Data":7},{"Kind":"iPadModel","Data":true}])", true, {"7", "true"}, {}},
      {R"([{"Kind":"iPhoneSize","Data":" 1179 , 2556 ,x"}])", true, {}, {{1179, 2556}}},
      // A record without a kind, or of another kind, is skipped; the next one still counts.
      {R"([{"Data":"iPad77"},{"Kind":"iPadModel","Data":"iPad55"}])", true, {"iPad55"}, {}, 1},
      {R"([{"Kind":"Other","Data":{"a":1}},{"Kind":"iPadModel","Data":"iPad5"}])", true, {"iPad5"}, {}, 0},
      {R"([{"Kind":5,"Data":"iPad8"},42,null,["Kind"]])", true, {}, {}, 4},
      {R"([{"Kind":"iPhoneSize","Data":"1080"},{"Kind":"iPhoneSize","Data":"wide,tall"},)"
       R"({"Kind":"iPhoneSize","Data":"-1,2"},{"Kind":"iPhoneSize","Data":"99999999999,1"},)"
       R"({"Kind":"iPhoneSize"},{"Kind":"iPhoneSize","Data":"3,4"}])",
       true, {}, {{3, 4}}, 5},
      {R"([{"Kind":"iPadModel","Data":"iPad\u0007"},{"Kind":"iPadModel","Data":null}])", true, {}, {}, 2},
      {R"({"Kind":"iPadModel","Data":"iPad8"})", false, {}, {}},
      {"[{", false, {}, {}},
      {"<html></html>", false, {}, {}},
      {"", false, {}, {}},
      {"[\"\xff\"]", false, {}, {}},  // invalid UTF-8 is no JSON
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    const std::optional<CommonInfoAnswer> a = protocol::ReadCommonInfo(c.body);
    ASSERT_EQ(a.has_value(), c.read);
    if (!a) continue;
    EXPECT_EQ(a->models, c.models);
    EXPECT_EQ(a->sizes, c.sizes);
    EXPECT_EQ(a->problems.size(), c.problems);
  }
}

TEST(HouseAnswers, Property) {
  struct Record {
    bool serviceWide;
    std::optional<bool> maintenance;
    std::optional<std::string> id, version, review;
  };
  struct Case {
    std::string body;
    bool read;
    std::vector<Record> records;
  };
  const std::vector<Case> cases = {
      {R"([{"Bundle":"All","Maintenance":"False"},)"
       R"({"Bundle":"b","Maintenance":"tRuE","ReviewVer":"0.0.0","AndroidID":"jp.x","AndroidVer":"1.2.10"}])",
       true,
       {{true, false, {}, {}, {}}, {false, true, "jp.x", "1.2.10", "0.0.0"}}},
      // No ReviewVer: nothing reads it, the rest of the record stands.
      {R"([{"Bundle":"b","Maintenance":"False","AndroidID":"jp.x","AndroidVer":"9.0"}])", true,
       {{false, false, "jp.x", "9.0", {}}}},
      // A JSON boolean is read by its text form; a flag that is no boolean text reads as absent.
      {R"([{"Bundle":"All","Maintenance":true},{"Bundle":"All","Maintenance":"maybe"},{"Bundle":"All"}])", true,
       {{true, true, {}, {}, {}}, {true, {}, {}, {}, {}}, {true, {}, {}, {}, {}}}},
      // An unreadable version or identifier fails only itself.
      {R"([{"Bundle":"b","Maintenance":"False","AndroidID":"jp.x","AndroidVer":"1.x"},)"
       R"({"Bundle":"b","AndroidID":5,"AndroidVer":9,"ReviewVer":[]},{"Bundle":"b","AndroidVer":"1..2"}])",
       true,
       {{false, false, "jp.x", {}, {}}, {false, {}, {}, {}, {}}, {false, {}, {}, {}, {}}}},
      // The platform name picks the keys.
      {R"([{"Bundle":"b","iPhoneID":"i","iPhoneVer":"2.0","AndroidID":"a","AndroidVer":"1.0"}])", true,
       {{false, {}, "a", "1.0", {}}}},
      // Whose record it is cannot be told: skipped.
      {R"([{"Bundle":["All"],"Maintenance":"True"},{"Maintenance":"True"},17,{"Bundle":"All","Maintenance":"False"}])",
       true,
       {{true, false, {}, {}, {}}}},
      {"[]", true, {}},
      {R"("1.0.0")", false, {}},
      {"[{", false, {}},
      {"null", false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    const std::optional<PropertyAnswer> a = protocol::ReadProperty(c.body, "Android");
    ASSERT_EQ(a.has_value(), c.read);
    if (!a) continue;
    ASSERT_EQ(a->records.size(), c.records.size());
    for (std::size_t i = 0; i < c.records.size(); ++i) {
      SCOPED_TRACE("record " + std::to_string(i));
      EXPECT_EQ(a->records[i].serviceWide, c.records[i].serviceWide);
      EXPECT_EQ(a->records[i].maintenance, c.records[i].maintenance);
      EXPECT_EQ(a->records[i].id, c.records[i].id);
      EXPECT_EQ(a->records[i].version, c.records[i].version);
      EXPECT_EQ(a->records[i].reviewVersion, c.records[i].review);
    }
  }
}

TEST(HouseAnswers, News) {
  struct Record {
    std::optional<std::string> jp, en, link;
  };
  struct Case {
    std::string body;
    bool read;
    std::vector<Record> records;
  };
  const std::vector<Case> cases = {
      {"[]", true, {}},
      {R"([{"DiscriptJP":"あ","DiscriptEN":"a","LinkURL":"https://x.example/"},{"DiscriptJP":"い","DiscriptEN":"i","LinkURL":null}])",
       true,
       {{"あ", "a", "https://x.example/"}, {"い", "i", {}}}},
      {R"([{"DiscriptJP":"a","DiscriptEN":{"x":1},"LinkURL":17},["a"],{"DiscriptEN":"e"}])", true,
       {{"a", {}, {}}, {{}, "e", {}}}},
      {R"({"DiscriptJP":"a","DiscriptEN":"b"})", false, {}},
      {"[{\"DiscriptJP\":", false, {}},
      {"<html>", false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    const std::optional<NewsAnswer> a = protocol::ReadNews(c.body);
    ASSERT_EQ(a.has_value(), c.read);
    if (!a) continue;
    ASSERT_EQ(a->records.size(), c.records.size());
    for (std::size_t i = 0; i < c.records.size(); ++i) {
      EXPECT_EQ(a->records[i].jp, c.records[i].jp);
      EXPECT_EQ(a->records[i].en, c.records[i].en);
      EXPECT_EQ(a->records[i].link, c.records[i].link);
    }
  }
}

TEST(HouseAnswers, VersionComparison) {
  struct Case {
    std::string own, published;
    bool newer;
    bool problem = false;
  };
  const std::vector<Case> cases = {
      {"1.2.3", "1.2.10", true},  {"1.10", "1.9", false},   {"1.0", "1.0.1", false}, {"1.0.0", "1.0.0", false},
      {"1.0.0", "2", true},       {"1.0.1", "1.0", false},  {"1.0.0", "01.0.0", false}, {"1.0.0", "1.0.01", true},
      {"1.0.0", "1.x.0", false, true}, {"1.0.0", "", false, true}, {"1.0.0", "1. 1", false, true},
      {"x", "2.0", false, true},  {"4294967295", "4294967296", false, true}, {"0", "4294967295", true},
      // A part too long for any integer type is unreadable, on either side.
      {"1.0", "1.99999999999999999999999", false, true}, {"99999999999999999999999.1", "2.0", false, true},
      // Equal texts are not compared, readable or not.
      {"1.x", "1.x", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.own + " against " + c.published);
    std::string problem;
    EXPECT_EQ(protocol::PublishedIsNewer(c.own, c.published, &problem), c.newer);
    EXPECT_EQ(!problem.empty(), c.problem);
  }
}

TEST(HouseAnswers, TextCleanUp) {
  EXPECT_EQ(protocol::PrintableLength("abc"), 3u);
  EXPECT_EQ(protocol::PrintableLength("かな"), 2u);
  EXPECT_EQ(protocol::PrintableLength(""), 0u);
  const std::vector<std::string> bad = {"a\nb", std::string("a\0b", 3), "\x7f", "\xc0\x80", "\xe3\x81", "\xf5\x80\x80\x80"};
  for (const std::string& b : bad) {
    EXPECT_FALSE(protocol::PrintableLength(b).has_value());
  }
  EXPECT_EQ(protocol::Clip("short", 10), "short");
  // Cut before a character that does not fit whole, and say how long the text was.
  EXPECT_EQ(protocol::Clip("ab" "かな", 4), "ab… (8 bytes)");
  EXPECT_EQ(protocol::WithoutTrailingSlash("https://h.example//"), "https://h.example");
  EXPECT_EQ(protocol::WithoutTrailingSlash("/"), "");
}

}  // namespace
