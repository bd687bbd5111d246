/*
 * Exercises the local house test server through the real HttpClient, so that other tests can rely
 * on its answers. Requests are started through the client, which is then polled until they are
 * done, and the response is compared with the default or scripted answer. The server also records
 * what it received, and the tests read that record to check method, path and form fields.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/net/Http.hpp"
#include "engine/net/Json.hpp"
#include "tests/support/HouseTestServer.hpp"
#include "tests/support/PollHttp.hpp"

using namespace eng;
using eng::testsupport::Await;
using eng::testsupport::HouseTestServer;

namespace {

struct HouseFixture : ::testing::Test {
  HouseTestServer house;
  Log log;
  // Holds on to log, so log must be declared before it.
  HttpClient client{log};
  HouseFixture() { log.echo = false; }

  std::shared_ptr<HttpRequest> Country() { return client.Get(house.BaseUrl() + HouseTestServer::kCountryPath, 5); }
  // The spaces in the Key value have to survive form encoding and decoding, which the recorded
  // requests are checked for.
  std::shared_ptr<HttpRequest> Data(const std::string& mode) {
    return client.PostForm(house.BaseUrl() + HouseTestServer::kDataPath, {{"Mode", mode}, {"Key", "k e y"}}, 5);
  }
};

TEST_F(HouseFixture, AnswersEveryRouteWithItsDefaultAndRecordsTheRequests) {
  struct Case {
    std::string mode;  // empty: the country check
    std::string body;
  };
  const std::vector<Case> cases = {
      {"", "JP"},
      {"CommonInfo", "[]"},
      {"Property", HouseTestServer::kDefaultProperty},
      {"Nortification", "null"},
  };
  for (const auto& c : cases) {
    auto r = c.mode.empty() ? Country() : Data(c.mode);
    // Waiting for each request before starting the next makes the recorded order match the order
    // of cases, which the index comparisons below depend on.
    ASSERT_TRUE(Await(client, r)) << c.mode;
    EXPECT_TRUE(r->Succeeded()) << c.mode << ": " << r->Error();
    EXPECT_EQ(r->Body(), c.body) << c.mode;
  }

  const auto got = house.Requests();
  ASSERT_EQ(got.size(), cases.size());
  EXPECT_EQ(got[0].method, "GET");
  EXPECT_EQ(got[0].path, HouseTestServer::kCountryPath);
  // Starts at 1 because entry 0 is the country check, a GET whose mode is empty.
  for (std::size_t i = 1; i < cases.size(); ++i) {
    EXPECT_EQ(got[i].method, "POST");
    EXPECT_EQ(got[i].path, HouseTestServer::kDataPath);
    EXPECT_EQ(got[i].Field("Mode"), cases[i].mode);
    EXPECT_EQ(got[i].Field("Key"), "k e y");
  }
}

TEST_F(HouseFixture, DefaultPropertyReadsAsTheAppExpects) {
  const auto j = ParseJson(HouseTestServer::kDefaultProperty);
  // Stops the test here if parsing fails or the array is not two long, as the lines below
  // dereference j and index both elements.
  ASSERT_TRUE(j && j->is_array() && j->size() == 2);
  EXPECT_EQ(JsonString((*j)[0], "Bundle"), "All");
  EXPECT_EQ(JsonBool((*j)[0], "Maintenance"), false);
  EXPECT_EQ(JsonString((*j)[1], "Bundle"), "test.bundle");
  EXPECT_EQ(JsonString((*j)[1], "AndroidVer"), "1.0.0");
  EXPECT_EQ(JsonString((*j)[1], "ReviewVer"), "0.0.0");
  EXPECT_EQ(JsonString((*j)[1], "AndroidID"), "jp.mojimekuri.app");
}

TEST_F(HouseFixture, ScriptedAnswersReplaceTheDefaults) {
  house.Set("country", 200, "US", 100);
  house.Set("Property", 500, "broken");
  house.Set("Nortification", 200, R"([{"Title":"t"}])");
  house.Hang("CommonInfo");

  auto country = Country();
  auto property = Data("Property");
  auto news = Data("Nortification");
  // Built by hand instead of through Data to pass a timeout of 1 rather than 5, so the hung
  // request gives up well inside the 15 second polling limit.
  auto common = client.PostForm(house.BaseUrl() + HouseTestServer::kDataPath, {{"Mode", "CommonInfo"}}, 1);
  // All four requests are in flight together, and one polling loop drives them until the last is
  // done, so the hanging one must not block the others.
  ASSERT_TRUE(eng::testsupport::PollUntil(client, [&] {
    return country->Done() && property->Done() && news->Done() && common->Done();
  }, std::chrono::seconds(15)));
  EXPECT_EQ(country->Body(), "US");
  EXPECT_TRUE(country->Succeeded());
  EXPECT_EQ(property->Status(), 500);
  EXPECT_EQ(property->Body(), "broken");
  EXPECT_EQ(news->Body(), R"([{"Title":"t"}])");
  EXPECT_FALSE(common->Succeeded());
  EXPECT_EQ(common->Status(), 0);  // timed out: the hanging answer never came
}

TEST_F(HouseFixture, UnknownModeIsRefusedAndStillRecorded) {
  // This spelling differs from the "Nortification" mode the server answers, so it counts as
  // unknown. A 400 is still a completed response, which is why Await succeeds.
  auto r = Data("Notification");
  ASSERT_TRUE(Await(client, r));
  EXPECT_EQ(r->Status(), 400);
  ASSERT_EQ(house.Requests().size(), 1u);
  EXPECT_EQ(house.Requests()[0].Field("Mode"), "Notification");
}

}  // namespace
