// What a child sees of an answer button is what it can tap: a cover takes a press over its whole
// picture square, so a cover picture with wide transparent margins steals taps from buttons that
// show through those margins. Measured on the generated pictures, as the game draws them.
#include <SDL.h>
#include "tests/support/PngFiles.hpp"
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <iomanip>
#include <iostream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "PlayHarness.hpp"

namespace {

using playtest::Launch;
using playtest::PlayHarness;

constexpr int kSolid = 128;  // alpha from which a pixel counts as drawn

// The alpha channel of a generated picture, in its densest stored form.
struct AlphaMap {
  int w = 0, h = 0;
  std::vector<std::uint8_t> a;
  std::uint8_t At(int x, int y) const { return a[static_cast<std::size_t>(y) * w + x]; }
  double SolidShare() const {
    long solid = 0;
    for (std::uint8_t v : a) solid += v >= kSolid;
    return a.empty() ? 0 : static_cast<double>(solid) / static_cast<double>(a.size());
  }
};

AlphaMap LoadAlpha(const std::string& path) {
  AlphaMap m;
  SDL_Surface* raw = nullptr;
  for (int density = 3; density >= 1 && !raw; --density) {
    const std::string file = std::string(MOJI_TEST_ASSETS) + "/" + path + (density > 1 ? "@" + std::to_string(density) + "x" : "") + ".png";
    raw = eng::testsupport::LoadPng(file.c_str());
  }
  if (!raw) return m;
  SDL_Surface* rgba = SDL_ConvertSurfaceFormat(raw, SDL_PIXELFORMAT_RGBA32, 0);
  SDL_FreeSurface(raw);
  if (!rgba) return m;
  m.w = rgba->w;
  m.h = rgba->h;
  m.a.resize(static_cast<std::size_t>(m.w) * m.h);
  for (int y = 0; y < m.h; ++y) {
    const auto* row = static_cast<const std::uint8_t*>(rgba->pixels) + y * rgba->pitch;
    for (int x = 0; x < m.w; ++x) m.a[static_cast<std::size_t>(y) * m.w + x] = row[x * 4 + 3];
  }
  SDL_FreeSurface(rgba);
  return m;
}

class Alphas {
 public:
  const AlphaMap& Of(const eng::Picture& picture) {
    auto it = maps_.find(picture.name);
    if (it == maps_.end()) it = maps_.emplace(picture.name, LoadAlpha(picture.name)).first;
    return it->second;
  }
  // Whether the object's picture is drawn solid at `world`, through its position, scale and turn.
  bool SolidAt(const eng::Object& o, eng::Vec2 world) {
    const auto* r = o.Find<eng::SpriteRenderer>();
    if (!r || !r->Enabled() || !r->sprite || r->sprite->Empty()) return false;
    const eng::Picture& pic = *r->sprite;
    const AlphaMap& m = Of(pic);
    if (m.a.empty()) return false;
    const eng::Vec2 local = o.InverseTransformPoint(world);
    const eng::Vec2 size = pic.SizeUnits();
    const int x = static_cast<int>(std::floor((local.x + size.x / 2) / size.x * m.w));
    const int y = static_cast<int>(std::floor((size.y / 2 - local.y) / size.y * m.h));
    if (x < 0 || y < 0 || x >= m.w || y >= m.h) return false;
    return m.At(x, y) >= kSolid;
  }

 private:
  std::map<std::string, AlphaMap> maps_;
};

struct Tally {
  long visible = 0;  // solid button pixels that no cover is drawn over
  long stolen = 0;   // ... of which a press reaches a cover
  long seenButUntappable = 0;  // buttons that show a fair part of themselves, none of it tappable
  int questions = 0;
  std::set<int> layouts;
};

constexpr float kStep = 0.02f;  // world units: about two design pixels

void MeasureShownQuestion(PlayHarness& play, Alphas& alphas, Tally& tally) {
  game::StageMng& stage = *play.Shown();
  std::vector<const eng::Object*> covers;
  for (const eng::Object* c : PlayHarness::Covers(stage.Owner())) {
    if (c->ActiveSelf()) covers.push_back(c);
  }
  ++tally.questions;
  tally.layouts.insert(play.ShownIndex());
  for (eng::Object* button : stage.Btns) {
    const eng::Bounds b = button->Get<eng::SpriteRenderer>().WorldBounds();
    long solid = 0, visible = 0, reached = 0;
    for (float y = b.center.y - b.extents.y + kStep / 2; y < b.center.y + b.extents.y; y += kStep) {
      for (float x = b.center.x - b.extents.x + kStep / 2; x < b.center.x + b.extents.x; x += kStep) {
        const eng::Vec2 p{x, y};
        if (!alphas.SolidAt(*button, p)) continue;
        ++solid;
        bool hidden = false;
        for (const eng::Object* c : covers) {
          if (alphas.SolidAt(*c, p)) {
            hidden = true;
            break;
          }
        }
        if (hidden) continue;
        ++visible;
        eng::Object* hit = play.HitAt(p);
        if (PlayHarness::IsCover(hit)) ++tally.stolen;
        if (hit == button) ++reached;
      }
    }
    tally.visible += visible;
    // A tenth of a button in sight is a target a child aims at.
    if (solid > 0 && visible * 10 >= solid && reached == 0) ++tally.seenButUntappable;
  }
}

// Over the first questions of games in every mode, each laid out afresh: the share of the button
// pixels in sight whose press a cover takes instead of the button.
TEST(CoverTaps, WhatShowsOfAButtonTakesItsTap) {
  Alphas alphas;
  Tally tally;
  for (int mode = 0; mode < 4; ++mode) {
    for (std::uint32_t seed : {3u, 11u, 29u}) {
      SCOPED_TRACE("mode " + std::to_string(mode) + " seed " + std::to_string(seed));
      PlayHarness play(Launch().Mode(mode).Seed(seed).SoundFlag(1));
      for (int q = 0; q < 3; ++q) {
        ASSERT_TRUE(play.Until([&] { return play.Session().stage.clickFlag; }));
        MeasureShownQuestion(play, alphas, tally);
        if (q < 2) play.AnswerCorrectly();
      }
    }
  }
  EXPECT_EQ(tally.layouts.size(), 5u) << "every layout and cover theme is measured";
  ASSERT_GT(tally.visible, 0);
  const double share = static_cast<double>(tally.stolen) / static_cast<double>(tally.visible);
  std::ostringstream line;
  line << std::fixed << std::setprecision(1) << "cover taps: " << tally.stolen << " of " << tally.visible
       << " visible button pixels (" << 100 * share << "%) send their tap to a cover, over " << tally.questions
       << " questions; " << tally.seenButUntappable << " buttons in sight cannot be tapped";
  std::cout << line.str() << std::endl;
  std::ostringstream percent;
  percent << std::fixed << std::setprecision(1) << 100 * share;
  RecordProperty("stolen_percent", percent.str());
  RecordProperty("visible_pixels", std::to_string(tally.visible));
  // What is left are the covers' rounded corners and soft edges.
  EXPECT_LE(share, 0.03);
  EXPECT_EQ(tally.seenButUntappable, 0);
}

// Each cover picture is solid over nearly all of its square, the tap area it gets.
TEST(CoverTaps, EveryCoverPictureFillsItsSquare) {
  const char* themes[5] = {"leaf", "cloud", "flower", "fruit", "star"};
  for (int stage = 0; stage < 5; ++stage) {
    for (int i = 0; i < 5; ++i) {
      const std::string path = "Stage" + std::to_string(stage) + "/" + std::to_string(i);
      SCOPED_TRACE(path);
      const AlphaMap m = LoadAlpha(path);
      ASSERT_FALSE(m.a.empty());
      EXPECT_EQ(m.w, m.h) << "a cover's tap area is its picture's square";
      const double fill = m.SolidShare();
      std::cout << std::fixed << std::setprecision(1) << "cover fill: " << path << " (" << themes[stage] << "-" << i
                << ") " << 100 * fill << "%" << std::endl;
      EXPECT_GE(fill, 0.85);
    }
  }
}

}  // namespace
