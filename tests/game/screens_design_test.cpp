// What the screens draw for a child, read from the scene dump and the pixels at a phone's and a
// tablet's size: marks beside the card, mode buttons that read without reading, the how-to's
// back button clear of the pictures, a result screen that celebrates.
#include <gtest/gtest.h>

#include "engine/platform/sdl/SdlResources.hpp"

#include "tests/support/PngFiles.hpp"

#include <algorithm>
#include <cmath>
#include <utility>
#include <string>
#include <vector>

#include "tests/support/SceneDump.hpp"
#include "screens_harness.hpp"
#include "design/Templates.hpp"
#include "engine/io/Resources.hpp"
#include "game/play/GmMng.hpp"
#include "game/play/StageMng.hpp"

namespace screens_test {
namespace {

struct Size {
  int width, height;
};

std::string SizeName(const ::testing::TestParamInfo<Size>& info) {
  return std::to_string(info.param.width) + "x" + std::to_string(info.param.height);
}

Json Dump(Launch& run) { return Json::parse(run.app->DumpSceneJson()); }

// The drawn bounds ("bounds") or the tap area ("tap") of the object `name` under `under`.
Box Bounds(const Json& dump, const std::string& under, const std::string& name, const char* key = "bounds") {
  const Json* root = FindInDump(dump, under);
  const Json* o = root ? FindInDump(*root, name) : nullptr;
  if (!o || !o->contains(key)) {
    ADD_FAILURE() << "no " << key << " of " << name << " under " << under;
    return {name};
  }
  return WorldBox(name, (*o)[key]);
}

// Half the visible width and height in design px.
float HalfHeight(Launch& run) { return 320.0f * run.app->Ctx().screenHeight / run.app->Ctx().screenWidth; }

class Screens : public ::testing::TestWithParam<Size> {};

// The ○ and × stand beside the card: never over the kana (the card's middle, where the letter is
// drawn), never over an answer button, and on the screen.
TEST_P(Screens, MarksStandBesideTheCardInEveryLayout) {
  TempDir dir;
  Launch run(dir, GetParam().width, GetParam().height);
  run.ToTitle();
  run.Tap("StageBtn0");
  run.app->RunFrames(2);
  auto& gm = run.FindActive("GameScene")->Get<game::GmMng>();
  const eng::PictureRef card = run.app->Ctx().resources->LoadPicture("TextH/0");
  for (eng::Object* stage : gm.Stages) stage->SetActive(false);
  for (eng::Object* stage : gm.Stages) {
    SCOPED_TRACE(stage->name);
    auto& mng = stage->Get<game::StageMng>();
    stage->SetActive(true);
    mng.QueObj->Get<eng::SpriteRenderer>().sprite = card;
    for (eng::Object* mark : mng.Crcts) {
      mark->SetActive(true);
      run.app->RunFrames(1);
      const Json dump = Dump(run);
      Box letter = Bounds(dump, stage->name, "QueObj");
      // The kana fills the middle two thirds of its card.
      letter = {"letter", letter.left + letter.width / 6, letter.bottom + letter.height / 6, letter.width * 2 / 3,
                letter.height * 2 / 3};
      const Box m = Bounds(dump, stage->name, mark->name);
      EXPECT_GT(m.width, 100) << "a mark a child sees";
      EXPECT_FALSE(Overlaps(m, letter)) << mark->name << " covers the kana";
      for (eng::Object* b : mng.Btns) {
        EXPECT_FALSE(Overlaps(m, Bounds(dump, stage->name, b->name, "tap"))) << mark->name << " covers " << b->name;
      }
      EXPECT_GE(m.left, -320);
      EXPECT_LE(m.Right(), 320);
      EXPECT_LE(m.Top(), HalfHeight(run));
      mark->SetActive(false);
    }
    stage->SetActive(false);
  }
}

// On every screen size, phone or tablet (which moves the content down), the how-to's back button
// stands clear of the pictures, and the pictures stay on the screen.
TEST_P(Screens, HowtoBackButtonLeavesThePicturesFree) {
  for (const char* model : {"Pixel", "iPad13,1"}) {
    SCOPED_TRACE(model);
    TempDir dir;
    Launch run(dir, GetParam().width, GetParam().height, {{"device.model", model}});
    run.ToTitle();
    run.Tap("HowtoBtn");
    run.app->RunFrames(2);
    const Json dump = Dump(run);
    const Box back = Bounds(dump, "HowtoScene", "BackBtn");
    for (const char* step : {"Step1", "Step2", "Step3"}) {
      const Box s = Bounds(dump, "HowtoScene", step);
      EXPECT_FALSE(Overlaps(back, s)) << step;
      EXPECT_GE(s.bottom, -HalfHeight(run)) << step << " runs off the bottom";
    }
    EXPECT_LE(back.Top(), HalfHeight(run));
  }
}

// Columns of a picture that hold near-white pixels within rows [top, bottom).
std::vector<bool> WhiteColumns(SDL_Surface* s, int top, int bottom) {
  std::vector<bool> out(s->w, false);
  for (int y = top; y < bottom; ++y) {
    const auto* row = static_cast<const Uint8*>(s->pixels) + y * s->pitch;
    for (int x = 0; x < s->w; ++x) {
      const Uint8* p = row + x * 4;  // RGBA32: bytes r g b a
      if (p[0] > 235 && p[1] > 235 && p[2] > 235 && p[3] > 200) out[x] = true;
    }
  }
  return out;
}

// The back button's white arrow and its white label are two shapes with clear space between them.
TEST(DesignArt, BackArrowKeepsClearOfItsLabel) {
  int density = 1;
  const std::string file = eng::PictureFile(eng::FolderFiles(MOJI_TEST_ASSETS), "Ui/BtnBack", density);
  SDL_Surface* raw = eng::testsupport::LoadPng((std::string(MOJI_TEST_ASSETS) + "/" + file).c_str());
  ASSERT_NE(raw, nullptr);
  SDL_Surface* s = SDL_ConvertSurfaceFormat(raw, SDL_PIXELFORMAT_RGBA32, 0);
  SDL_FreeSurface(raw);
  ASSERT_NE(s, nullptr);
  // The middle band of the face, below its highlight: the arrow's shaft and the label.
  const std::vector<bool> white = WhiteColumns(s, s->h * 40 / 100, s->h * 60 / 100);
  int x = 0;
  while (x < s->w && !white[x]) ++x;
  while (x < s->w && white[x]) ++x;  // the arrow
  const int arrowEnd = x;
  while (x < s->w && !white[x]) ++x;
  ASSERT_LT(x, s->w) << "no label after the arrow";
  EXPECT_GE(x - arrowEnd, s->w * 5 / 100) << "the arrow runs into the label";
  SDL_FreeSurface(s);
}

// Active decoration pieces under the result screen, by position.
std::vector<std::pair<float, float>> Pieces(const Json& dump, const char* name) {
  std::vector<std::pair<float, float>> out;
  const Json* root = FindInDump(dump, "ResultScene");
  if (!root) return out;
  EachInDump(*root, [&](const Json& o) {
    if (o.value("name", "") == name && o.value("activeInHierarchy", false)) {
      out.emplace_back(o["position"][0].get<float>(), o["position"][1].get<float>());
    }
  });
  return out;
}

// Every finished game ends in falling confetti and bouncing stars for a few seconds, more of both
// on a new record; then the screen is still.
TEST_P(Screens, ResultScreenCelebratesForAFewSeconds) {
  std::size_t confetti[2] = {0, 0}, stars[2] = {0, 0};
  for (const bool record : {false, true}) {
    SCOPED_TRACE(record ? "new record" : "no record");
    TempDir dir;
    Launch run(dir, GetParam().width, GetParam().height, {},
               [&](eng::App& app) { app.GetPrefs().SetFloat("recBestScr0", 20); });
    run.ToTitle();
    run.Session().gm.StgNo = 0;
    run.Session().gm.Score = record ? 12 : 30;
    run.Scene().Instantiate(design::ResultScreen());
    run.Seconds(0.3);
    const Json early = Dump(run);
    run.Seconds(0.4);
    const Json later = Dump(run);
    const auto a = Pieces(early, "Confetti"), b = Pieces(later, "Confetti");
    confetti[record] = a.size();
    stars[record] = Pieces(early, "Star").size();
    ASSERT_GE(a.size(), 10u);
    ASSERT_EQ(a.size(), b.size());
    int onScreen = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
      EXPECT_LT(b[i].second, a[i].second) << "confetti falls";
      onScreen += std::fabs(a[i].second) * 100 < HalfHeight(run) ? 1 : 0;
    }
    EXPECT_GE(onScreen, 5) << "some confetti is in sight at once";
    EXPECT_GE(stars[record], 2u);
    EXPECT_NE(Pieces(early, "Star"), Pieces(later, "Star")) << "the stars bounce";

    run.Seconds(8);
    const Json still = Dump(run);
    EXPECT_TRUE(Pieces(still, "Confetti").empty()) << "the confetti has fallen by then";
    run.Seconds(0.4);
    EXPECT_EQ(Pieces(still, "Star"), Pieces(Dump(run), "Star")) << "the stars rest";
  }
  EXPECT_GT(confetti[1], confetti[0]);
  EXPECT_GT(stars[1], stars[0]);
}

// A screenshot's pixels, ARGB8888 row by row.
struct Shot {
  int w = 0, h = 0;
  std::vector<Uint32> px;
  Uint32 At(int x, int y) const { return px[static_cast<std::size_t>(y) * w + x]; }
};

Shot Screenshot(Launch& run, const std::string& path) {
  Shot out;
  if (!run.app->SaveScreenshot(path)) return out;
  SDL_Surface* raw = eng::testsupport::LoadPng(path.c_str());
  if (!raw) return out;
  SDL_Surface* s = SDL_ConvertSurfaceFormat(raw, SDL_PIXELFORMAT_ARGB8888, 0);
  SDL_FreeSurface(raw);
  if (!s) return out;
  out.w = s->w;
  out.h = s->h;
  for (int y = 0; y < s->h; ++y) {
    const auto* row = reinterpret_cast<const Uint32*>(static_cast<const Uint8*>(s->pixels) + y * s->pitch);
    out.px.insert(out.px.end(), row, row + s->w);
  }
  SDL_FreeSurface(s);
  return out;
}

// A part of a world box on the screen, in fractions of the box from its top left.
struct Area {
  int x0, y0, x1, y1;
};
Area Part(Launch& run, const Box& b, float fx0, float fy0, float fx1, float fy1) {
  const eng::Vec2 tl = run.app->WorldToScreen({b.left / 100, b.Top() / 100});
  const eng::Vec2 br = run.app->WorldToScreen({b.Right() / 100, b.bottom / 100});
  const float w = br.x - tl.x, h = br.y - tl.y;
  return {static_cast<int>(tl.x + w * fx0), static_cast<int>(tl.y + h * fy0), static_cast<int>(tl.x + w * fx1),
          static_cast<int>(tl.y + h * fy1)};
}

bool Ink(Uint32 p) { return ((p >> 16) & 0xFF) < 110 && ((p >> 8) & 0xFF) < 110 && (p & 0xFF) < 140; }
bool White(Uint32 p) { return ((p >> 16) & 0xFF) > 240 && ((p >> 8) & 0xFF) > 240 && (p & 0xFF) > 240; }

// Separate white shapes of at least `minArea` pixels in an area (4-connected).
int WhiteShapes(const Shot& shot, Area a, int minArea) {
  const int w = a.x1 - a.x0, h = a.y1 - a.y0;
  std::vector<char> seen(static_cast<std::size_t>(w) * h, 0);
  int shapes = 0;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      if (seen[y * w + x] || !White(shot.At(a.x0 + x, a.y0 + y))) continue;
      int area = 0;
      std::vector<std::pair<int, int>> stack{{x, y}};
      seen[y * w + x] = 1;
      while (!stack.empty()) {
        const auto [cx, cy] = stack.back();
        stack.pop_back();
        ++area;
        for (const auto& [nx, ny] : {std::pair{cx + 1, cy}, std::pair{cx - 1, cy}, std::pair{cx, cy + 1}, std::pair{cx, cy - 1}}) {
          if (nx < 0 || ny < 0 || nx >= w || ny >= h || seen[ny * w + nx]) continue;
          if (!White(shot.At(a.x0 + nx, a.y0 + ny))) continue;
          seen[ny * w + nx] = 1;
          stack.push_back({nx, ny});
        }
      }
      if (area >= minArea) ++shapes;
    }
  }
  return shapes;
}

// Each mode button shows its script as a large kana on its left, and one dot per question.
TEST_P(Screens, ModeButtonsShowTheScriptAndTheQuestionsAsPictures) {
  TempDir dir;
  Launch run(dir, GetParam().width, GetParam().height, {}, {}, true);
  run.ToTitle();
  const Json dump = Dump(run);
  const Shot shot = Screenshot(run, dir.Path("title.png"));
  ASSERT_GT(shot.w, 0);
  const float px = static_cast<float>(GetParam().width) / 640;  // screen pixels per design px
  for (int m = 0; m < 4; ++m) {
    SCOPED_TRACE(m);
    const Box b = Bounds(dump, "StartScene", "StageBtn" + std::to_string(m));
    // The badge at the left end: a large dark kana.
    const Area badge = Part(run, b, 0.02f, 0.1f, 0.3f, 0.9f);
    int ink = 0;
    for (int y = badge.y0; y < badge.y1; ++y) {
      for (int x = badge.x0; x < badge.x1; ++x) ink += Ink(shot.At(x, y)) ? 1 : 0;
    }
    EXPECT_GT(ink, (badge.x1 - badge.x0) * (badge.y1 - badge.y0) / 8) << "no large kana on the badge";
    // The lower right: a white dot for each question.
    const int dots = WhiteShapes(shot, Part(run, b, 0.56f, 0.5f, 0.97f, 0.97f), static_cast<int>(60 * px * px));
    EXPECT_EQ(dots, m % 2 == 0 ? 5 : 10);
  }
}

// Latin text is set in the proportional face: "Ver 1.0.0" is narrower than nine half-width cells
// of the kana face, as its dots and the narrow "1" and "r" make it.
TEST_P(Screens, VersionLineIsSetInAProportionalFace) {
  TempDir dir;
  Launch run(dir, GetParam().width, GetParam().height);
  ASSERT_TRUE(run.WaitForStart());
  const Json dump = Dump(run);
  const Json* version = FindInDump(dump, "VersionText");
  ASSERT_NE(version, nullptr);
  ASSERT_TRUE(version->contains("textSize"));
  const std::string text = (*version)["text"];
  EXPECT_EQ(text.rfind("Ver ", 0), 0u) << text;
  const float halfWidthCells = static_cast<float>(text.size()) * 24 / 2;  // 24: the line's font size
  EXPECT_LT((*version)["textSize"][0].get<float>(), 0.9f * halfWidthCells);
}

INSTANTIATE_TEST_SUITE_P(PhoneAndTablet, Screens, ::testing::Values(Size{1080, 1920}, Size{1536, 2048}), SizeName);

}  // namespace
}  // namespace screens_test
