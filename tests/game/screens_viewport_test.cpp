// The game in any window: a portrait viewport centred in it, the design's background around it,
// every button on screen and reachable through the platform's own pointer events.
#include <SDL.h>
#include "tests/support/PngFiles.hpp"
#include <gtest/gtest.h>

#include "screens_harness.hpp"
#include "engine/gfx/BoxCollider2D.hpp"
#include "engine/gfx/Camera.hpp"
#include "engine/platform/sdl/detail/SdlHandles.hpp"
#include "design/MainScene.hpp"
#include "tests/support/PictureCheck.hpp"

#include <utility>
#include <vector>

namespace screens_test {
namespace {

struct Shape {
  int width, height;    // the window
  int viewW, viewH;     // the game's screen in it
};

void PrintTo(const Shape& s, std::ostream* os) { *os << s.width << "x" << s.height; }

class Viewport : public ::testing::TestWithParam<Shape> {};

// The pixel of the saved frame at (x, y), as 0xRRGGBB.
Uint32 PixelAt(const std::string& png, int x, int y) {
  eng::sdl::Surface s(eng::testsupport::LoadPng(png.c_str()));
  if (!s) return 0xFFFFFFFFu;
  eng::sdl::Surface rgb(SDL_ConvertSurfaceFormat(s.get(), SDL_PIXELFORMAT_RGB888, 0));
  const auto* row = static_cast<const Uint8*>(rgb->pixels) + y * rgb->pitch;
  return reinterpret_cast<const Uint32*>(row)[x] & 0xFFFFFFu;
}

TEST_P(Viewport, TheTitleFitsItsViewportWithTheBackgroundAround) {
  const Shape& s = GetParam();
  TempDir dir;
  Launch run(dir, s.width, s.height, {}, {}, /*render=*/true);
  EXPECT_EQ(run.app->Ctx().screenWidth, s.viewW);
  EXPECT_EQ(run.app->Ctx().screenHeight, s.viewH);
  run.ToTitle();

  // Every button of the title screen is inside the game's screen, where a child can tap it.
  for (const char* name : {"StageBtn0", "StageBtn1", "StageBtn2", "StageBtn3", "SoundBtn", "HowtoBtn"}) {
    eng::Object* b = run.FindActive(name);
    ASSERT_NE(b, nullptr) << name;
    const eng::Bounds box = b->Get<eng::SpriteRenderer>().WorldBounds();
    for (eng::Vec2 corner : {eng::Vec2{box.center.x - box.extents.x, box.center.y - box.extents.y},
                             eng::Vec2{box.center.x + box.extents.x, box.center.y + box.extents.y}}) {
      const eng::Vec2 p = run.app->WorldToScreen(corner);
      EXPECT_GE(p.x, 0) << name;
      EXPECT_LE(p.x, s.viewW) << name;
      EXPECT_GE(p.y, 0) << name;
      EXPECT_LE(p.y, s.viewH) << name;
    }
  }

  // The frame is the whole window: the margins in the camera's background colour, the game inside.
  const std::string shot = dir.Path("title.png");
  ASSERT_TRUE(run.app->SaveScreenshot(shot));
  const eng::Color bg = run.app->Ctx().mainCamera->background;
  const Uint32 cream = (static_cast<Uint32>(bg.r * 255 + 0.5f) << 16) | (static_cast<Uint32>(bg.g * 255 + 0.5f) << 8) |
                       static_cast<Uint32>(bg.b * 255 + 0.5f);
  const int marginX = (s.width - s.viewW) / 2, marginY = (s.height - s.viewH) / 2;
  if (marginX > 0) {
    EXPECT_EQ(PixelAt(shot, marginX / 2, s.height / 2), cream);
    EXPECT_EQ(PixelAt(shot, s.width - 1 - marginX / 2, s.height / 2), cream);
  }
  if (marginY > 0) {
    EXPECT_EQ(PixelAt(shot, s.width / 2, marginY / 2), cream);
    EXPECT_EQ(PixelAt(shot, s.width / 2, s.height - 1 - marginY / 2), cream);
  }
  // The title's own background meets the viewport's sides: its pixels are not the margin's.
  EXPECT_NE(PixelAt(shot, marginX + 2, s.height / 2), cream);
  EXPECT_NE(PixelAt(shot, s.width - marginX - 3, s.height / 2), cream);
}

// Portrait phones fill the window; landscape windows get the widest shape (3:4), windows
// narrower than 9:21 the narrowest.
INSTANTIATE_TEST_SUITE_P(Windows, Viewport,
                         ::testing::Values(Shape{540, 960, 540, 960}, Shape{1080, 2340, 1080, 2340},
                                           Shape{1920, 1080, 810, 1080}, Shape{1280, 720, 540, 720},
                                           Shape{300, 800, 300, 700}),
                         [](const auto& info) {
                           return std::to_string(info.param.width) + "x" + std::to_string(info.param.height);
                         });

// A click of the platform's own on the start button, in window pixels, reaches it through the
// viewport of a landscape window.
TEST(Viewport, AWindowClickIsMappedThroughTheViewport) {
  TempDir dir;
  Launch run(dir, 1920, 1080);
  ASSERT_TRUE(run.WaitForStart());
  eng::Object* start = run.FindActive("StartButton");
  ASSERT_NE(start, nullptr);
  run.app->UiToScreen(*start);
  const eng::Vec2 at = eng::UiScreenCenter(run.Scene(), *start);
  for (Uint32 type : {SDL_MOUSEBUTTONDOWN, SDL_MOUSEBUTTONUP}) {
    SDL_Event e{};
    e.type = type;
    e.button.button = SDL_BUTTON_LEFT;
    e.button.x = static_cast<Sint32>(at.x) + (1920 - 810) / 2;
    e.button.y = static_cast<Sint32>(at.y);
    SDL_PushEvent(&e);
    run.app->Frame();
  }
  EXPECT_TRUE(run.Until([&] {
    eng::Object* l = run.Find("LoadScene");
    return l && !l->ActiveSelf();
  })) << "the start button did not take the click";
}

// A phone or tablet (screen.touch_first) opened in landscape shows the turn-the-phone picture over
// the loading screen's background and waits; the loading screen starts when it is held upright,
// laid out for that upright screen. A portrait phone and a desktop window start at once, the
// window's landscape shape letterboxed as always.
struct Opened {
  const char* name;
  bool touch;
  int width, height;  // as opened
  std::vector<std::pair<int, int>> turns;  // the sizes it is then held at, the last one upright
  int viewW, viewH;   // the game's screen once it has begun
};
void PrintTo(const Opened& o, std::ostream* os) { *os << o.name; }

class OpenedAs : public ::testing::TestWithParam<Opened> {};

// How far a pixel (0xAARRGGBB) is from a colour 0xRRGGBB, the largest channel difference.
int Distance(Uint32 px, Uint32 rgb) {
  int d = 0;
  for (int shift : {16, 8, 0}) d = std::max(d, std::abs(static_cast<int>((px >> shift) & 0xFF) - static_cast<int>((rgb >> shift) & 0xFF)));
  return d;
}

TEST_P(OpenedAs, TheGameBeginsOnceTheScreenIsUpright) {
  const Opened& c = GetParam();
  TempDir dir;
  SettingList settings;
  if (c.touch) settings.push_back({"screen.touch_first", "true"});
  eng::testsupport::HeadlessApp run(Launch::Def(dir, c.width, c.height, settings, /*render=*/true, false, {}));
  eng::App& app = run.App();
  app.BuildScene(design::BuildGameMainScene, design::BuildTurnScreen);
  run.Frames(3);
  for (std::size_t i = 0; i < c.turns.size(); ++i) {
    // Still held landscape: the picture over the background, and nothing of the game yet.
    SCOPED_TRACE("held " + std::to_string(app.Ctx().screenWidth) + "x" + std::to_string(app.Ctx().screenHeight));
    EXPECT_TRUE(app.AwaitingPortrait());
    ASSERT_NE(run.FindActive("TurnScreen"), nullptr);
    EXPECT_EQ(run.Find("LoadScene"), nullptr);
    EXPECT_EQ(run.Find("UiMng"), nullptr);
    EXPECT_EQ(run.Find("Tesmir"), nullptr);  // no request has gone out
    const std::string shot = dir.Path("turn" + std::to_string(i) + ".png");
    ASSERT_TRUE(app.SaveScreenshot(shot));
    int w = 0, h = 0;
    const std::vector<Uint32> px = eng::testsupport::ReadPixels(shot, &w, &h);
    ASSERT_EQ(w, app.Ctx().screenWidth);
    ASSERT_EQ(h, app.Ctx().screenHeight);
    // The picture in the middle: the phone's ink and the arrow's orange; the background (the
    // loading screen's sky) to the sides, never the bare cream of the camera.
    const int side = std::min(w, h) * 7 / 10;
    int ink = 0, orange = 0;
    for (int y = (h - side) / 2; y < (h + side) / 2; ++y) {
      for (int x = (w - side) / 2; x < (w + side) / 2; ++x) {
        ink += Distance(px[y * w + x], 0x3A3352) < 24;
        orange += Distance(px[y * w + x], 0xFF8A3D) < 24;
      }
    }
    EXPECT_GT(ink, side * side / 50);
    EXPECT_GT(orange, side * side / 100);
    for (int x : {2, w - 3}) {
      EXPECT_GT(Distance(px[(h / 2) * w + x], 0xFFFAEB), 8) << "x " << x;
      EXPECT_EQ(Distance(px[(h / 2) * w + x], 0x3A3352) < 24, false) << "x " << x;
    }
    app.ResizeOutput(c.turns[i].first, c.turns[i].second);
    run.Frames(1);
  }
  // Begun: the loading screen, laid out for the screen as it is now.
  EXPECT_FALSE(app.AwaitingPortrait());
  EXPECT_EQ(run.Find("TurnScreen"), nullptr);
  ASSERT_NE(run.FindActive("LoadScene"), nullptr);
  EXPECT_EQ(app.Ctx().screenWidth, c.viewW);
  EXPECT_EQ(app.Ctx().screenHeight, c.viewH);
  EXPECT_FLOAT_EQ(run.Session().ui.DispS, std::min(c.viewW, c.viewH) / 320.0f);
  EXPECT_FLOAT_EQ(run.Session().ui.scrnHeight, c.viewH / run.Session().ui.DispS / 100);
  EXPECT_FLOAT_EQ(app.Ctx().mainCamera->orthographicSize, game::UiMng::CameraSize(c.viewW, c.viewH));
  EXPECT_TRUE(run.WaitForStart());
}

INSTANTIATE_TEST_SUITE_P(
    Devices, OpenedAs,
    ::testing::Values(Opened{"PhoneLandscapeTurned", true, 960, 540, {{900, 420}, {540, 960}}, 540, 960},
                      Opened{"PhoneLandscapeTurnedTall", true, 844, 390, {{390, 844}}, 390, 844},
                      Opened{"PhonePortrait", true, 540, 960, {}, 540, 960},
                      Opened{"DesktopLandscape", false, 960, 540, {}, 405, 540}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace screens_test
