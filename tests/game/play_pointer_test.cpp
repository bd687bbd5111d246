// Real hands on the covers: the platform's own events (mouse, fingers, focus, the window going
// away), pushed into the event queue as the desktop would deliver them.
#include <SDL.h>
#include <gtest/gtest.h>

#include <optional>

#include "PlayHarness.hpp"
#include "engine/gfx/Camera.hpp"
#include "game/play/NisncObjMng.hpp"

namespace {

using playtest::Launch;
using playtest::PlayHarness;

// The screen as the platform sees it: the output pixel of a world point, viewport offset included.
struct Screen {
  int width, height;
};
void PrintTo(const Screen& s, std::ostream* os) { *os << s.width << "x" << s.height; }

class Hands {
 public:
  Hands(PlayHarness& play, Screen screen) : play_(play), screen_(screen) {}

  // Output pixel of a world point: the scene's screen sits centred in the output.
  eng::Vec2 Pixel(eng::Vec2 world) const {
    const eng::Vec2 p = play_.App().WorldToScreen(world);
    const auto& ctx = play_.App().Ctx();
    return {p.x + (screen_.width - ctx.screenWidth) / 2, p.y + (screen_.height - ctx.screenHeight) / 2};
  }
  void Mouse(Uint32 type, eng::Vec2 world, bool held) {
    const eng::Vec2 p = Pixel(world);
    SDL_Event e{};
    e.type = type;
    if (type == SDL_MOUSEMOTION) {
      e.motion.x = static_cast<Sint32>(p.x);
      e.motion.y = static_cast<Sint32>(p.y);
      e.motion.state = held ? SDL_BUTTON_LMASK : 0;
    } else {
      e.button.button = SDL_BUTTON_LEFT;
      e.button.x = static_cast<Sint32>(p.x);
      e.button.y = static_cast<Sint32>(p.y);
    }
    SDL_PushEvent(&e);
  }
  void Finger(Uint32 type, SDL_FingerID id, eng::Vec2 world) {
    const eng::Vec2 p = Pixel(world);
    SDL_Event e{};
    e.type = type;
    e.tfinger.fingerId = id;
    e.tfinger.x = p.x / static_cast<float>(screen_.width);
    e.tfinger.y = p.y / static_cast<float>(screen_.height);
    SDL_PushEvent(&e);
  }
  void Window(Uint8 event) {
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.event = event;
    SDL_PushEvent(&e);
  }

 private:
  PlayHarness& play_;
  Screen screen_;
};

// Two covers a press reaches, each with the point it is pressed at, far enough apart to tell.
struct TwoCovers {
  eng::Object* first = nullptr;
  eng::Vec2 firstAt;
  eng::Object* second = nullptr;
  eng::Vec2 secondAt;
};

TwoCovers FindTwo(PlayHarness& play) {
  TwoCovers out;
  for (eng::Object* c : PlayHarness::Covers(play.Shown()->Owner())) {
    const eng::Vec2 at = PlayHarness::Centre(*c);
    if (play.HitAt(at) != c) continue;
    if (!out.first) {
      out.first = c;
      out.firstAt = at;
    } else if (std::abs(at.x - out.firstAt.x) + std::abs(at.y - out.firstAt.y) > 1.5f) {
      out.second = c;
      out.secondAt = at;
      return out;
    }
  }
  return out;
}

// The first question of a game on a screen of this size, its covers settled, two of them found.
struct FirstQuestion {
  explicit FirstQuestion(Screen screen)
      : play(Launch().Mode(0).Screen(screen.width, screen.height)), hands(play, screen) {
    EXPECT_TRUE(play.Until([&] { return play.Session().stage.clickFlag; }));
    play.Seconds(0.3);  // the covers have taken their depth
    c = FindTwo(play);
  }
  PlayHarness play;
  Hands hands;
  TwoCovers c;
};

class Pointers : public ::testing::TestWithParam<Screen> {};

// A press in progress when the window loses focus (or is minimised, or closes) never gets its
// release from the desktop; the platform ends it, so the cover hides as if let go outside.
TEST_P(Pointers, EveryWayTheWindowGoesAwayEndsTheDrag) {
  for (Uint8 away : {SDL_WINDOWEVENT_FOCUS_LOST, SDL_WINDOWEVENT_MINIMIZED, SDL_WINDOWEVENT_HIDDEN}) {
    SCOPED_TRACE(static_cast<int>(away));
    FirstQuestion q(GetParam());
    auto& [play, hands, c] = q;
    ASSERT_NE(c.first, nullptr);

    hands.Mouse(SDL_MOUSEBUTTONDOWN, c.firstAt, true);
    hands.Mouse(SDL_MOUSEMOTION, {c.firstAt.x + 0.5f, c.firstAt.y}, true);
    play.Frames(2);
    ASSERT_TRUE(c.first->Get<game::NisncObjMng>().Following());
    EXPECT_NEAR(c.first->Position().x, c.firstAt.x + 0.5f, 0.02f);

    hands.Window(away);
    play.Frames(2);
    EXPECT_FALSE(c.first->ActiveSelf()) << "the dragged cover is hidden";
    // The hovering mouse moves nothing now, and the next click is a fresh press.
    const eng::Vec3 left = c.first->Position();
    hands.Mouse(SDL_MOUSEMOTION, {0, 0}, false);
    play.Frames(2);
    EXPECT_EQ(c.first->Position().x, left.x);
    EXPECT_EQ(play.Ctx().input.pointerDown, false);
  }
}

// The desktop lost a release (let go over another window): the next motion without the button
// ends the press there instead of dragging the cover along.
TEST_P(Pointers, AMotionWithTheButtonUpEndsALostPress) {
  FirstQuestion q(GetParam());
  auto& [play, hands, c] = q;
  ASSERT_NE(c.first, nullptr);
  hands.Mouse(SDL_MOUSEBUTTONDOWN, c.firstAt, true);
  play.Frames(1);
  hands.Mouse(SDL_MOUSEMOTION, {c.firstAt.x - 1, c.firstAt.y}, false);
  play.Frames(2);
  EXPECT_FALSE(c.first->ActiveSelf());
}

// A finger on one cover and the mouse on another: each keeps its own press and its own cover.
TEST_P(Pointers, AFingerAndTheMouseEachDragTheirOwnCover) {
  FirstQuestion q(GetParam());
  auto& [play, hands, c] = q;
  ASSERT_NE(c.second, nullptr);

  hands.Finger(SDL_FINGERDOWN, 41, c.firstAt);
  hands.Mouse(SDL_MOUSEBUTTONDOWN, c.secondAt, true);
  play.Frames(1);
  ASSERT_TRUE(c.first->Get<game::NisncObjMng>().Following());
  ASSERT_TRUE(c.second->Get<game::NisncObjMng>().Following());

  // The mouse lets go: its cover hides, the finger's stays under the finger.
  hands.Mouse(SDL_MOUSEBUTTONUP, c.secondAt, false);
  play.Frames(1);
  EXPECT_FALSE(c.second->ActiveSelf());
  EXPECT_TRUE(c.first->ActiveSelf());

  const eng::Vec2 to{c.firstAt.x + 0.6f, c.firstAt.y - 0.4f};
  hands.Finger(SDL_FINGERMOTION, 41, to);
  hands.Mouse(SDL_MOUSEMOTION, {0, 0}, false);  // the mouse wanders off meanwhile
  play.Frames(1);
  EXPECT_NEAR(c.first->Position().x, to.x, 0.03f);
  EXPECT_NEAR(c.first->Position().y, to.y, 0.03f);

  hands.Finger(SDL_FINGERUP, 41, to);
  play.Frames(1);
  EXPECT_FALSE(c.first->ActiveSelf());
}

// 540x960 fills the output; 1920x1080 shows the game in a 3:4 viewport in the middle, so the
// platform's pixels are moved by the viewport's corner.
INSTANTIATE_TEST_SUITE_P(Screens, Pointers, ::testing::Values(Screen{540, 960}, Screen{1920, 1080}),
                         [](const auto& info) {
                           return std::to_string(info.param.width) + "x" + std::to_string(info.param.height);
                         });

}  // namespace
