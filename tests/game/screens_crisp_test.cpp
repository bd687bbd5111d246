// Pictures stay crisp on big phones and tablets: no picture of any screen is drawn at more than
// 1.25 screen pixels per picture pixel, the point from which a stretched edge starts to look soft.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "design/Templates.hpp"
#include "engine/core/Context.hpp"
#include "engine/gfx/Camera.hpp"
#include "game/play/GmMng.hpp"
#include "screens_harness.hpp"

namespace screens_test {
namespace {

constexpr float kMaxEnlargement = 1.25f;

void VisitObjects(eng::Object& o, const std::function<void(eng::Object&)>& visit) {
  visit(o);
  for (auto& child : o.Children()) VisitObjects(*child, visit);
}

// Every picture of the scene as its renderer would draw it now, active or not, so that marks and
// layouts shown later count as well; and every picture on an enabled canvas as laid out.
std::vector<std::string> Enlarged(Launch& run) {
  std::vector<std::string> out;
  const auto report = [&](const eng::Object& o, const eng::Picture& p, float fx, float fy) {
    if (fx <= kMaxEnlargement && fy <= kMaxEnlargement) return;
    std::ostringstream line;
    line << o.name << " (" << p.name << " " << p.width << "x" << p.height << "): " << fx << " x " << fy;
    out.push_back(line.str());
  };
  eng::Camera* cam = run.app->Ctx().mainCamera;
  EXPECT_NE(cam, nullptr);
  if (!cam) return out;
  const float ppu = cam->PixelsPerUnit();
  for (auto& root : run.Scene().Roots()) {
    VisitObjects(*root, [&](eng::Object& o) {
      auto* r = o.Find<eng::SpriteRenderer>();
      if (!r || !r->sprite || r->sprite->Empty()) return;
      const eng::Vec3 s = o.LossyScale();
      const float perPixel = ppu / r->sprite->pixelsPerUnit;
      report(o, *r->sprite, std::fabs(s.x) * perPixel, std::fabs(s.y) * perPixel);
    });
  }
  for (eng::Canvas* canvas : eng::CanvasesInOrder(run.Scene())) {
    const eng::Vec2 o0 = eng::CanvasToScreen(*canvas, {0, 0});
    const eng::Vec2 o1 = eng::CanvasToScreen(*canvas, {1, 1});
    const float pxPerUnit = std::fabs(o1.x - o0.x);
    for (const eng::UiElement& e : eng::UiElements(*canvas)) {
      auto* image = e.object->Find<eng::Image>();
      if (!image || !image->sprite || image->sprite->Empty()) continue;
      const eng::Vec2 k = e.toCanvas.Scale();
      report(*e.object, *image->sprite, e.width * std::fabs(k.x) * pxPerUnit / static_cast<float>(image->sprite->width),
             e.height * std::fabs(k.y) * pxPerUnit / static_cast<float>(image->sprite->height));
    }
  }
  return out;
}

std::string Lines(const std::vector<std::string>& v) {
  std::string s;
  for (const auto& l : v) s += "\n  " + l;
  return s;
}

struct ScreenSize {
  int width, height;
};

class Crisp : public ::testing::TestWithParam<ScreenSize> {};

TEST_P(Crisp, NoPictureIsDrawnMuchLargerThanItsPixels) {
  const ScreenSize size = GetParam();
  TempDir dir;
  Launch run(dir, size.width, size.height);
  run.Seconds(0.2);
  EXPECT_EQ(Enlarged(run), std::vector<std::string>{}) << "loading screen:" << Lines(Enlarged(run));
  run.ToTitle();
  EXPECT_EQ(Enlarged(run), std::vector<std::string>{}) << "title:" << Lines(Enlarged(run));
  run.Tap("HowtoBtn");
  run.Seconds(0.5);
  ASSERT_NE(run.FindActive("HowtoScene"), nullptr);
  EXPECT_EQ(Enlarged(run), std::vector<std::string>{}) << "how-to:" << Lines(Enlarged(run));
  run.Tap("BackBtn");
  run.Seconds(0.2);
  run.Tap("StageBtn1");
  run.Seconds(2);
  ASSERT_NE(run.FindActive("GameScene"), nullptr);
  // Every stage layout, with its buttons, marks and covers, is built with the game screen.
  EXPECT_EQ(Enlarged(run), std::vector<std::string>{}) << "game:" << Lines(Enlarged(run));
  run.Session().gm.StgNo = 1;
  run.Session().gm.Score = 42;
  run.Scene().Instantiate(design::ResultScreen());
  run.Seconds(0.5);
  EXPECT_EQ(Enlarged(run), std::vector<std::string>{}) << "result:" << Lines(Enlarged(run));
}

INSTANTIATE_TEST_SUITE_P(Screens, Crisp,
                         ::testing::Values(ScreenSize{1080, 1920}, ScreenSize{1080, 2340}, ScreenSize{1536, 2048}),
                         [](const auto& info) {
                           return std::to_string(info.param.width) + "x" + std::to_string(info.param.height);
                         });

}  // namespace
}  // namespace screens_test
