// The app in a real window: it fits the display it opens on, and a resized window scales the game
// in its portrait viewport instead of cutting it.
#include <SDL.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "design/MainSceneBuild.hpp"
#include "design/PlayScene.hpp"
#include "app/Identity.hpp"
#include "engine/app/App.hpp"
#include "engine/core/Scene.hpp"
#include "engine/gfx/Camera.hpp"
#include "engine/gfx/SpriteRenderer.hpp"
#include "engine/io/Resources.hpp"
#include "engine/ui/Ui.hpp"
#include "game/common/Session.hpp"
#include "game/screens/LoadMng.hpp"
#include "tests/support/PictureCheck.hpp"
#include "tests/support/TempDir.hpp"

namespace {

extern "C" char** environ;

class RealWindow : public ::testing::Test {
 protected:
  void SetUp() override { Open(false); }

  void Open(bool play) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display (run under xvfb-run)";
    eng::AppOptions o;
    o.identity = moji::GameIdentity();
    o.headless = false;
    o.audio = false;
    o.echoLog = false;
    o.seed = 7;
    o.assetsDir = MOJI_TEST_ASSETS;
    o.settingOverrides = {{"data_dir", dir_.Path("data")},
                          {"cache_dir", dir_.Path("cache")},
                          {"house.base_url", "http://127.0.0.1:9"}};
    app_ = std::make_unique<eng::App>(o);
    if (play) {
      design::BuildPlayScene(app_->GetScene(), 0);
    } else {
      design::BuildGameMainScene(app_->GetScene());
    }
    for (Uint32 id = 1; !window_ && id < 8; ++id) window_ = SDL_GetWindowFromID(id);
  }

  // Frames until the window has taken its new size (the X server answers in its own time).
  void ResizeTo(int w, int h) {
    SDL_SetWindowSize(window_, w, h);
    for (int i = 0; i < 120; ++i) {
      app_->Frame();
      int ww = 0, wh = 0;
      SDL_GetWindowSize(window_, &ww, &wh);
      if (ww == w && wh == h) break;
    }
    app_->RunFrames(3);
  }

  TempDir dir_;
  std::unique_ptr<eng::App> app_;
  SDL_Window* window_ = nullptr;
};

// 540x960 does not fit a 1366x768 display: the first window is the largest of that shape that
// does, with room for a title bar, so none of it starts off-screen.
TEST_F(RealWindow, TheFirstWindowFitsTheDisplayInItsShape) {
  ASSERT_NE(window_, nullptr);
  int w = 0, h = 0;
  SDL_GetWindowSize(window_, &w, &h);
  EXPECT_LE(h, 768 - 48);
  EXPECT_GE(h, 768 - 48 - 2);
  EXPECT_NEAR(static_cast<double>(w) / h, 540.0 / 960.0, 0.005);
  EXPECT_EQ(app_->Ctx().screenWidth, w);
  EXPECT_EQ(app_->Ctx().screenHeight, h);
}

// Landscape and back: the game keeps its launch shape, centred, scaled to the height; back in the
// first size it fills the window again. Taps go through the viewport at every size.
TEST_F(RealWindow, ResizedToLandscapeAndBackTheGameScalesInItsViewport) {
  ASSERT_NE(window_, nullptr);
  int w0 = 0, h0 = 0;
  SDL_GetWindowSize(window_, &w0, &h0);
  const float camera = app_->Ctx().mainCamera->orthographicSize;

  ResizeTo(1280, 720);
  EXPECT_EQ(app_->Ctx().screenHeight, 720);
  EXPECT_NEAR(app_->Ctx().screenWidth, std::lround(720 * static_cast<double>(w0) / h0), 1);
  EXPECT_EQ(app_->Ctx().mainCamera->orthographicSize, camera) << "the layout keeps its launch metrics";

  // A click where the start button is drawn, in window pixels, starts the game.
  const game::Session& session = game::Session::Of(app_->Ctx());
  for (int i = 0; i < 1200 && !(session.load.mng && session.load.mng->StartButton &&
                                 session.load.mng->StartButton->ActiveInHierarchy());
       ++i) {
    app_->Frame();
    SDL_Delay(1);
  }
  ASSERT_TRUE(session.load.mng->StartButton->ActiveInHierarchy());
  const eng::Vec2 at = app_->UiToScreen(*session.load.mng->StartButton);
  const int offset = (1280 - app_->Ctx().screenWidth) / 2;
  for (Uint32 type : {SDL_MOUSEBUTTONDOWN, SDL_MOUSEBUTTONUP}) {
    SDL_Event e{};
    e.type = type;
    e.button.windowID = SDL_GetWindowID(window_);
    e.button.button = SDL_BUTTON_LEFT;
    e.button.x = static_cast<Sint32>(at.x) + offset;
    e.button.y = static_cast<Sint32>(at.y);
    SDL_PushEvent(&e);
    app_->Frame();
  }
  EXPECT_TRUE(app_->RunUntil(
      [&] {
        eng::Object* l = app_->GetScene().FindAny("LoadScene");
        return l && !l->ActiveSelf();
      },
      600));

  ResizeTo(w0, h0);
  EXPECT_EQ(app_->Ctx().screenWidth, w0);
  EXPECT_EQ(app_->Ctx().screenHeight, h0);
}

// Frames go straight to the window's buffer: a screenshot is the frame on show, the same while
// nothing changes and nothing is shown again, and in a landscape window it has the bars.
TEST_F(RealWindow, AScreenshotIsTheFrameTheWindowShows) {
  ASSERT_NE(window_, nullptr);
  ResizeTo(1280, 720);
  app_->RunFrames(10);
  const std::string a = dir_.Path("a.png"), b = dir_.Path("b.png");
  ASSERT_TRUE(app_->SaveScreenshot(a));
  const std::size_t shown = app_->ShownFrames();
  app_->RunFrames(5);
  ASSERT_TRUE(app_->SaveScreenshot(b));
  int w = 0, h = 0, w2 = 0, h2 = 0;
  const std::vector<Uint32> first = eng::testsupport::ReadPixels(a, &w, &h);
  const std::vector<Uint32> second = eng::testsupport::ReadPixels(b, &w2, &h2);
  ASSERT_EQ(w, 1280);
  ASSERT_EQ(h, 720);
  if (app_->ShownFrames() == shown) {
    EXPECT_TRUE(first == second) << "idle frames, yet the screenshots differ";
  }
  // The bars left and right are one colour; the game between them is not that colour alone.
  const Uint32 bar = first[360 * w + 2];
  EXPECT_EQ(first[360 * w + w - 3], bar);
  int other = 0;
  for (int x = 520; x < 760; x += 4) other += first[360 * w + x] != bar;
  EXPECT_GT(other, 10) << "nothing of the game between the bars";
}

// The game as a user starts it, on this display's GL (Xvfb's is Mesa's software rasteriser):
// left to itself it draws with SDL's software renderer and never loads the GL libraries; told
// otherwise by render.backend, it draws as told.
TEST(WindowRenderer, ASoftwareRasteriserIsNotDrawnWith) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display (run under xvfb-run)";
  struct Case {
    const char* backend;
    const char* renderer;
    bool loadsGl;
  } cases[] = {{"", "software", false}, {"software", "software", false}, {"gpu", "opengl", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("render.backend=") + c.backend);
    TempDir dir;
    const std::string err = dir.Path("err");
    std::vector<std::string> args = {MOJI_BINARY, "--frames", "20", "--screen", "540x960", "--data-dir",
                                     dir.Path("data"), "--cache-dir", dir.Path("cache"), "--set",
                                     "house.base_url=http://127.0.0.1:9"};
    if (*c.backend) args.insert(args.end(), {"--set", std::string("render.backend=") + c.backend});
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // The dynamic loader names every library the game itself loads.
    std::vector<std::string> env = {"LD_DEBUG=files", "SDL_AUDIODRIVER=dummy",
                                    std::string("DISPLAY=") + std::getenv("DISPLAY")};
    // A sanitized build's own settings (the leak suppressions for system libraries) go along.
    for (const char* name : {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS"}) {
      if (const char* v = std::getenv(name)) env.push_back(std::string(name) + "=" + v);
    }
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&files, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, MOJI_BINARY, &files, nullptr, argv.data(), envp.data()), 0);
    posix_spawn_file_actions_destroy(&files);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    std::ifstream in(err);
    std::stringstream text;
    text << in.rdbuf();
    const std::string log = text.str();
    EXPECT_NE(log.find(std::string("Renderer: ") + c.renderer), std::string::npos) << log.substr(0, 4000);
    EXPECT_EQ(log.find("file=libGL") != std::string::npos, c.loadsGl);
  }
}

// A w x h picture whose alpha runs from none to full across it, its colours varying pixel by pixel.
std::vector<std::uint32_t> SoftPattern(int w, int h) {
  std::vector<std::uint32_t> px(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      px[static_cast<std::size_t>(y) * static_cast<std::size_t>(w) + static_cast<std::size_t>(x)] =
          (static_cast<std::uint32_t>((x * 37 + y * 11) & 0xFF) << 24) |
          (static_cast<std::uint32_t>((x * 5 + y * 29) & 0xFF) << 16) |
          (static_cast<std::uint32_t>((x * y) & 0xFF) << 8) | static_cast<std::uint32_t>((x + y) * 255 / (w + h));
    }
  }
  return px;
}

// n opaque pixels of scattered colours.
std::vector<std::uint32_t> SolidPattern(std::size_t n) {
  std::vector<std::uint32_t> px(n);
  for (std::size_t i = 0; i < n; ++i) px[i] = (static_cast<std::uint32_t>(i * 2654435761u) & 0xFFFFFF00u) | 0xFF;
  return px;
}

// Pictures in a window drawn by SDL's software renderer, as its shortcuts put them on the window's
// framebuffer, against SDL's own blending: soft pictures (three from files, one partly off the
// screen, one big enough to be split over threads by rows and wider than the screen, one stretched
// where it is read, two turned, one of them mirrored and partly off the screen) and a stretched
// solid one, at opacities near none, half, near full and full, over an opaque background.
TEST(WindowRenderer, PicturesInASoftwareWindowBlendAsSdlDoes) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display (run under xvfb-run)";
  const std::vector<std::uint32_t> soft = SoftPattern(200, 150), solid = SolidPattern(90 * 120);
  const auto shot = [&](bool shortcuts, float alpha, const std::string& file) {
    TempDir dir;
    eng::AppOptions o;
    o.identity = moji::GameIdentity();
    o.headless = false;
    o.audio = false;
    o.echoLog = false;
    o.seed = 7;
    o.scaleCache = shortcuts;
    o.width = 360;
    o.height = 640;
    o.assetsDir = MOJI_TEST_ASSETS;
    o.settingOverrides = {{"data_dir", dir.Path("data")}, {"cache_dir", dir.Path("cache")},
                          {"render.backend", "software"}};
    eng::App app(o);
    EXPECT_TRUE(app.GetLog().Contains("Renderer: software"));
    eng::Scene& scene = app.GetScene();
    eng::Object& cam = scene.CreateObject("Main Camera");
    cam.localPosition = {0, 0, -10};
    cam.Add<eng::Camera>().orthographicSize = 3.2f;
    const eng::PictureRef solidPic = app.CreatePicture("Solid", 90, 120, solid.data());
    const eng::PictureRef softPic = app.CreatePicture("Soft", 200, 150, soft.data());
    const eng::PictureRef panel = app.Ctx().resources->LoadPicture("Panel/Notice");
    const eng::PictureRef flower = app.Ctx().resources->LoadPicture("Deco/Flower");
    const eng::PictureRef cloud = app.Ctx().resources->LoadPicture("Deco/Cloud");
    struct Placed {
      eng::PictureRef pic;
      eng::Vec3 at;
      eng::Vec2 scale;
      float alpha;
      float turn = 0;
    } placed[] = {{solidPic, {0, 0, 5}, {4.0f, 5.4f}, 1}, {panel, {0.3f, -0.4f, 3}, {1, 1}, alpha}, {cloud, {1.1f, 2.2f, 2}, {1.37f, 0.81f}, alpha}, {flower, {-1.5f, 0.9f, 1}, {1, 1}, alpha, 23.5f},
                  {flower, {1.7f, -0.2f, 1}, {1, -1}, alpha, -61}, {softPic, {-0.4f, 1.1f, 0}, {1, 1}, alpha},
                  {solidPic, {0.6f, -1.2f, 0}, {1.7f, 1.3f}, alpha}, {flower, {0.4f, 0.3f, 1}, {1, 1}, alpha},
                  {cloud, {-1.3f, -2.9f, 1}, {1, 1}, alpha}};
    for (const Placed& p : placed) {
      eng::Object& obj = scene.CreateObject("Pic");
      obj.localPosition = p.at;
      obj.localScale = {p.scale.x, p.scale.y, 1};
      obj.localRotation = p.turn;
      auto& r = obj.Add<eng::SpriteRenderer>();
      r.sprite = p.pic;
      r.color = {1, 1, 1, p.alpha};
    }
    app.RunFrames(3);
    const std::string path = dir.Path(file);
    EXPECT_TRUE(app.SaveScreenshot(path));
    int w = 0, h = 0;
    auto px = eng::testsupport::ReadPixels(path, &w, &h);
    EXPECT_EQ(w * h, static_cast<int>(px.size()));
    return px;
  };
  for (float alpha : {0.02f, 0.5f, 0.98f, 1.0f}) {
    SCOPED_TRACE("opacity " + std::to_string(alpha));
    const auto a = shot(false, alpha, "plain.png"), b = shot(true, alpha, "blended.png");
    ASSERT_FALSE(a.empty());
    ASSERT_EQ(a.size(), b.size());
    std::size_t differ = 0;
    for (std::size_t i = 0; i < a.size(); ++i) differ += a[i] != b[i] ? 1 : 0;
    EXPECT_EQ(differ, 0u);
  }
}

// What a software window's framebuffer holds after each frame, where only what changed is drawn
// again, against the same frame drawn whole (the screenshot draws it again): the same colours.
std::vector<Uint32> FramebufferColours(SDL_Window* window) {
  const SDL_Surface* s = SDL_GetWindowSurface(window);
  std::vector<Uint32> px;
  if (!s) return px;
  for (int y = 0; y < s->h; ++y) {
    const auto* row = reinterpret_cast<const Uint32*>(static_cast<const Uint8*>(s->pixels) + y * s->pitch);
    for (int x = 0; x < s->w; ++x) px.push_back(row[x] & 0xFFFFFFu);
  }
  return px;
}

std::size_t Differing(const std::vector<Uint32>& a, const std::vector<Uint32>& b) {
  std::size_t n = a.size() == b.size() ? 0 : std::max(a.size(), b.size());
  for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) n += a[i] != b[i] ? 1 : 0;
  return n;
}

// Pictures that move (one from a file), turn, swell, fade, come and go over a stretched
// background, one partly off the edge, one across a turned one, while the rest stands still.
TEST(WindowRenderer, AFrameDrawnWhereItChangedIsTheWholeFrame) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display (run under xvfb-run)";
  const std::vector<std::uint32_t> soft = SoftPattern(120, 90), solid = SolidPattern(90 * 120);
  TempDir dir;
  eng::AppOptions o;
  o.identity = moji::GameIdentity();
  o.headless = false;
  o.audio = false;
  o.echoLog = false;
  o.seed = 7;
  o.width = 360;
  o.height = 640;
  o.assetsDir = MOJI_TEST_ASSETS;
  o.settingOverrides = {{"data_dir", dir.Path("data")}, {"cache_dir", dir.Path("cache")},
                        {"render.backend", "software"}};
  eng::App app(o);
  ASSERT_TRUE(app.GetLog().Contains("Renderer: software"));
  SDL_Window* window = nullptr;
  for (Uint32 id = 1; !window && id < 8; ++id) window = SDL_GetWindowFromID(id);
  ASSERT_NE(window, nullptr);
  eng::Scene& scene = app.GetScene();
  eng::Object& cam = scene.CreateObject("Main Camera");
  cam.localPosition = {0, 0, -10};
  cam.Add<eng::Camera>().orthographicSize = 3.2f;
  const eng::PictureRef solidPic = app.CreatePicture("Solid", 90, 120, solid.data());
  const eng::PictureRef softPic = app.CreatePicture("Soft", 120, 90, soft.data());
  const auto place = [&](const eng::PictureRef& pic, eng::Vec3 at, eng::Vec2 scale) -> eng::Object& {
    eng::Object& obj = scene.CreateObject("Pic");
    obj.localPosition = at;
    obj.localScale = {scale.x, scale.y, 1};
    obj.Add<eng::SpriteRenderer>().sprite = pic;
    return obj;
  };
  place(solidPic, {0, 0, 5}, {4.0f, 5.4f});
  eng::Object& still = place(softPic, {0.2f, 0.4f, 1}, {1, 1});
  eng::Object& moving = place(softPic, {-1.0f, 2.0f, 0}, {1, 1});
  eng::Object& turning = place(softPic, {1.0f, -1.5f, 0}, {1, 1});
  eng::Object& swelling = place(solidPic, {-1.2f, -2.2f, 0}, {1, 1});
  eng::Object& fading = place(softPic, {0.9f, 1.0f, 0}, {1, 1});
  eng::Object& edge = place(softPic, {-1.9f, -0.3f, 0}, {1, 1});
  eng::Object& tilted = place(softPic, {-0.3f, 2.3f, 2}, {1, 1});  // under the moving one's way
  eng::Object& flower = place(app.Ctx().resources->LoadPicture("Deco/Flower"), {0.5f, -0.2f, 0.5f}, {1, 1});
  eng::Object& blinking = place(softPic, {0.6f, -2.6f, 0.2f}, {1, 1});  // comes and goes between the others
  tilted.localRotation = 30;
  (void)still;
  std::size_t framesChecked = 0;
  for (int f = 0; f < 40; ++f) {
    moving.localPosition.x = -1.0f + 0.031f * static_cast<float>(f);
    turning.localRotation = 7.3f * static_cast<float>(f);
    const float k = 1.0f + 0.02f * static_cast<float>(f);
    swelling.localScale = {k, k, 1};
    fading.Find<eng::SpriteRenderer>()->color.a = 0.3f + 0.6f * static_cast<float>(f % 10) / 10.0f;
    edge.localPosition.y = -0.3f + 0.017f * static_cast<float>(f);
    flower.localPosition.y = -0.2f + 0.023f * static_cast<float>(f);
    blinking.SetActive(f % 5 < 3);
    app.RunFrames(1);
    if (f < 3 || f % 3 != 0) continue;  // frames drawn in part build on the ones before
    SCOPED_TRACE("frame " + std::to_string(f));
    const std::vector<Uint32> drawn = FramebufferColours(window);
    ASSERT_TRUE(app.SaveScreenshot(dir.Path("whole.png")));
    const std::vector<Uint32> whole = FramebufferColours(window);
    ASSERT_FALSE(whole.empty());
    EXPECT_EQ(Differing(drawn, whole), 0u);
    ++framesChecked;
  }
  EXPECT_GT(framesChecked, 10u);
}

// A real window manager on the display, so that a window can be minimised as a user does it.
class UnderAWindowManager : public RealWindow {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display (run under xvfb-run)";
    char name[] = "openbox";
    char flag[] = "--sm-disable";
    char* argv[] = {name, flag, nullptr};
    if (posix_spawnp(&wm_, "openbox", nullptr, nullptr, argv, environ) != 0) {
      wm_ = 0;
      GTEST_SKIP() << "openbox is not installed";
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(700));  // it takes the display
    Open(true);
  }
  void TearDown() override {
    app_.reset();
    if (wm_ > 0) {
      kill(wm_, SIGTERM);
      waitpid(wm_, nullptr, 0);
    }
  }
  pid_t wm_ = 0;
};

// Minimised during a game: the child's clock and the sound stand still and no frame is drawn,
// for as long as it stays down; restored, the game goes on from where it was.
TEST_F(UnderAWindowManager, AMinimisedGameStandsStillUntilRestored) {
  ASSERT_NE(window_, nullptr);
  app_->RunFrames(30);
  SDL_MinimizeWindow(window_);
  for (int i = 0; i < 200 && !app_->Hidden(); ++i) {
    app_->Frame();
    SDL_Delay(5);
  }
  ASSERT_TRUE(app_->Hidden()) << "the window manager did not minimise the window";
  const double before = app_->Ctx().time.time;
  const std::uint64_t frame = app_->Ctx().time.frame;
  const auto wallStart = std::chrono::steady_clock::now();
  while (std::chrono::steady_clock::now() - wallStart < std::chrono::milliseconds(1500)) app_->Frame();
  EXPECT_EQ(app_->Ctx().time.time, before) << "the game clock ran while minimised";
  EXPECT_EQ(app_->Ctx().time.frame, frame) << "frames ran while minimised";
  EXPECT_TRUE(app_->AudioPaused());

  SDL_RestoreWindow(window_);
  for (int i = 0; i < 200 && app_->Hidden(); ++i) {
    app_->Frame();
    SDL_Delay(5);
  }
  ASSERT_FALSE(app_->Hidden());
  app_->RunFrames(5);
  EXPECT_FALSE(app_->AudioPaused());
  EXPECT_GT(app_->Ctx().time.time, before);
  EXPECT_LT(app_->Ctx().time.time, before + 1.0) << "the minimised time counted";
}

}  // namespace
