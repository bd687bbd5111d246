// The autoplay road through the start-up notices: a news notice is closed as a child would; an
// update or maintenance notice stops the road.
#include <gtest/gtest.h>

#include <string>

#include "app/autoplay/AutoplayRoad.hpp"
#include "tests/house/HouseRun.hpp"

namespace housetest {
namespace {

TEST(HouseAutoplay, ClosesTheNewsNoticeAndGoesOn) {
  Server server;
  server.Set("Nortification", 200, R"([{"DiscriptJP":"おしらせ","DiscriptEN":"News"}])");
  Options o;
  o.baseUrl = server.BaseUrl();
  HouseRun run(o);
  EXPECT_EQ(autoplay::RunAutoplayRoad(run.App(), {}, ""), 0);
  EXPECT_TRUE(run.Tesmir().NewsFlag);
  EXPECT_FALSE(run.Active(run.Tesmir().AlertNews));
  EXPECT_TRUE(run.Log().Contains("ConsentMng Init"));
}

TEST(HouseAutoplay, StopsAtANoticeWithoutClose) {
  for (const std::string& property :
       {std::string(R"([{"Bundle":"test.bundle","Maintenance":"False","ReviewVer":"0.0.0","AndroidID":"x","AndroidVer":"9.9.9"}])"),
        std::string(R"([{"Bundle":"All","Maintenance":"True"}])")}) {
    SCOPED_TRACE(property);
    Server server;
    server.Set("Property", 200, property);
    Options o;
    o.baseUrl = server.BaseUrl();
    HouseRun run(o);
    EXPECT_EQ(autoplay::RunAutoplayRoad(run.App(), {0}, ""), 3);
    EXPECT_TRUE(run.Log().Contains("Autoplay: no progress for 10 s of game time while waiting for the start button"));
    EXPECT_FALSE(run.StartShown());
  }
}

}  // namespace
}  // namespace housetest
