#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "engine/net/Json.hpp"
#include "engine/net/Url.hpp"

using namespace eng;

TEST(UrlEscape, EncodesEverythingButUnreservedInUpperCaseHex) {
  struct Case {
    std::string in, out;
  };
  const std::vector<Case> cases = {
      {"ミトカロもじめくり_Android_1.2.0",
       "%E3%83%9F%E3%83%88%E3%82%AB%E3%83%AD%E3%82%82%E3%81%98%E3%82%81%E3%81%8F%E3%82%8A_Android_1.2.0"},
      {"a b&c", "a%20b%26c"},
      {"~._-", "~._-"},
      {"\n\n", "%0A%0A"},
      {"", ""},
      {"AZaz09", "AZaz09"},
      {"+/?#%=:@!*'()", "%2B%2F%3F%23%25%3D%3A%40%21%2A%27%28%29"},
      {std::string("a\0b", 3), "a%00b"},
      {"\xff\xfe", "%FF%FE"},
  };
  for (const auto& c : cases) EXPECT_EQ(UrlEscape(c.in), c.out) << c.in;
}

TEST(IsHttpUrl, AcceptsOnlyHttpAndHttpsWithAHost) {
  struct Case {
    std::string url;
    bool ok;
  };
  const std::vector<Case> cases = {
      {"http://example.com", true},
      {"https://example.com/path?q=1#top", true},
      {"HTTPS://EXAMPLE.COM/", true},
      {"Http://127.0.0.1:8080/x", true},
      {"javascript:alert(1)", false},
      {"file:///etc/passwd", false},
      {"mailto:someone@example.com", false},
      {"ftp://example.com/", false},
      {"", false},
      {"http://", false},
      {"https:///path", false},
      {"http:/example.com", false},
      {"http:example.com", false},
      {"http:\\\\example.com", false},
      {"example.com", false},
      {"//example.com", false},
      {"http://exa mple.com", false},
      {"http://example.com/\n", false},
      // A NUL byte ends the text where curl stops reading: the part after it was never judged
      // (found by fuzz/url_fuzz.cpp).
      {std::string("http://12\0javascript:x", 23), false},
      {std::string("https://example.com/\0", 21), false},
      {"https://example.com/\x7f", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsHttpUrl(c.url), c.ok) << c.url;
}

TEST(Json, ParseRefusesMalformedTextWithoutThrowing) {
  struct Case {
    std::string text;
    bool ok;
  };
  const std::vector<Case> cases = {
      {"[]", true}, {"null", true}, {R"({"a":1})", true}, {" [1, 2] ", true},
      {"", false},  {"[", false},   {"{\"a\":}", false},  {"[] x", false},
      {"<html>", false}, {"\xff", false},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseJson(c.text).has_value(), c.ok) << c.text;
  EXPECT_TRUE(ParseJson("null")->is_null());
}

TEST(Json, TypedGettersReadOnlyTheExpectedShape) {
  const auto j = ParseJson(R"({"s":"text","n":42,"big":18446744073709551615,"t":"True","f":"fALSE",)"
                           R"("b":true,"x":"yes","arr":[1]})");
  ASSERT_TRUE(j);
  EXPECT_EQ(JsonString(*j, "s"), std::optional<std::string>("text"));
  EXPECT_EQ(JsonString(*j, "n"), std::nullopt);
  EXPECT_EQ(JsonString(*j, "missing"), std::nullopt);
  EXPECT_EQ(JsonInt(*j, "n"), std::optional<std::int64_t>(42));
  EXPECT_EQ(JsonInt(*j, "s"), std::nullopt);
  EXPECT_EQ(JsonInt(*j, "big"), std::nullopt);

  struct BoolCase {
    const char* key;
    std::optional<bool> value;
  };
  for (const BoolCase& c : std::vector<BoolCase>{
           {"t", true}, {"f", false}, {"b", true}, {"x", std::nullopt}, {"n", std::nullopt}, {"arr", std::nullopt},
           {"missing", std::nullopt}}) {
    EXPECT_EQ(JsonBool(*j, c.key), c.value) << c.key;
  }

  // Not an object at all.
  const nlohmann::json array = nlohmann::json::array({1, 2});
  EXPECT_EQ(JsonString(array, "s"), std::nullopt);
  EXPECT_EQ(JsonBool(nlohmann::json(), "t"), std::nullopt);
  EXPECT_EQ(JsonMember(array, "0"), nullptr);
}

TEST(Json, BoolTextIgnoresCaseOnly) {
  for (const char* t : {"True", "true", "TRUE", "tRuE"}) EXPECT_EQ(ParseBoolText(t), std::optional<bool>(true)) << t;
  for (const char* f : {"False", "false", "FALSE"}) EXPECT_EQ(ParseBoolText(f), std::optional<bool>(false)) << f;
  for (const char* n : {"", "1", "0", "yes", " True", "True ", "Tru"}) EXPECT_EQ(ParseBoolText(n), std::nullopt) << n;
}

// An answer nested deeper than any the house web service sends is refused before parsing;
// brackets inside strings do not count.
TEST(Json, AnswersNestedTooDeeplyAreRefusedUnparsed) {
  const auto nested = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  EXPECT_TRUE(eng::ParseJson(nested(eng::kMaxJsonDepth)).has_value());
  EXPECT_FALSE(eng::ParseJson(nested(eng::kMaxJsonDepth + 1)).has_value());
  EXPECT_FALSE(eng::ParseJson(nested(100000)).has_value());
  const std::string quoted = "[\"" + std::string(1000, '[') + "\\\"{{\"]";
  ASSERT_TRUE(eng::ParseJson(quoted).has_value());
  EXPECT_EQ((*eng::ParseJson(quoted))[0].get<std::string>(), std::string(1000, '[') + "\"{{");
}
