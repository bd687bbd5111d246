// The game in any window: a portrait viewport centred in it, the design's background around it,
// every button on screen and reachable through the platform's own pointer events.
#include <SDL.h>
#include <SDL_image.h>
#include <gtest/gtest.h>

#include "screens_harness.hpp"
#include "engine/gfx/BoxCollider2D.hpp"
#include "engine/gfx/Camera.hpp"
#include "engine/platform/sdl/SdlHandles.hpp"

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
  eng::sdl::Surface s(IMG_Load(png.c_str()));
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

}  // namespace
}  // namespace screens_test
