// World side of the backend: camera mapping, tap dispatch through scripted input, drawn bounds,
// screenshots, the scene dump and the frame loop's own rules.
#include <nlohmann/json.hpp>

#include "BackendFixture.hpp"
#include "engine/gfx/BoxCollider2D.hpp"
#include "engine/gfx/SpriteRenderer.hpp"
#include "engine/io/Device.hpp"
#include "engine/io/Prefs.hpp"
#include "engine/ui/Ui.hpp"

namespace {

using eng::Vec2;

struct PressLog : eng::Component {
  ENG_COMPONENT(PressLog)
  int presses = 0, releases = 0;
  void OnPress() override { ++presses; }
  void OnRelease() override { ++releases; }
};

struct EscapeWatch : eng::Component {
  ENG_COMPONENT(EscapeWatch)
  int seen = 0;
  void Update() override { seen += Ctx().input.escapeDown ? 1 : 0; }
};

eng::Object& TapBox(eng::Scene& scene, const char* name, eng::Vec3 at, Vec2 size) {
  eng::Object& o = scene.CreateObject(name);
  o.localPosition = at;
  o.Add<eng::BoxCollider2D>().size = size;
  o.Add<PressLog>();
  return o;
}

TEST_F(BackendTest, PortraitCameraMapsScreenAndWorldBothWays) {
  eng::App& app = MakeApp(1080, 1920);
  eng::Camera& cam = AddCamera(5.69f);
  const float ppu = 1920 / (2 * 5.69f);
  EXPECT_NEAR(cam.PixelsPerUnit(), ppu, 1e-3);
  struct Case {
    Vec2 screen, world;
  } cases[] = {
      {{540, 960}, {0, 0}},
      {{0, 0}, {-540 / ppu, 5.69f}},
      {{1080, 1920}, {540 / ppu, -5.69f}},
      {{540 + ppu, 960 - 2 * ppu}, {1, 2}},
  };
  for (const Case& c : cases) {
    const Vec2 w = cam.ScreenToWorld(c.screen);
    EXPECT_NEAR(w.x, c.world.x, 1e-3) << c.screen.x << "," << c.screen.y;
    EXPECT_NEAR(w.y, c.world.y, 1e-3) << c.screen.x << "," << c.screen.y;
    const Vec2 back = app.WorldToScreen(w);
    EXPECT_NEAR(back.x, c.screen.x, 1e-2);
    EXPECT_NEAR(back.y, c.screen.y, 1e-2);
  }
}

TEST_F(BackendTest, NearestTapAreaTakesThePressAndKeepsItsRelease) {
  eng::App& app = MakeApp();
  AddCamera();
  eng::Scene& scene = app.GetScene();
  eng::Object& far = TapBox(scene, "Far", {0, 0, 2}, {2, 2});
  eng::Object& near = TapBox(scene, "Near", {0.5f, 0, -1}, {2, 2});
  eng::Object& hidden = TapBox(scene, "Hidden", {0, 0, -5}, {2, 2});
  hidden.SetActive(false);

  app.PressWorld({0.2f, 0});
  app.Frame();
  EXPECT_EQ(near.Get<PressLog>().presses, 1);
  EXPECT_EQ(far.Get<PressLog>().presses, 0);
  EXPECT_EQ(hidden.Get<PressLog>().presses, 0);
  app.ReleaseWorld({4, 4});  // far away from every tap area
  app.Frame();
  EXPECT_EQ(near.Get<PressLog>().releases, 1);
  EXPECT_EQ(far.Get<PressLog>().releases, 0);

  app.TapWorld({-0.8f, 0});  // only the far one is under this point
  EXPECT_EQ(far.Get<PressLog>().presses, 1);
  EXPECT_EQ(far.Get<PressLog>().releases, 1);
  EXPECT_EQ(near.Get<PressLog>().presses, 1);
}

TEST_F(BackendTest, DrawnBoundsFollowRotationAndScale) {
  eng::App& app = MakeApp(1080, 1920);
  AddCamera(5.69f);
  const float ppu = 1920 / (2 * 5.69f);
  const std::vector<std::uint32_t> px(200 * 100, 0xFFFFFFFF);
  eng::PictureRef pic = app.CreatePicture("Wide", 200, 100, px.data());  // 2 x 1 units
  eng::Scene& scene = app.GetScene();
  struct Case {
    const char* name;
    float rotation;
    Vec2 scale;
    Vec2 size;  // expected drawn size in world units
  } cases[] = {{"Plain", 0, {1, 1}, {2, 1}},
               {"Quarter", 90, {1, 1}, {1, 2}},
               {"Scaled", 0, {1.5f, 0.5f}, {3, 0.5f}},
               {"Diagonal", 45, {1, 1}, {2.1213f, 2.1213f}},
               {"Mirrored", 0, {-1, 2}, {2, 2}}};
  for (const Case& c : cases) {
    eng::Object& o = scene.CreateObject(c.name);
    o.localPosition = {1, -1, 0};
    o.localRotation = c.rotation;
    o.localScale = {c.scale.x, c.scale.y, 1};
    o.Add<eng::SpriteRenderer>().sprite = pic;
  }
  app.Frame();
  const auto draws = app.LastWorldDraws();
  ASSERT_EQ(draws.size(), std::size(cases));
  for (const auto& d : draws) {
    const Case& c = *std::find_if(std::begin(cases), std::end(cases), [&](const Case& k) { return d.object->name == k.name; });
    EXPECT_NEAR(d.width, c.size.x * ppu, 0.5) << c.name;
    EXPECT_NEAR(d.height, c.size.y * ppu, 0.5) << c.name;
    EXPECT_NEAR(d.left + d.width / 2, 540 + ppu, 0.5) << c.name;
    EXPECT_NEAR(d.top + d.height / 2, 960 + ppu, 0.5) << c.name;
    // The engine's own world bounds agree with what was drawn.
    const eng::Bounds b = d.object->Get<eng::SpriteRenderer>().WorldBounds();
    EXPECT_NEAR(b.Width() * ppu, d.width, 0.5) << c.name;
  }
}

TEST_F(BackendTest, DrawingOrderIsSortingOrderThenFarthestFirst) {
  eng::App& app = MakeApp();
  AddCamera();
  const std::vector<std::uint32_t> px(4 * 4, 0xFFFFFFFF);
  eng::PictureRef pic = app.CreatePicture("Dot", 4, 4, px.data());
  eng::Scene& scene = app.GetScene();
  struct Case {
    const char* name;
    int order;
    float z;
  } cases[] = {{"TopNear", 1, -1}, {"BackFar", 0, 5}, {"TopFar", 1, 3}, {"BackNear", 0, -2}};
  for (const Case& c : cases) {
    eng::Object& o = scene.CreateObject(c.name);
    o.localPosition = {0, 0, c.z};
    auto& r = o.Add<eng::SpriteRenderer>();
    r.sprite = pic;
    r.sortingOrder = c.order;
  }
  eng::Object& off = scene.CreateObject("Off");
  off.Add<eng::SpriteRenderer>().sprite = pic;
  off.Get<eng::SpriteRenderer>().SetEnabled(false);
  app.Frame();
  std::vector<std::string> names;
  for (const auto& d : app.LastWorldDraws()) names.push_back(d.object->name);
  EXPECT_EQ(names, (std::vector<std::string>{"BackFar", "BackNear", "TopFar", "TopNear"}));
}

TEST_F(BackendTest, HeadlessScreenshotIsTheDrawnFrame) {
  eng::App& app = MakeApp(320, 480);
  eng::Camera& cam = AddCamera();
  cam.background = {0, 0, 0, 1};
  const std::vector<std::uint32_t> px(100 * 100, 0xFF0000FF);  // opaque red
  eng::Object& o = app.GetScene().CreateObject("Red");
  o.Add<eng::SpriteRenderer>().sprite = app.CreatePicture("Red", 100, 100, px.data());
  const std::string shot = Dir() + "/shot.png";
  EXPECT_FALSE(app.SaveScreenshot(shot));  // nothing drawn yet
  EXPECT_TRUE(app.GetLog().Contains(shot));
  app.RunFrames(2);
  ASSERT_TRUE(app.SaveScreenshot(shot));

  SDL_Surface* loaded = eng::testsupport::LoadPng(shot.c_str());
  ASSERT_NE(loaded, nullptr);
  SDL_Surface* s = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_ARGB8888, 0);
  SDL_FreeSurface(loaded);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->w, 320);
  EXPECT_EQ(s->h, 480);
  auto at = [&](int x, int y) { return static_cast<const Uint32*>(s->pixels)[y * s->pitch / 4 + x]; };
  EXPECT_EQ(at(160, 240), 0xFFFF0000u);  // centre: the picture
  EXPECT_EQ(at(2, 2), 0xFF000000u);      // corner: the background
  SDL_FreeSurface(s);
}

TEST_F(BackendTest, SceneDumpListsObjectsWithTheirComponents) {
  eng::App& app = MakeApp();
  AddCamera();
  eng::Scene& scene = app.GetScene();
  eng::Object& box = TapBox(scene, "Box", {1, 2, 0}, {1, 1});
  box.AddChild("Inner").SetActive(false);
  eng::Object& canvas = scene.CreateObject("Canvas");
  canvas.Add<eng::Canvas>();
  eng::Object& label = canvas.AddChild("Label");
  label.Add<eng::RectTransform>();
  label.Add<eng::Text>().text = "あいう";
  app.Frame();

  const auto j = nlohmann::json::parse(app.DumpSceneJson());
  const auto& roots = j.at("objects");
  ASSERT_EQ(roots.size(), 3u);
  EXPECT_EQ(roots[0].at("name"), "Main Camera");
  EXPECT_EQ(roots[0].at("components"), nlohmann::json::array({"Camera"}));
  EXPECT_EQ(roots[1].at("components"), nlohmann::json::array({"BoxCollider2D", "PressLog"}));
  EXPECT_EQ(roots[1].at("position"), nlohmann::json::array({1.0, 2.0, 0.0}));
  EXPECT_EQ(roots[1].at("children")[0].at("name"), "Inner");
  EXPECT_EQ(roots[1].at("children")[0].at("active"), false);
  EXPECT_EQ(roots[2].at("canvasEnabled"), true);
  const auto& l = roots[2].at("children")[0];
  EXPECT_EQ(l.at("components"), nlohmann::json::array({"RectTransform", "Text"}));
  EXPECT_EQ(l.at("text"), "あいう");
}

TEST_F(BackendTest, EscapeArrivesForOneFrame) {
  eng::App& app = MakeApp();
  auto& watch = app.GetScene().CreateObject("Watch").Add<EscapeWatch>();
  app.Frame();
  app.PressEscape();
  app.RunFrames(3);
  EXPECT_EQ(watch.seen, 1);
}

TEST_F(BackendTest, HeadlessClockIsVirtualAndRunStopsOnQuit) {
  eng::App& app = MakeApp();
  app.RunFrames(60);
  EXPECT_NEAR(app.Ctx().time.time, 1.0, 1e-6);
  EXPECT_EQ(app.Ctx().time.frame, 60u);

  app.Ctx().exitCode = 7;
  EXPECT_TRUE(app.RunUntil([&] { return app.Ctx().time.frame >= 65; }, 100));
  app.GetDevice().Quit();
  EXPECT_EQ(app.Run(), 7);  // stops at once: the device asked to quit
  EXPECT_EQ(app.Ctx().time.frame, 65u);
}

TEST_F(BackendTest, SeedMakesTheSharedGeneratorRepeat) {
  auto draws = [&](std::uint32_t seed) {
    auto o = Options();
    o.seed = seed;
    eng::App& app = MakeApp(o);
    std::vector<int> v;
    for (int i = 0; i < 8; ++i) v.push_back(app.Ctx().random.Range(0, 1000));
    return v;
  };
  EXPECT_EQ(draws(42), draws(42));
  EXPECT_NE(draws(42), draws(43));
}

TEST_F(BackendTest, ContextCarriesThePlatform) {
  eng::App& app = MakeApp();
  const eng::Context& c = app.Ctx();
  EXPECT_EQ(c.prefs, &app.GetPrefs());
  EXPECT_EQ(c.device, &app.GetDevice());
  EXPECT_NE(c.settings, nullptr);
  EXPECT_NE(c.resources, nullptr);
  EXPECT_NE(c.mixer, nullptr);
  EXPECT_NE(c.http, nullptr);
  EXPECT_EQ(app.GetDevice().DataFolder(), Dir() + "/data");
  app.GetPrefs().SetInt("k", 3);
  EXPECT_TRUE(std::filesystem::exists(Dir() + "/data/prefs.sqlite3"));
}

}  // namespace
