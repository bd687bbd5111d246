// Drawing shortcuts of the software renderer give the same pixels as SDL's own path.
#include <cmath>
#include <tuple>
#include <utility>
#include <vector>

#include "BackendFixture.hpp"
#include "engine/gfx/BoxCollider2D.hpp"
#include "engine/gfx/ReadsAhead.hpp"
#include "engine/gfx/SpriteRenderer.hpp"
#include "engine/platform/sdl/SceneRenderer.hpp"
#include "engine/platform/sdl/SdlResources.hpp"
#include "engine/platform/sdl/WindowRenderer.hpp"
#include "engine/ui/Ui.hpp"
#include "tests/support/PictureCheck.hpp"

namespace {

// Soft stripes with varying opacity, so that any difference in stretching shows.
std::vector<std::uint32_t> Pattern(int w, int h, bool opaque) {
  std::vector<std::uint32_t> px(static_cast<std::size_t>(w) * h);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const std::uint32_t r = (x * 37 + y * 11) & 0xFF, g = (x * 5 + y * 29) & 0xFF, b = (x * y) & 0xFF;
      const std::uint32_t a = opaque ? 0xFF : static_cast<std::uint32_t>((x + y) * 255 / (w + h));
      px[static_cast<std::size_t>(y) * w + x] = (r << 24) | (g << 16) | (b << 8) | a;
    }
  }
  return px;
}

// How many pixels two frames of the same size differ in, and the first of them.
std::pair<std::size_t, std::size_t> Compare(const std::vector<Uint32>& a, const std::vector<Uint32>& b) {
  std::size_t differ = 0, first = a.size();
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i] != b[i]) {
      ++differ;
      first = std::min(first, i);
    }
  }
  return {differ, first};
}

// A 1080x1920 canvas holding one image panel of `size` canvas pixels, centred across and at `y`
// (0 bottom, 1 top).
eng::Image& CanvasPanel(eng::Scene& scene, float y, eng::Vec2 size) {
  eng::Object& canvasObj = scene.CreateObject("Canvas");
  canvasObj.Add<eng::Canvas>().referenceResolution = {1080, 1920};
  eng::Object& panel = canvasObj.AddChild("Panel");
  auto& rect = panel.Add<eng::RectTransform>();
  rect.anchorMin = rect.anchorMax = {0.5f, y};
  rect.sizeDelta = size;
  return panel.Add<eng::Image>();
}

struct Placed {
  const char* name;
  eng::Vec3 at;
  float rotation;
  eng::Vec2 scale;
  eng::Color color;
  bool opaque;
};

// World pictures stretched, shrunk, rotated, mirrored, faded, tinted and partly off the screen, and
// a stretched user-interface image; returns the path of the screenshot after a few frames.
std::string DrawScene(eng::App& app, const std::string& shot) {
  eng::Scene& scene = app.GetScene();
  eng::Object& camObj = scene.CreateObject("Main Camera");
  camObj.localPosition = {0, 0, -10};
  camObj.Add<eng::Camera>().orthographicSize = 5.69f;
  const auto soft = Pattern(150, 110, false), solid = Pattern(120, 160, true);
  eng::PictureRef softPic = app.CreatePicture("Soft", 150, 110, soft.data());
  eng::PictureRef solidPic = app.CreatePicture("Solid", 120, 160, solid.data());
  const Placed cases[] = {
      {"Background", {0, 0, 5}, 0, {4.6f, 6.0f}, {1, 1, 1, 1}, true},
      {"Shrunk", {-1.2f, 3.5f, 0}, 0, {0.37f, 0.41f}, {1, 1, 1, 1}, false},
      {"Stretched", {1.1f, 2.2f, 0}, 0, {1.43f, 1.17f}, {1, 1, 1, 0.6f}, false},
      {"Rotated", {-1.0f, 0.4f, 0}, 17, {0.844f, 0.844f}, {1, 1, 1, 1}, false},
      {"RotatedSolid", {1.3f, -0.6f, 0}, -33.3f, {1.21f, 0.93f}, {1, 0.8f, 0.5f, 1}, true},
      {"Mirrored", {-1.4f, -2.2f, 0}, 0, {-1.3f, 0.9f}, {1, 1, 1, 1}, false},
      {"MirroredTurned", {1.2f, -3.4f, 0}, 90, {1.1f, -0.7f}, {0.5f, 1, 1, 0.8f}, true},
      {"OffLeft", {-3.3f, 1.0f, 0}, 0, {1.6f, 1.6f}, {1, 1, 1, 1}, false},
      {"OffBottomTurned", {0.5f, -5.6f, 0}, 41, {1.5f, 1.2f}, {1, 1, 1, 0.5f}, true},
      {"Unscaled", {0, 4.6f, 0}, 0, {1.1848f, 1.1848f}, {1, 1, 1, 1}, false},
  };
  for (const Placed& c : cases) {
    eng::Object& o = scene.CreateObject(c.name);
    o.localPosition = c.at;
    o.localRotation = c.rotation;
    o.localScale = {c.scale.x, c.scale.y, 1};
    auto& r = o.Add<eng::SpriteRenderer>();
    r.sprite = c.opaque ? solidPic : softPic;
    r.color = c.color;
  }
  auto& img = CanvasPanel(scene, 0.5f, {333, 251});
  img.sprite = softPic;
  img.color = {1, 1, 1, 0.9f};
  app.RunFrames(3);  // later frames draw from the cache
  app.SaveScreenshot(shot);
  return shot;
}

std::vector<Uint32> Pixels(const std::string& png) { return eng::testsupport::ReadPixels(png); }
// The frame the app shows, saved to `png` and read back.
std::vector<Uint32> Shot(eng::App& app, const std::string& png) {
  app.SaveScreenshot(png);
  return Pixels(png);
}

TEST_F(BackendTest, StretchCacheDrawsTheSamePixelsAsSdl) {
  for (const auto& [w, h] : {std::pair{540, 960}, std::pair{431, 767}}) {
    SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
    auto plain = Options(w, h);
    plain.scaleCache = false;
    const std::string reference = DrawScene(MakeApp(plain), Dir() + "/plain.png");
    EXPECT_EQ(app_->App().CachedScaledPictures(), 0u);
    const std::string cached = DrawScene(MakeApp(Options(w, h)), Dir() + "/cached.png");
    EXPECT_GE(app_->App().CachedScaledPictures(), 8u);
    const auto a = Pixels(reference), b = Pixels(cached);
    ASSERT_EQ(a.size(), static_cast<std::size_t>(w) * h);
    ASSERT_EQ(a.size(), b.size());
    const auto [differ, first] = Compare(a, b);
    EXPECT_EQ(differ, 0u) << "first at x=" << first % w << " y=" << first / w;
  }
}

// A background larger than the screen, standing still, is kept stretched only as far as the screen
// shows it, and draws as SDL draws it still, moved (the whole copy again) and moved back.
TEST_F(BackendTest, ABackgroundLargerThanTheScreenKeepsWhatIsShownAndDrawsAsSdlDoes) {
  ASSERT_TRUE(SavePattern("/assets/Back.png", Pattern(420, 700, true), 420, 700));
  const eng::Vec3 places[] = {{0.0371f, -0.0213f, 5}, {0.0371f, -0.0213f, 5}, {-0.3117f, 0.2093f, 5}, {0.0371f, -0.0213f, 5}};
  const auto run = [&](const eng::testsupport::HeadlessAppDef& def, const std::string& file) {
    std::vector<std::vector<Uint32>> shots;
    std::vector<std::size_t> kept;
    eng::App& app = MakeApp(def);
    AddCamera();
    eng::Object& o = app.GetScene().CreateObject("Back");
    o.localScale = {1.63f, 1.63f, 1};
    o.Add<eng::SpriteRenderer>().sprite = dynamic_cast<eng::SdlResources*>(app.Ctx().resources)->LoadPicture("Back");
    for (const eng::Vec3& at : places) {
      o.localPosition = at;
      app.RunFrames(40);  // cut down a while after it is made
      shots.push_back(Shot(app, file));
      kept.push_back(app.CachedScaledPixels());
      const auto drawn = app.LastWorldDraws();
      EXPECT_TRUE(drawn.size() == 1 && drawn[0].width > 540 && drawn[0].height > 960) << "smaller than the screen";
    }
    return std::pair{shots, kept};
  };
  auto plain = Options();
  plain.scaleCache = false;
  const auto [expected, none] = run(plain, Dir() + "/plain.png");
  const auto [shots, kept] = run(Options(), Dir() + "/cached.png");
  EXPECT_EQ(kept[0], 540u * 960u) << "the copy kept whole";
  ASSERT_EQ(shots.size(), expected.size());
  for (std::size_t i = 0; i < shots.size(); ++i) {
    const auto [differ, first] = Compare(expected[i], shots[i]);
    EXPECT_EQ(differ, 0u) << "place " << i << ", first at x=" << first % 540 << " y=" << first / 540;
  }
}

// Faded pictures over the output, as the software renderer's shortcut blends them, against SDL's
// own blending: a file's picture drawn unstretched and partly off the top left, stretched copies of
// a soft and a solid picture partly off the bottom right, and a faded user-interface image, over
// an opaque background, at opacities near none, half and near full.
TEST_F(BackendTest, FadedPicturesBlendAsSdlDoes) {
  const auto soft = Pattern(300, 240, false), solid = Pattern(160, 120, true);
  ASSERT_TRUE(SavePattern("/assets/Fade.png", soft, 300, 240));
  const auto shot = [&](const eng::testsupport::HeadlessAppDef& def, float alpha, const std::string& file) {
    eng::App& app = MakeApp(def);
    eng::Scene& scene = app.GetScene();
    AddCamera();
    const float ppu = 960 / (2 * 5.69f);
    eng::PictureRef softPic = app.CreatePicture("Soft", 300, 240, soft.data());
    eng::PictureRef solidPic = app.CreatePicture("Solid", 160, 120, solid.data());
    struct Placed {
      eng::PictureRef pic;
      eng::Vec3 at;
      eng::Vec2 scale;
      float alpha;
    } placed[] = {
        {solidPic, {0, 0, 5}, {4.5f, 9.0f}, 1},
        // A hair over one screen pixel a picture pixel: copied unstretched.
        {app.Ctx().resources->LoadPicture("Fade"), {-3.0f, 5.1f, 0}, {100 / ppu * 1.0003f, 100 / ppu * 1.0003f}, alpha},
        {softPic, {2.2f, -4.1f, 0}, {1.9f, 1.7f}, alpha},
        {solidPic, {-1.9f, -3.3f, 0}, {2.3f, 2.1f}, alpha},
    };
    for (const Placed& p : placed) {
      eng::Object& o = scene.CreateObject("Pic");
      o.localPosition = p.at;
      o.localScale = {p.scale.x, p.scale.y, 1};
      auto& r = o.Add<eng::SpriteRenderer>();
      r.sprite = p.pic;
      r.color = {1, 1, 1, p.alpha};
    }
    auto& img = CanvasPanel(scene, 0.6f, {700, 500});
    img.sprite = softPic;
    img.color = {1, 1, 1, alpha};
    app.RunFrames(3);
    return Shot(app, file);
  };
  for (float alpha : {0.02f, 0.5f, 0.98f}) {
    SCOPED_TRACE("opacity " + std::to_string(alpha));
    auto plain = Options();
    plain.scaleCache = false;  // SDL's own path throughout
    const auto a = shot(plain, alpha, Dir() + "/plain.png");
    const auto b = shot(Options(), alpha, Dir() + "/blended.png");
    ASSERT_EQ(a.size(), 540u * 960u);
    ASSERT_EQ(a.size(), b.size());
    const auto [differ, first] = Compare(a, b);
    EXPECT_EQ(differ, 0u) << "first at x=" << first % 540 << " y=" << first / 540;
  }
}

// Turned pictures from files, as the software renderer's shortcut rotates them, against SDL's own
// rotation: at their own size and from stretched copies, at angles near and far from quarter
// turns, mirrored either way, faded, tinted and partly off the screen, over an opaque background.
TEST_F(BackendTest, TurnedPicturesRotateAsSdlDoes) {
  const auto soft = Pattern(150, 110, false), solid = Pattern(120, 160, true);
  ASSERT_TRUE(SavePattern("/assets/Soft.png", soft, 150, 110));
  ASSERT_TRUE(SavePattern("/assets/Solid.png", solid, 120, 160));
  const float own = 100 / (960 / (2 * 5.69f)) * 1.0003f;  // one screen pixel a picture pixel
  struct Turned {
    const char* picture;
    eng::Vec3 at;
    float angle;
    eng::Vec2 scale;
    eng::Color color;
  };
  const Turned cases[] = {
      {"Soft", {-1.8f, 4.0f, 0}, 17, {own, own}, {1, 1, 1, 1}},
      {"Soft", {0.2f, 4.2f, 0}, 33.3f, {0.61f, 0.74f}, {1, 1, 1, 1}},
      {"Soft", {2.0f, 3.6f, 0}, -71.5f, {1.37f, 1.19f}, {1, 1, 1, 0.5f}},
      {"Soft", {-1.6f, 1.6f, 0}, 135, {own, own}, {1, 0.6f, 0.3f, 1}},
      {"Soft", {1.4f, 1.5f, 0}, 200.7f, {-0.9f, 0.9f}, {1, 1, 1, 1}},
      {"Soft", {-1.5f, -0.8f, 0}, 289, {0.8f, -1.1f}, {1, 1, 1, 0.3f}},
      {"Soft", {1.5f, -0.9f, 0}, 44.99f, {-1.05f, -0.95f}, {0.8f, 1, 1, 0.9f}},
      {"Soft", {0, 0.4f, 0}, 0.4f, {own, own}, {1, 1, 1, 1}},
      {"Soft", {-3.1f, -2.6f, 0}, 12, {1.3f, 1.3f}, {1, 1, 1, 1}},
      {"Soft", {0.9f, -5.5f, 0}, 251, {1.1f, 0.7f}, {1, 1, 1, 0.7f}},
      {"Solid", {-0.6f, -3.2f, 0}, 23, {0.7f, 0.6f}, {1, 1, 1, 1}},
      {"Solid", {1.9f, -3.4f, 0}, 301.2f, {own, own}, {1, 1, 1, 0.6f}},
  };
  const auto shot = [&](const eng::testsupport::HeadlessAppDef& def, const std::string& file) {
    eng::App& app = MakeApp(def);
    eng::Scene& scene = app.GetScene();
    AddCamera();
    eng::Object& back = scene.CreateObject("Back");
    back.localPosition = {0, 0, 5};
    back.localScale = {4.5f, 6.0f, 1};
    back.Add<eng::SpriteRenderer>().sprite = app.CreatePicture("Back", 120, 160, solid.data());
    for (const Turned& c : cases) {
      eng::Object& o = scene.CreateObject(c.picture);
      o.localPosition = c.at;
      o.localRotation = c.angle;
      o.localScale = {c.scale.x, c.scale.y, 1};
      auto& r = o.Add<eng::SpriteRenderer>();
      r.sprite = app.Ctx().resources->LoadPicture(c.picture);
      r.color = c.color;
    }
    app.RunFrames(3);
    return Shot(app, file);
  };
  auto plain = Options();
  plain.scaleCache = false;  // SDL's own rotation throughout
  const auto a = shot(plain, Dir() + "/plain.png");
  const auto b = shot(Options(), Dir() + "/turned.png");
  ASSERT_EQ(a.size(), 540u * 960u);
  ASSERT_EQ(a.size(), b.size());
  const auto [differ, first] = Compare(a, b);
  EXPECT_EQ(differ, 0u) << "first at x=" << first % 540 << " y=" << first / 540;
}

// A picture from a file lets its texture go once only its stretched copy is drawn (a frame later),
// and while it is not drawn at all; drawn again, it is read again and gives the same pixels.
TEST_F(BackendTest, PicturesLetTheirTexturesGoAndDrawTheSameWhenBack) {
  const auto pattern = Pattern(120, 80, false);
  ASSERT_TRUE(SavePattern("/assets/Card.png", pattern, 120, 80));
  eng::App& app = MakeApp(Options());
  auto* res = dynamic_cast<eng::SdlResources*>(app.Ctx().resources);
  ASSERT_NE(res, nullptr);
  eng::Scene& scene = app.GetScene();
  AddCamera();
  eng::Object& card = scene.CreateObject("Card");
  card.localScale = {1.37f, 1.21f, 1};
  card.localRotation = 12;
  card.Add<eng::SpriteRenderer>().sprite = res->LoadPicture("Card");
  app.RunFrames(1);
  EXPECT_EQ(res->LoadedFilePictures(), 1u);
  app.SaveScreenshot(Dir() + "/first.png");
  app.RunFrames(1);
  EXPECT_EQ(res->LoadedFilePictures(), 0u) << "its own pixels stay beside its copy";
  app.RunFrames(3 * eng::SdlResources::kKeepFrames);
  EXPECT_EQ(res->LoadedFilePictures(), 0u) << "the stretched copy is the only one";
  EXPECT_EQ(app.CachedScaledPictures(), 1u);
  card.SetActive(false);
  app.RunFrames(300);
  EXPECT_EQ(app.CachedScaledPictures(), 1u) << "a hidden picture's copy stays while there is room";
  // Pictures drawn after it and hidden again fill the room for small copies: the card's, drawn
  // least recently, goes first.
  const auto filler = Pattern(100, 100, true);
  std::vector<eng::PictureRef> fills;
  const float ppu = 960 / (2 * 5.69f);
  const std::size_t room = eng::SceneRenderer::kKeptSmallScreens * 540 * 960 * 4;
  for (std::size_t i = 0, filled = 0; filled <= room; ++i) {
    eng::Object& o = scene.CreateObject("Filler");
    const int px = 490 + static_cast<int>(i);  // each its own size, under half the screen
    filled += static_cast<std::size_t>(px) * px * 4;
    o.localScale = {(static_cast<float>(px) + 0.5f) / ppu, (static_cast<float>(px) + 0.5f) / ppu, 1};
    fills.push_back(app.CreatePicture("Fill", 100, 100, filler.data()));
    o.Add<eng::SpriteRenderer>().sprite = fills.back();
    app.RunFrames(1);
    o.SetActive(false);
  }
  app.RunFrames(1);
  card.SetActive(true);
  app.RunFrames(1);
  EXPECT_EQ(res->LoadedFilePictures(), 1u);
  app.SaveScreenshot(Dir() + "/again.png");
  const auto a = Pixels(Dir() + "/first.png"), b = Pixels(Dir() + "/again.png");
  ASSERT_EQ(a.size(), 540u * 960u);
  EXPECT_TRUE(a == b);
}

// Pictures read into textures other pictures let go (of the same size, and of the same bytes
// turned the other way) draw as they do when read into new ones.
TEST_F(BackendTest, PicturesReadWhereOthersWereDrawTheirOwnPixels) {
  ASSERT_TRUE(SavePattern("/assets/Gone.png", Pattern(120, 80, true), 120, 80));
  ASSERT_TRUE(SavePattern("/assets/GoneTall.png", Pattern(80, 120, true), 80, 120));
  ASSERT_TRUE(SavePattern("/assets/Wide.png", Pattern(120, 80, false), 120, 80));
  ASSERT_TRUE(SavePattern("/assets/Tall.png", Pattern(80, 120, false), 80, 120));
  const auto show = [&](eng::App& app, const char* name, eng::Vec3 at) -> eng::Object& {
    eng::Object& o = app.GetScene().CreateObject(name);
    o.localPosition = at;
    o.localScale = {1.37f, 1.21f, 1};
    o.Add<eng::SpriteRenderer>().sprite = app.Ctx().resources->LoadPicture(name);
    return o;
  };
  const auto shot = [&](bool after, const std::string& png) {
    eng::App& app = MakeApp(Options());
    AddCamera();
    if (after) {
      eng::Object& a = show(app, "Gone", {-1, 1, 0});
      eng::Object& b = show(app, "GoneTall", {1, 1, 0});
      app.RunFrames(4);  // drawn through their copies alone, their own textures go
      a.Destroy();
      b.Destroy();
      app.RunFrames(2);
    }
    show(app, "Tall", {-1, -1, 0});
    show(app, "Wide", {1, -1, 0});
    app.RunFrames(3);
    return Shot(app, png);
  };
  const auto fresh = shot(false, Dir() + "/fresh.png"), after = shot(true, Dir() + "/after.png");
  ASSERT_EQ(fresh.size(), 540u * 960u);
  const auto [differ, first] = Compare(fresh, after);
  EXPECT_EQ(differ, 0u) << "first at " << first;
}

// A picture read from its file row by row, shrunk on the way, draws the pixels of the file read
// whole and shrunk: palette and true-colour files, with and without transparency, 3x and 2x.
TEST_F(BackendTest, StreamedPicturesDrawAsTheFileReadWhole) {
  const auto soft = Pattern(180, 120, false), solid = Pattern(180, 120, true);
  struct Case {
    const char* name;
    const std::vector<std::uint32_t>* px;
    bool palette;
    int density;
  };
  const Case cases[] = {{"Soft@3x", &soft, false, 3}, {"Solid@3x", &solid, false, 3}, {"Few@2x", &solid, true, 2},
                        {"FewSoft@3x", &soft, true, 3}};
  for (const Case& c : cases) {
    SDL_Surface* png = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<std::uint32_t*>(c.px->data()), 180, 120, 32,
                                                          180 * 4, SDL_PIXELFORMAT_RGBA8888);
    SDL_Surface* saved = png;
    if (c.palette) {  // four colours and, for the soft one, a transparent index
      saved = SDL_CreateRGBSurfaceWithFormat(0, 180, 120, 8, SDL_PIXELFORMAT_INDEX8);
      const SDL_Color colours[4] = {{200, 30, 60, 255}, {20, 200, 90, 255}, {250, 250, 20, 255}, {0, 0, 0, 255}};
      SDL_SetPaletteColors(saved->format->palette, colours, 0, 4);
      for (int y = 0; y < 120; ++y)
        for (int x = 0; x < 180; ++x) static_cast<Uint8*>(saved->pixels)[y * saved->pitch + x] = (x / 7 + y / 5) % 4;
      if (c.px == &soft) SDL_SetColorKey(saved, SDL_TRUE, 3);
    }
    ASSERT_EQ(eng::testsupport::SavePng(saved, (Dir() + "/assets/" + c.name + ".png").c_str()), 0);
    if (saved != png) SDL_FreeSurface(saved);
    SDL_FreeSurface(png);
  }
  // 540 wide keeps one pixel a design pixel (a third or a half of the file); 1080 keeps two (two
  // thirds of a 3x file, a 2x file as it is).
  for (const auto& [sw, sh] : {std::pair{540, 960}, std::pair{1080, 1920}})
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(sw));
    std::string name = c.name;
    name = name.substr(0, name.find('@'));
    std::vector<std::vector<Uint32>> shots;
    for (bool streamed : {true, false}) {
      eng::App& app = MakeApp(Options(sw, sh));
      auto* res = dynamic_cast<eng::SdlResources*>(app.Ctx().resources);
      ASSERT_NE(res, nullptr);
      eng::Scene& scene = app.GetScene();
      AddCamera();
      eng::Object& o = scene.CreateObject("Pic");
      o.localScale = {4, 4, 1};
      eng::PictureRef pic;
      if (streamed) {
        pic = res->LoadPicture(name);
      } else {
        SDL_Surface* whole = eng::testsupport::LoadPng((Dir() + "/assets/" + c.name + ".png").c_str());
        ASSERT_NE(whole, nullptr);
        const int kept = res->KeptDensity(c.density);
        SDL_Surface* shrunk = kept < c.density ? eng::ShrinkSurface(whole, kept, c.density) : whole;
        ASSERT_NE(shrunk, nullptr);
        auto p = std::make_shared<eng::Picture>();
        p->name = name;
        p->pixelsPerUnit = 100.0f * static_cast<float>(kept);
        res->Attach(*p, shrunk);
        if (shrunk != whole) SDL_FreeSurface(shrunk);
        SDL_FreeSurface(whole);
        pic = p;
      }
      EXPECT_EQ(pic->width, 180 / c.density * res->KeptDensity(c.density));
      o.Add<eng::SpriteRenderer>().sprite = pic;
      app.RunFrames(1);
      shots.push_back(Shot(app, Dir() + "/shot.png"));
    }
    ASSERT_EQ(shots[0].size(), static_cast<std::size_t>(sw) * sh);
    EXPECT_TRUE(shots[0] == shots[1]);
  }
}

// A screen shown again, or made again over the same files, draws from the copies its pictures left:
// nothing is read, and the pixels are the same. An opaque background made again is known to be
// opaque without being read.
TEST_F(BackendTest, ScreensShownOrMadeAgainDrawFromTheirKeptCopies) {
  const auto soft = Pattern(120, 80, false), solid = Pattern(120, 200, true);
  for (const auto& [name, px, h] : {std::tuple{"Card", &soft, 80}, std::tuple{"Back", &solid, 200}}) {
    ASSERT_TRUE(SavePattern(std::string("/assets/") + name + ".png", *px, 120, h));
  }
  eng::App& app = MakeApp(Options());
  auto* res = dynamic_cast<eng::SdlResources*>(app.Ctx().resources);
  ASSERT_NE(res, nullptr);
  eng::Scene& scene = app.GetScene();
  AddCamera();
  const auto makeScreen = [&] {
    eng::Object& screen = scene.CreateObject("Screen");
    eng::Object& back = screen.AddChild("Back");
    back.localPosition = {0, 0, 1};
    back.localScale = {5.0f, 5.8f, 1};  // over the whole screen
    back.Add<eng::SpriteRenderer>().sprite = res->LoadPicture("Back");
    eng::Object& card = screen.AddChild("Card");
    card.localScale = {1.37f, 1.21f, 1};
    card.localRotation = 12;
    card.Add<eng::SpriteRenderer>().sprite = res->LoadPicture("Card");
    return &screen;
  };
  eng::Object* screen = makeScreen();
  app.RunFrames(2);
  app.SaveScreenshot(Dir() + "/first.png");
  EXPECT_EQ(app.CachedScaledPictures(), 2u);
  screen->SetActive(false);
  app.RunFrames(300);
  EXPECT_EQ(res->LoadedFilePictures(), 0u);
  screen->SetActive(true);
  app.RunFrames(1);
  EXPECT_EQ(res->LoadedFilePictures(), 0u) << "shown again from the copies";
  app.SaveScreenshot(Dir() + "/shown.png");
  screen->Destroy();
  app.RunFrames(3 * eng::SdlResources::kKeepFrames);
  screen = makeScreen();
  const auto* back = screen->Children()[0]->Find<eng::SpriteRenderer>();
  const auto* held = static_cast<const eng::PictureTexture*>(back->sprite->texture.get());
  EXPECT_TRUE(held->Opaque()) << "known before it is read";
  app.RunFrames(1);
  EXPECT_EQ(res->LoadedFilePictures(), 0u) << "made again over the same files";
  app.SaveScreenshot(Dir() + "/made.png");
  const auto a = Pixels(Dir() + "/first.png");
  ASSERT_EQ(a.size(), 540u * 960u);
  EXPECT_TRUE(a == Pixels(Dir() + "/shown.png"));
  EXPECT_TRUE(a == Pixels(Dir() + "/made.png"));
}

// Past the room for copies, that of a picture nobody holds any more goes before an older one of a
// picture still held by a hidden screen.
TEST_F(BackendTest, CopiesOfPicturesNobodyHoldsGoFirst) {
  WritePng("Held", 100, 100, 0xFF2288CC);
  WritePng("Gone", 100, 100, 0xFFCC8822);
  eng::App& app = MakeApp(Options());
  auto* res = dynamic_cast<eng::SdlResources*>(app.Ctx().resources);
  ASSERT_NE(res, nullptr);
  eng::Scene& scene = app.GetScene();
  AddCamera();
  const float ppu = 960 / (2 * 5.69f);
  // A 100-pixel picture drawn `px` pixels wide and high.
  const auto show = [&](const std::string& name, eng::PictureRef pic, int px) -> eng::Object& {
    eng::Object& o = scene.CreateObject(name);
    const float k = (static_cast<float>(px) + 0.5f) / 100 / ppu * 100;
    o.localScale = {k, k, 1};
    o.Add<eng::SpriteRenderer>().sprite = std::move(pic);
    return o;
  };
  eng::Object& held = show("Held", res->LoadPicture("Held"), 400);
  app.RunFrames(2);
  held.SetActive(false);
  show("Gone", res->LoadPicture("Gone"), 400).Destroy();  // drawn later than Held, then nobody's
  app.RunFrames(2);
  // Held and smaller pictures drawn after them fill the room a little past what is left.
  const std::size_t room = eng::SceneRenderer::kKeptSmallScreens * 540 * 960 * 4, each = 470 * 470 * 4;
  const std::size_t fillers = (room - 2 * 400 * 400 * 4) / each + 1;
  ASSERT_LT(2 * 400 * 400 * 4 + fillers * each - room, 400u * 400 * 4) << "only one of the two has to go";
  const auto filler = Pattern(100, 100, true);
  std::vector<eng::PictureRef> fills;
  for (std::size_t i = 0; i < fillers; ++i) {
    fills.push_back(app.CreatePicture("Fill", 100, 100, filler.data()));
    eng::Object& o = show("Filler", fills.back(), 470);
    app.RunFrames(1);
    o.SetActive(false);
  }
  app.RunFrames(3 * eng::SdlResources::kKeepFrames);
  ASSERT_EQ(res->LoadedFilePictures(), 0u);
  held.SetActive(true);
  app.RunFrames(1);
  EXPECT_EQ(res->LoadedFilePictures(), 0u) << "the held picture's copy stayed";
  show("Gone", res->LoadPicture("Gone"), 400);
  app.RunFrames(1);
  EXPECT_EQ(res->LoadedFilePictures(), 1u) << "the copy of the picture nobody held went";
}

// A picture drawn at a new size every frame (a squash and stretch) keeps a few copies, and draws the
// pixels SDL's own stretching gives.
// A picture whose size keeps changing (a swell, done twice) is drawn from copies near the size
// asked for: fewer copies than sizes, none new in the second swell, which draws from them alone
// (the file's own pixels go meanwhile), and every frame shows it within a pixel of where SDL
// stretches it. A bigger one is drawn stretched after a few copies.
TEST_F(BackendTest, PicturesWhoseSizeKeepsChangingDrawFromCopiesNearTheirSize) {
  const auto solid = Pattern(120, 120, true);
  ASSERT_TRUE(SavePattern("/assets/Solid.png", solid, 120, 120));
  struct Box {
    int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
  };
  struct Run {
    std::vector<Box> boxes;
    std::size_t afterFirst = 0, afterSecond = 0;
    std::size_t loaded = 0;  // file pictures with their own pixels at the end
  };
  constexpr int kSteps = 60;
  const auto run = [&](const eng::testsupport::HeadlessAppDef& def, const std::string& file, float from, float to) {
    Run out;
    eng::App& app = MakeApp(def);
    eng::Scene& scene = app.GetScene();
    AddCamera();
    eng::Object& o = scene.CreateObject("Swell");
    o.localPosition = {0.13f, -0.07f, 0};
    auto* res = dynamic_cast<eng::SdlResources*>(app.Ctx().resources);
    o.Add<eng::SpriteRenderer>().sprite = res->LoadPicture("Solid");
    for (int pass = 0; pass < 2; ++pass) {
      for (int i = 0; i < kSteps; ++i) {
        const float k = from + (to - from) * static_cast<float>(i) / kSteps;
        o.localScale = {k, k, 1};
        app.RunFrames(1);
        if (pass == 0 || i % 6 != 2) continue;
        const auto px = Shot(app, file);
        Box b;
        for (int y = 0; y < 960; ++y) {
          for (int x = 0; x < 540; ++x) {
            if (px[static_cast<std::size_t>(y) * 540 + x] == px[0]) continue;
            b = {std::min(b.left, x), std::min(b.top, y), std::max(b.right, x), std::max(b.bottom, y)};
          }
        }
        out.boxes.push_back(b);
      }
      (pass == 0 ? out.afterFirst : out.afterSecond) = app.CachedScaledPictures();
    }
    out.loaded = res->LoadedFilePictures();
    return out;
  };
  auto plain = Options();
  plain.scaleCache = false;
  // 1.2 to 1.7: 121 to 172 screen pixels wide, under a pixel a frame, under half the screen.
  const Run a = run(plain, Dir() + "/plain.png", 1.2f, 1.7f);
  const Run b = run(Options(), Dir() + "/cached.png", 1.2f, 1.7f);
  EXPECT_LT(b.afterFirst, kSteps * 2 / 3u) << "a copy for every size";
  EXPECT_EQ(b.afterSecond, b.afterFirst) << "the second swell reuses the first one's copies";
  static_assert(kSteps > eng::SdlResources::kKeepFrames);
  EXPECT_EQ(b.loaded, 0u) << "the second swell drew from the file's own pixels";
  ASSERT_EQ(a.boxes.size(), b.boxes.size());
  for (std::size_t i = 0; i < a.boxes.size(); ++i) {
    SCOPED_TRACE("frame " + std::to_string(i));
    EXPECT_NEAR(a.boxes[i].left, b.boxes[i].left, 1);
    EXPECT_NEAR(a.boxes[i].right, b.boxes[i].right, 1);
    EXPECT_NEAR(a.boxes[i].top, b.boxes[i].top, 1);
    EXPECT_NEAR(a.boxes[i].bottom, b.boxes[i].bottom, 1);
  }
  // 7 to 7.6: wider than the screen; drawn stretched as SDL does after a few copies.
  const Run big = run(Options(), Dir() + "/big.png", 7.0f, 7.6f);
  const Run bigPlain = run(plain, Dir() + "/bigplain.png", 7.0f, 7.6f);
  EXPECT_LE(big.afterSecond, 6u);
  ASSERT_EQ(big.boxes.size(), bigPlain.boxes.size());
  for (std::size_t i = 0; i < big.boxes.size(); ++i) {
    EXPECT_EQ(big.boxes[i].top, bigPlain.boxes[i].top);
    EXPECT_EQ(big.boxes[i].bottom, bigPlain.boxes[i].bottom);
  }
}

// A swell draws the same pixels whether or not copies at the sizes it passes through were kept from
// before (the picture shown at each of those sizes for a while first).
TEST_F(BackendTest, ASwellDrawsAlikeWithACacheColdOrWarm) {
  ASSERT_TRUE(SavePattern("/assets/Solid.png", Pattern(120, 120, true), 120, 120));
  constexpr int kSteps = 60;
  const auto scale = [](int i) { return 1.2f + 0.5f * static_cast<float>(i) / kSteps; };
  const auto shown = [](int i) { return i >= 12 && i % 5 == 0; };
  const auto run = [&](bool warm, const std::string& file) {
    std::vector<std::vector<Uint32>> shots;
    eng::App& app = MakeApp(Options());
    AddCamera();
    eng::Object& o = app.GetScene().CreateObject("Swell");
    o.localPosition = {0.13f, -0.07f, 0};
    o.Add<eng::SpriteRenderer>().sprite = dynamic_cast<eng::SdlResources*>(app.Ctx().resources)->LoadPicture("Solid");
    for (int i = 0; warm && i < kSteps; ++i) {
      if (!shown(i)) continue;
      o.localScale = {scale(i), scale(i), 1};
      app.RunFrames(8);  // still long enough to be drawn from a copy of that very size
    }
    o.localScale = {1, 1, 1};
    app.RunFrames(10);
    for (int i = 0; i < kSteps; ++i) {
      o.localScale = {scale(i), scale(i), 1};
      app.RunFrames(1);
      if (shown(i)) shots.push_back(Shot(app, file));
    }
    return shots;
  };
  const auto cold = run(false, Dir() + "/cold.png"), warm = run(true, Dir() + "/warm.png");
  ASSERT_EQ(cold.size(), warm.size());
  for (std::size_t i = 0; i < cold.size(); ++i) {
    std::size_t differ = 0;
    for (std::size_t p = 0; p < cold[i].size(); ++p) differ += cold[i][p] != warm[i][p] ? 1 : 0;
    EXPECT_EQ(differ, 0u) << "shot " << i;
  }
}

// Pictures a frame first shows are read side by side and draw the pixels they give read one at a
// time: a 3x file shrunk, 2x and 1x files, a soft and a solid one, in the world and on a canvas.
TEST_F(BackendTest, PicturesShownTogetherAreReadTogetherAndDrawAsOneByOne) {
  const auto soft = Pattern(180, 120, false), solid = Pattern(180, 120, true);
  const std::pair<const char*, const std::vector<std::uint32_t>*> files[] = {
      {"Big@3x", &solid}, {"Soft@2x", &soft}, {"Plain", &solid}, {"Icon", &soft}, {"Panel@3x", &soft}};
  for (const auto& [name, px] : files) {
    ASSERT_TRUE(SavePattern(std::string("/assets/") + name + ".png", *px, 180, 120));
  }
  const auto run = [&](bool oneByOne, const std::string& shot) {
    eng::App& app = MakeApp(Options());
    auto* res = dynamic_cast<eng::SdlResources*>(app.Ctx().resources);
    eng::Scene& scene = app.GetScene();
    AddCamera();
    const struct {
      const char* name;
      eng::Vec3 at;
      float scale;
    } world[] = {{"Big", {0, 1.5f, 1}, 7.0f}, {"Soft", {-1.5f, -2.0f, 0}, 1.7f}, {"Plain", {1.7f, -3.0f, 0}, 0.9f},
                 {"Icon", {1.0f, 3.5f, 0}, 1.3f}};
    std::vector<eng::Object*> shown;
    for (const auto& w : world) {
      eng::Object& o = scene.CreateObject(w.name);
      o.localPosition = w.at;
      o.localScale = {w.scale, w.scale, 1};
      o.Add<eng::SpriteRenderer>().sprite = res->LoadPicture(w.name);
      shown.push_back(&o);
    }
    auto& panelImage = CanvasPanel(scene, 0.3f, {600, 400});
    panelImage.sprite = res->LoadPicture("Panel");
    shown.push_back(&panelImage.Owner());
    if (oneByOne) {
      for (eng::Object* o : shown) o->SetActive(false);
      for (eng::Object* o : shown) {
        o->SetActive(true);
        app.RunFrames(1);
      }
    } else {
      app.RunFrames(1);
      EXPECT_EQ(res->LoadedFilePictures(), 5u) << "all five read in the frame that shows them";
    }
    app.RunFrames(1);
    return Shot(app, shot);
  };
  const auto together = run(false, Dir() + "/together.png");
  const auto alone = run(true, Dir() + "/alone.png");
  ASSERT_EQ(together.size(), 540u * 960u);
  EXPECT_TRUE(together == alone);
}

// A picture's pixels are read when it is first drawn; the pictures loaded but not drawn yet are
// read after the frame, one a frame, and let go again if their screen does not show.
TEST_F(BackendTest, PicturesAreReadWhenDrawnAndTheRestOneAFrameAfter) {
  for (const char* name : {"Shown", "Later1", "Later2"}) WritePng(name, 40, 40);
  eng::App& app = MakeApp(Options());
  auto* res = dynamic_cast<eng::SdlResources*>(app.Ctx().resources);
  ASSERT_NE(res, nullptr);
  eng::Scene& scene = app.GetScene();
  AddCamera();
  scene.CreateObject("Shown").Add<eng::SpriteRenderer>().sprite = res->LoadPicture("Shown");
  eng::Object& later = scene.CreateObject("Later");
  later.AddChild("A").Add<eng::SpriteRenderer>().sprite = res->LoadPicture("Later1");
  later.AddChild("B").Add<eng::SpriteRenderer>().sprite = res->LoadPicture("Later2");
  later.SetActive(false);
  EXPECT_EQ(res->LoadedFilePictures(), 0u);
  app.RunFrames(1);
  EXPECT_EQ(res->LoadedFilePictures(), 2u);  // the one drawn, and one made after the frame
  app.RunFrames(1);
  // The last one read; the drawn one is drawn through its copy alone by now.
  EXPECT_EQ(res->LoadedFilePictures(), 2u);
  app.RunFrames(eng::SdlResources::kPreparedKeepFrames + 2 * eng::SdlResources::kKeepFrames);
  // What is left is the drawn picture's stretched copy.
  EXPECT_EQ(res->LoadedFilePictures(), 0u);
  EXPECT_EQ(app.CachedScaledPictures(), 1u);
}

// Pictures loaded but not drawn are read ahead on a thread of their own, the biggest first, and so
// is one asked for ahead before the first frame, one asked for by path before its screen is made,
// and one a pressed object reads ahead; one drawn while its read is under way draws as if read at
// once.
TEST_F(BackendTest, PicturesAreReadAheadBiggestFirstAndDrawTheSameMidRead) {
  const auto soft = Pattern(300, 240, false);
  ASSERT_TRUE(SavePattern("/assets/Big@3x.png", soft, 300, 240));
  WritePng("Small", 20, 20);
  enum class Ahead { No, AfterAFrame, AskedFor, ByPath, Pressed };
  const auto run = [&](Ahead ahead, const std::string& shot) {
    eng::App& app = MakeApp(Options());
    auto* res = dynamic_cast<eng::SdlResources*>(app.Ctx().resources);
    eng::Scene& scene = app.GetScene();
    AddCamera();
    if (ahead == Ahead::ByPath) res->ReadAhead("Big");
    if (ahead == Ahead::Pressed) {
      eng::Object& button = scene.CreateObject("Button");
      button.localPosition = {2, 3, 0};
      button.Add<eng::BoxCollider2D>().size = {1, 1};
      button.Add<eng::ReadsAhead>().pictures = {"Big"};
      app.PointerPress(app.WorldToScreen({2, 3}));
      app.RunFrames(1);
    }
    eng::Object& small = scene.CreateObject("Small");
    small.Add<eng::SpriteRenderer>().sprite = res->LoadPicture("Small");
    eng::Object& big = scene.CreateObject("Big");
    big.localScale = {3.1f, 2.7f, 1};
    big.localRotation = 9;
    big.Add<eng::SpriteRenderer>().sprite = res->LoadPicture("Big");
    const auto* bigHeld = static_cast<const eng::PictureTexture*>(big.Find<eng::SpriteRenderer>()->sprite->texture.get());
    const auto* smallHeld =
        static_cast<const eng::PictureTexture*>(small.Find<eng::SpriteRenderer>()->sprite->texture.get());
    if (ahead == Ahead::ByPath || ahead == Ahead::Pressed) {
      EXPECT_TRUE(bigHeld->Reading() || bigHeld->Loaded());
    }
    if (ahead == Ahead::AfterAFrame) {
      small.SetActive(false);
      big.SetActive(false);
      app.RunFrames(1);  // nothing drawn; the big one's read starts after the frame
      EXPECT_TRUE(bigHeld->Reading() || bigHeld->Loaded());
      EXPECT_FALSE(smallHeld->Reading() || smallHeld->Loaded()) << "one at a time, the biggest first";
      big.SetActive(true);
      small.SetActive(true);
    } else if (ahead == Ahead::AskedFor) {
      res->ReadAhead(big.Find<eng::SpriteRenderer>()->sprite);
      res->ReadAhead(small.Find<eng::SpriteRenderer>()->sprite);
      EXPECT_TRUE(bigHeld->Reading() || bigHeld->Loaded());
      EXPECT_FALSE(smallHeld->Reading() || smallHeld->Loaded()) << "one at a time";
    }
    app.RunFrames(1);
    EXPECT_TRUE(bigHeld->Loaded() || app.CachedScaledPictures() > 0);
    return Shot(app, shot);
  };
  const auto atOnce = run(Ahead::No, Dir() + "/once.png");
  ASSERT_EQ(atOnce.size(), 540u * 960u);
  EXPECT_TRUE(run(Ahead::AfterAFrame, Dir() + "/ahead.png") == atOnce);
  EXPECT_TRUE(run(Ahead::AskedFor, Dir() + "/asked.png") == atOnce);
  EXPECT_TRUE(run(Ahead::ByPath, Dir() + "/path.png") == atOnce);
  EXPECT_TRUE(run(Ahead::Pressed, Dir() + "/pressed.png") == atOnce);
}

// Once a screen-sized picture has been drawn through its stretched copy, another of its size read
// ahead is stretched to that size on its reading thread, and draws as one stretched in the frame;
// so is one on a screen not shown yet, whose size that screen tells before anything is drawn.
TEST_F(BackendTest, ScreenSizedPicturesReadAheadAreStretchedWhereTheyAreRead) {
  ASSERT_TRUE(SavePattern("/assets/First@3x.png", Pattern(1920, 3840, true), 1920, 3840));
  ASSERT_TRUE(SavePattern("/assets/Second@3x.png", Pattern(1920, 3840, false), 1920, 3840));
  enum class Ahead { No, AfterOneDrawn, Waiting };
  const auto run = [&](Ahead ahead, const std::string& shot) {
    eng::App& app = MakeApp(Options());
    auto* res = dynamic_cast<eng::SdlResources*>(app.Ctx().resources);
    AddCamera();
    eng::Object& second = app.GetScene().CreateObject("Second");
    second.localScale = {1.05f, 1.05f, 1};
    second.SetActive(false);
    second.Add<eng::SpriteRenderer>().sprite = res->LoadPicture("Second");
    const auto* held = static_cast<const eng::PictureTexture*>(second.Find<eng::SpriteRenderer>()->sprite->texture.get());
    if (ahead == Ahead::AfterOneDrawn) {
      eng::Object& first = app.GetScene().CreateObject("First");
      first.localScale = {1.05f, 1.05f, 1};
      first.Add<eng::SpriteRenderer>().sprite = res->LoadPicture("First");
      app.RunFrames(1);
      first.SetActive(false);
      res->ReadAhead("Second");
    } else if (ahead == Ahead::Waiting) {
      app.RunFrames(1);  // nothing drawn; the waiting screen's picture is read ahead after it
    }
    if (ahead != Ahead::No) {
      res->LoadedFilePictures();  // which takes in the reads under way
      EXPECT_TRUE(held->HasStretched());
      EXPECT_FALSE(held->Loaded()) << "its own pixels went once stretched";
    }
    second.SetActive(true);
    app.RunFrames(1);
    EXPECT_FALSE(held->HasStretched()) << "the renderer took it";
    return Shot(app, shot);
  };
  const auto inFrame = run(Ahead::No, Dir() + "/in-frame.png");
  ASSERT_EQ(inFrame.size(), 540u * 960u);
  EXPECT_TRUE(run(Ahead::AfterOneDrawn, Dir() + "/ahead.png") == inFrame);
  EXPECT_TRUE(run(Ahead::Waiting, Dir() + "/waiting.png") == inFrame);
}

// A screen-sized picture drawn before whose stretched copy the renderer let go (the screens shown
// since took its room) is read ahead again when asked for by path, stretched where it is read, and
// draws as it did.
TEST_F(BackendTest, APictureWhoseCopyWentIsReadAheadAgain) {
  eng::App& app = MakeApp(Options());
  auto* res = dynamic_cast<eng::SdlResources*>(app.Ctx().resources);
  AddCamera();
  std::vector<eng::Object*> backs;
  for (int i = 0; i < 3; ++i) {
    const std::string name = "Back" + std::to_string(i);
    ASSERT_TRUE(SavePattern("/assets/" + name + ".png", Pattern(640, 1280, i != 1), 640, 1280));
    eng::Object& back = app.GetScene().CreateObject(name);
    back.localScale = {1.05f, 1.05f, 1};
    back.SetActive(false);
    back.Add<eng::SpriteRenderer>().sprite = res->LoadPicture(name);
    backs.push_back(&back);
  }
  const auto* first = static_cast<const eng::PictureTexture*>(backs[0]->Find<eng::SpriteRenderer>()->sprite->texture.get());
  std::vector<Uint32> shown;
  for (eng::Object* back : backs) {
    back->SetActive(true);
    app.RunFrames(1);
    if (shown.empty()) shown = Shot(app, Dir() + "/first.png");
    back->SetActive(false);
  }
  app.RunFrames(1);
  ASSERT_FALSE(first->Loaded() || first->HasStretched());
  res->ReadAhead("Back0");
  res->LoadedFilePictures();  // which takes in the reads under way
  EXPECT_TRUE(first->HasStretched());
  backs[0]->SetActive(true);
  app.RunFrames(1);
  EXPECT_FALSE(first->HasStretched()) << "the renderer took it";
  EXPECT_TRUE(Shot(app, Dir() + "/again.png") == shown);
}

// A picture asked for ahead by path that no screen takes up goes after a while.
TEST_F(BackendTest, PicturesReadAheadForNoScreenGo) {
  WritePng("Unused", 40, 40);
  eng::App& app = MakeApp(Options());
  auto* res = dynamic_cast<eng::SdlResources*>(app.Ctx().resources);
  res->ReadAhead("Unused");
  app.RunFrames(2);
  EXPECT_EQ(res->LoadedFilePictures(), 1u);
  app.RunFrames(eng::SdlResources::kHeldAheadFrames);
  EXPECT_EQ(res->LoadedFilePictures(), 0u);
}

// Idle: a frame asking for what the output already shows is neither drawn nor shown again; one
// that moves is, and a frame back where it was gives the same pixels.
TEST_F(BackendTest, OnlyFramesThatChangeAreShown) {
  auto o = Options();
  o.lazyDraw = false;
  eng::App& app = MakeApp(o);
  eng::Scene& scene = app.GetScene();
  AddCamera();
  const auto pattern = Pattern(120, 80, false);
  eng::Object& card = scene.CreateObject("Card");
  card.localScale = {1.3f, 1.3f, 1};
  card.Add<eng::SpriteRenderer>().sprite = app.CreatePicture("Card", 120, 80, pattern.data());
  app.RunFrames(1);
  EXPECT_EQ(app.ShownFrames(), 1u);
  app.RunFrames(20);
  EXPECT_EQ(app.ShownFrames(), 1u);
  app.SaveScreenshot(Dir() + "/still.png");
  card.localPosition.x = 0.37f;
  app.RunFrames(1);
  EXPECT_EQ(app.ShownFrames(), 2u);
  card.localPosition.x = 0;
  app.RunFrames(1);
  EXPECT_EQ(app.ShownFrames(), 3u);
  app.SaveScreenshot(Dir() + "/back.png");
  EXPECT_TRUE(Pixels(Dir() + "/still.png") == Pixels(Dir() + "/back.png"));

  // With drawing off the frames go on (the card moves) but nothing is shown; on again, the next
  // frame shows where the card is now.
  app.SetDrawing(false);
  card.localPosition.x = 0.37f;
  app.RunFrames(5);
  EXPECT_EQ(app.ShownFrames(), 3u);
  app.SetDrawing(true);
  app.RunFrames(1);
  EXPECT_EQ(app.ShownFrames(), 4u);
  app.SaveScreenshot(Dir() + "/moved.png");
  EXPECT_FALSE(Pixels(Dir() + "/moved.png") == Pixels(Dir() + "/back.png"));
}

}  // namespace

namespace {

// Moves and turns its object a little every frame.
struct Drift : eng::Component {
  ENG_COMPONENT(Drift)
  eng::Vec2 step;
  float turn = 0;
  void Update() override {
    Owner().localPosition.x += step.x;
    Owner().localPosition.y += step.y;
    Owner().localRotation += turn;
  }
};

// Screenshots after frames 1, 6 and 13 of a scene whose pictures drift; `nearlyCovered` puts an
// opaque background a fraction of a pixel short of the right and bottom edges, so a frame leaves
// what the earlier ones drew there.
std::vector<std::vector<Uint32>> DriftShots(eng::App& app, const std::string& dir, bool nearlyCovered) {
  eng::Scene& scene = app.GetScene();
  eng::Object& camObj = scene.CreateObject("Main Camera");
  camObj.localPosition = {0, 0, -10};
  auto& cam = camObj.Add<eng::Camera>();
  cam.orthographicSize = 5.69f;
  cam.background = {0.2f, 0.4f, 0.3f, 1};
  const float ppu = 960 / (2 * 5.69f);
  const auto soft = Pattern(90, 70, false), solid = Pattern(100, 100, true);
  eng::PictureRef softPic = app.CreatePicture("Soft", 90, 70, soft.data());
  if (nearlyCovered) {
    eng::Object& back = scene.CreateObject("Back");
    // Screen rectangle (0.3, 0.3) to (539.8, 959.8).
    back.localPosition = {(270.05f - 270) / ppu, (480 - 480.05f) / ppu, 5};
    back.localScale = {539.5f / ppu, 959.5f / ppu, 1};
    back.Add<eng::SpriteRenderer>().sprite = app.CreatePicture("Solid", 100, 100, solid.data());
  }
  struct Mover {
    eng::Vec3 at;
    eng::Vec2 step;
    float turn;
    float alpha;
  } movers[] = {{{2.6f, 1.0f, 0}, {0.05f, -0.03f}, 0, 1},
                {{-1.0f, -5.5f, 0}, {0.02f, 0.04f}, 7, 0.7f},
                {{0.5f, 2.0f, 0}, {-0.01f, 0}, -3, 1}};
  for (const Mover& m : movers) {
    eng::Object& o = scene.CreateObject("Mover");
    o.localPosition = m.at;
    auto& r = o.Add<eng::SpriteRenderer>();
    r.sprite = softPic;
    r.color = {1, 1, 1, m.alpha};
    auto& d = o.Add<Drift>();
    d.step = m.step;
    d.turn = m.turn;
  }
  CanvasPanel(scene, 0.2f, {400, 120}).color = {0.9f, 0.5f, 0.2f, 0.8f};
  std::vector<std::vector<Uint32>> shots;
  int frame = 0;
  for (int at : {1, 6, 13}) {
    app.RunFrames(at - frame);
    frame = at;
    const std::string png = dir + "/drift" + std::to_string(at) + ".png";
    shots.push_back(Shot(app, png));
  }
  return shots;
}

TEST_F(BackendTest, LazyHeadlessDrawingLeavesTheSameFrames) {
  for (bool nearlyCovered : {false, true}) {
    SCOPED_TRACE(nearlyCovered ? "background a fraction short of the edges" : "cleared background");
    auto eager = Options();
    eager.lazyDraw = false;
    const auto expected = DriftShots(MakeApp(eager), Dir(), nearlyCovered);
    const auto lazy = DriftShots(MakeApp(Options()), Dir(), nearlyCovered);
    ASSERT_EQ(expected.size(), lazy.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
      ASSERT_EQ(expected[i].size(), 540u * 960u) << "shot " << i;
      EXPECT_TRUE(expected[i] == lazy[i]) << "shot " << i;
    }
    if (nearlyCovered) {
      // The case is real: the right-most column keeps what an earlier frame drew there.
      EXPECT_NE(expected[2][539], expected[2][538]);
    }
  }
}

// GL drivers as they name themselves: the software rasterisers among them, not the hardware
// drivers that name the LLVM they compile shaders with.
TEST(WindowRendererChoice, SoftwareRasterisersAreKnownByTheirGlRenderer) {
  const std::pair<const char*, bool> names[] = {
      {"llvmpipe (LLVM 15.0.6, 256 bits)", true},
      {"softpipe", true},
      {"Software Rasterizer", true},
      {"Mesa X11 swrast", true},
      {"Google SwiftShader", true},
      {"ANGLE (Google, Vulkan 1.3.0 (SwiftShader Device (Subzero) (0x0000C0DE)), SwiftShader driver)", true},
      {"zink Vulkan 1.3(llvmpipe (LLVM 15.0.6, 256 bits) (MESA_LLVMPIPE))", true},
      {"AMD Radeon RX 6600 (navi23, LLVM 15.0.6, DRM 3.49, 6.1.0-18-amd64)", false},
      {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", false},
      {"NVIDIA GeForce GTX 1060 6GB/PCIe/SSE2", false},
      {"SVGA3D; build: RELEASE;  LLVM;", false},
      {"virgl (Apple M1)", false},
      {"", false},
  };
  for (const auto& [name, software] : names) EXPECT_EQ(eng::SoftwareRasteriser(name), software) << name;
}

}  // namespace
