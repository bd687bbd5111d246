// The loading screen: hand-over to the start button, the fade, the small menu.
#include <gtest/gtest.h>

#include "screens_harness.hpp"
#include "engine/gfx/BoxCollider2D.hpp"
#include "engine/ui/Button.hpp"
#include "engine/ui/UiSystem.hpp"
#include "engine/platform/headless/ScriptedFacilities.hpp"
#include "game/common/CmnMng.hpp"
#include "game/house/Tesmir.hpp"
#include "game/house/TesmirWebViewMng.hpp"
#include "game/screens/LoadMng.hpp"

namespace screens_test {
namespace {

const char* const kMail =
    "mailto:support@mitokaro.example?subject=%E3%83%9F%E3%83%88%E3%82%AB%E3%83%AD%E3%82%82%E3%81%98%E3%82%81%E3"
    "%81%8F%E3%82%8A_Android_1.2.0&body=%E8%A1%A8%E7%A4%BA%E3%81%AB%E4%B8%8D%E5%85%B7%E5%90%88%E7%AD%89%E3%81%8C%E3"
    "%81%82%E3%82%8B%E5%A0%B4%E5%90%88%E3%81%AF%E3%80%81%E3%82%B9%E3%82%AF%E3%83%AA%E3%83%BC%E3%83%B3%E3%82%B7%E3"
    "%83%A7%E3%83%83%E3%83%88%E3%81%AE%E6%8F%90%E4%BE%9B%E3%82%92%E3%81%8A%E9%A1%98%E3%81%84%E3%81%84%E3%81%9F%E3"
    "%81%97%E3%81%BE%E3%81%99%E3%80%82%0A%0A";

TEST(Loading, AtLaunchItShowsTheVersionAndCoversTheInactiveTitle) {
  TempDir dir;
  Launch run(dir);
  run.app->RunFrames(1);
  auto* m = run.Session().load.mng;
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->VersionText->text, "Ver " + run.app->GetDevice().AppVersion());
  EXPECT_TRUE(m->PrivacyButton->ActiveInHierarchy());
  EXPECT_TRUE(m->ContactButton->ActiveInHierarchy());
  EXPECT_FALSE(run.Find("StartScene")->ActiveSelf());
  EXPECT_TRUE(run.Session().cmn.mng->Owner().Get<eng::BoxCollider2D>().Enabled());
}

TEST(Loading, ChangeStartSwapsTheLoadingTextForTheStartButtonOnce) {
  TempDir dir;
  Launch run(dir);
  ASSERT_TRUE(run.WaitForStart());
  auto* m = run.Session().load.mng;
  EXPECT_FALSE(m->LoadingTextObj->ActiveSelf());
  run.TapUi("StartButton");
  run.app->RunFrames(1);
  EXPECT_FALSE(m->StartButton->ActiveSelf());
  m->ChangeStart();  // a late hand-over changes nothing more
  EXPECT_FALSE(m->StartButton->ActiveSelf());
  EXPECT_FALSE(m->LoadingTextObj->ActiveSelf());
}

TEST(Loading, StartBeforeTheHandOverAndUnknownActionsDoNothing) {
  TempDir dir;
  Launch run(dir);
  auto* m = run.Session().load.mng;
  m->MenuCtr("start");  // the hand-over has not happened in this frame yet
  EXPECT_FALSE(run.Find("StartScene")->ActiveSelf());
  ASSERT_TRUE(run.WaitForStart());
  for (const char* type : {"", "Start", "begin", "start "}) m->MenuCtr(type);
  run.Seconds(3);
  EXPECT_FALSE(run.Find("StartScene")->ActiveSelf());
  EXPECT_TRUE(m->StartButton->ActiveSelf());
  EXPECT_TRUE(run.urls->opened.empty());
}

TEST(Loading, FadeOpacityIsTheWholeValueOver255) {
  TempDir dir;
  Launch run(dir);
  run.app->RunFrames(1);
  auto* m = run.Session().load.mng;
  auto& picture = m->Owner().Get<eng::Image>();
  picture.color = {0.2f, 0.6f, 1.0f, 1.0f};
  struct Case {
    float trans;
    float alpha;
  };
  for (const Case& c : {Case{127.9f, 127.0f / 255}, Case{255, 1}, Case{0.7f, 0}, Case{256.5f, 0}, Case{300, 44.0f / 255}}) {
    m->ChangeColor(c.trans);
    EXPECT_FLOAT_EQ(picture.color.a, c.alpha) << c.trans;
    EXPECT_FLOAT_EQ(picture.color.r, 51.0f / 255);
    EXPECT_FLOAT_EQ(picture.color.g, 153.0f / 255);
    EXPECT_FLOAT_EQ(picture.color.b, 1.0f);
  }
}

TEST(Loading, TapsReachTheTitleOnlyAfterTheFade) {
  TempDir dir;
  Launch run(dir);
  ASSERT_TRUE(run.WaitForStart());
  run.TapUi("StartButton");
  auto& picture = run.Session().load.mng->Owner().Get<eng::Image>();
  run.Seconds(0.4);
  EXPECT_TRUE(run.FindActive("StartScene"));
  EXPECT_FLOAT_EQ(picture.color.a, 1.0f);  // the fade waits half a second
  run.Seconds(1.0);
  EXPECT_GT(picture.color.a, 0.2f);
  EXPECT_LT(picture.color.a, 0.8f);
  run.Tap("StageBtn0");
  run.Seconds(0.9);  // 2.4 s after the start
  run.Tap("HowtoBtn");
  EXPECT_EQ(run.Find("GameScene"), nullptr);
  EXPECT_EQ(run.Find("HowtoScene"), nullptr);
  EXPECT_TRUE(run.Find("LoadScene")->ActiveSelf());
  run.Seconds(0.2);
  EXPECT_FALSE(run.Find("LoadScene")->ActiveSelf());
  EXPECT_FALSE(run.Session().cmn.mng->Owner().Get<eng::BoxCollider2D>().Enabled());
  run.Tap("HowtoBtn");
  run.app->RunFrames(1);
  EXPECT_NE(run.Find("HowtoScene"), nullptr);
}

// A user-interface button acts only when the press and the release are both over it: a finger
// that slid 110 to 150 pixels of a 540x960 phone off the start button, or a press the platform
// ended, starts nothing.
struct StartRelease {
  const char* name;
  eng::Vec2 offset;  // where the finger lets go, from the button's middle
  bool cancelled;    // the window lost the press (hidden) instead
  bool starts;
};
void PrintTo(const StartRelease& r, std::ostream* os) { *os << r.name; }

class StartButtonRelease : public ::testing::TestWithParam<StartRelease> {};

TEST_P(StartButtonRelease, StartsOnlyWhenLetGoOverIt) {
  const StartRelease& c = GetParam();
  TempDir dir;
  Launch run(dir, 540, 960);
  ASSERT_TRUE(run.WaitForStart());
  eng::Object& start = *run.Session().load.mng->StartButton;
  const eng::Vec2 on = run.app->UiToScreen(start);
  const eng::Vec2 off{on.x + c.offset.x, on.y + c.offset.y};
  const eng::UiDispatch probe(run.Scene());
  const eng::Button* there = eng::UiDispatch::ButtonFor(probe.HitTest(off));
  EXPECT_EQ(there == start.Find<eng::Button>(), c.starts || c.cancelled);
  run.app->PointerPress(on);
  run.app->RunFrames(1);
  run.app->PointerMove(off);
  run.app->RunFrames(1);
  if (c.cancelled) {
    run.app->SetHidden(true);
    run.app->RunFrames(1);
    run.app->SetHidden(false);
  } else {
    run.app->PointerRelease(off);
  }
  run.app->RunFrames(2);
  EXPECT_EQ(run.Find("StartScene")->ActiveSelf(), c.starts);
  EXPECT_EQ(start.ActiveSelf(), !c.starts);
}

INSTANTIATE_TEST_SUITE_P(Fingers, StartButtonRelease,
                         ::testing::Values(StartRelease{"Still", {0, 0}, false, true},
                                           StartRelease{"Inside", {60, 20}, false, true},
                                           StartRelease{"AwayDown110", {0, 110}, false, false},
                                           StartRelease{"AwayUp130", {0, -130}, false, false},
                                           StartRelease{"AwayDiagonal150", {-106, 106}, false, false},
                                           StartRelease{"CancelledOnIt", {0, 0}, true, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Loading, ContactOpensThePrefilledSupportMail) {
  TempDir dir;
  Launch run(dir, 1080, 1920, {{"support.mail", "support@mitokaro.example"}},
             [](eng::App&) {});
  run.app->RunFrames(1);
  // The subject carries the app's version; the link is built from it.
  const std::string version = run.app->GetDevice().AppVersion();
  EXPECT_EQ(game::LoadMng::ContactMailLink("support@mitokaro.example", "1.2.0"), kMail);
  run.TapUi("ContactButton");
  run.app->RunFrames(1);
  ASSERT_EQ(run.urls->opened.size(), 1u);
  EXPECT_EQ(run.urls->opened[0], game::LoadMng::ContactMailLink("support@mitokaro.example", version));
  // Usable any number of times, also after the hand-over.
  ASSERT_TRUE(run.WaitForStart());
  run.TapUi("ContactButton");
  run.app->RunFrames(1);
  EXPECT_EQ(run.urls->opened.size(), 2u);
}

TEST(Loading, TheMailSubjectSaysAndroidOnEveryPlatform) {
  for (const char* kind : {"iPhone", "Desktop"}) {
    TempDir dir;
    Launch run(dir, 1080, 1920, {{"platform.kind", kind}});
    run.app->RunFrames(1);
    run.TapUi("ContactButton");
    run.app->RunFrames(1);
    ASSERT_EQ(run.urls->opened.size(), 1u) << kind;
    const std::string subject = "%E3%82%8A_Android_" + run.app->GetDevice().AppVersion() + "&body=";
    EXPECT_NE(run.urls->opened[0].find(subject), std::string::npos) << kind << ": " << run.urls->opened[0];
  }
}

TEST(Loading, PrivacyOpensTheViewerBeforeStartUpHasHandedOver) {
  TempDir dir;
  Launch run(dir);
  run.app->RunFrames(1);
  ASSERT_FALSE(run.StartShown());
  run.Session().webview.type.clear();
  run.TapUi("PrivacyButton");
  run.app->RunFrames(1);
  EXPECT_EQ(run.Session().webview.type, "privacy");
  game::Tesmir* house = run.Session().tesmir.mng;
  ASSERT_NE(house, nullptr);
  EXPECT_TRUE(house->canvas->Enabled());
  EXPECT_TRUE(house->WebViewObj->ActiveInHierarchy());
}

// The public operation by text, as a control built elsewhere calls it: each name does what its
// button does.
TEST(Loading, EachActionNameDoesWhatItsButtonDoes) {
  TempDir dir;
  Launch run(dir);
  ASSERT_TRUE(run.WaitForStart());
  auto* m = run.Session().load.mng;
  run.Session().webview.type.clear();
  m->MenuCtr("privacy");
  EXPECT_EQ(run.Session().webview.type, "privacy");
  EXPECT_TRUE(run.Session().tesmir.mng->WebViewObj->ActiveInHierarchy());
  m->MenuCtr("contact");
  ASSERT_EQ(run.urls->opened.size(), 1u);
  EXPECT_EQ(run.urls->opened[0].rfind("mailto:", 0), 0u) << run.urls->opened[0];
  m->MenuCtr("start");
  EXPECT_TRUE(run.Find("StartScene")->ActiveSelf());
  EXPECT_FALSE(m->StartButton->ActiveSelf());
}

TEST(UrlOpener, OpensOnlyWebAndMailAddresses) {
  eng::Log log;
  log.echo = false;
  eng::ScriptedUrlOpener urls(log);
  for (const char* ok : {"https://example.org/a?b=c", "HTTP://example.org", "mailto:a@b.example?subject=x"}) {
    EXPECT_TRUE(urls.Open(ok)) << ok;
  }
  for (const char* bad : {"file:///etc/passwd", "javascript:alert(1)", "mailto:", "https:example.org", "ftp://x",
                          "https://exa\nmple.org", "", "sh -c 'rm -rf /'"}) {
    EXPECT_FALSE(urls.Open(bad)) << bad;
  }
  EXPECT_EQ(urls.opened.size(), 3u);
  EXPECT_EQ(urls.refused.size(), 8u);
  EXPECT_TRUE(log.Contains("Refused to open"));
}

}  // namespace
}  // namespace screens_test
