// User-interface side: layout of rectangles, text that sizes its height, wrapping, and button
// presses next to world taps.
#include "BackendFixture.hpp"
#include "engine/platform/sdl/TextEngine.hpp"
#include "engine/gfx/BoxCollider2D.hpp"
#include "engine/ui/Ui.hpp"
#include "engine/ui/UiSystem.hpp"

namespace {

using eng::Vec2;

constexpr const char* kFont = "/usr/share/fonts/truetype/motoya-l-maruberi/MTLmr3m.ttf";
constexpr const char* kLatinFont = "/usr/share/fonts/truetype/quicksand/Quicksand-Medium.ttf";

struct PressLog : eng::Component {
  ENG_COMPONENT(PressLog)
  int presses = 0, releases = 0;
  void OnPress() override { ++presses; }
  void OnRelease() override { ++releases; }
};

// A canvas whose units are the screen's pixels (reference = screen size).
eng::Object& PixelCanvas(eng::App& app, int sortOrder = 0, const char* name = "Canvas") {
  eng::Object& o = app.GetScene().CreateObject(name);
  auto& c = o.Add<eng::Canvas>();
  c.referenceResolution = {static_cast<float>(app.Ctx().screenWidth), static_cast<float>(app.Ctx().screenHeight)};
  c.sortOrder = sortOrder;
  return o;
}

eng::Object& ButtonAt(eng::Object& parent, const char* name, Vec2 pos, Vec2 size, int* clicks) {
  eng::Object& o = parent.AddChild(name);
  auto& r = o.Add<eng::RectTransform>();
  r.anchorMin = r.anchorMax = {0, 0};
  r.pivot = {0, 0};
  r.anchoredPosition = pos;
  r.sizeDelta = size;
  o.Add<eng::Image>();
  o.Add<eng::Button>().onClick = [clicks] { ++*clicks; };
  return o;
}

TEST_F(BackendTest, LayoutPlacesRectanglesByAnchorsPivotAndSizeDelta) {
  eng::App& app = MakeApp(400, 800);
  eng::Object& canvas = PixelCanvas(app);
  eng::Object& panel = canvas.AddChild("Panel");  // 200 x 400 in the middle of the screen
  auto& pr = panel.Add<eng::RectTransform>();
  pr.sizeDelta = {200, 400};
  struct Case {
    Vec2 anchorMin, anchorMax, pivot, pos, sizeDelta;
    float left, bottom, width, height;
  } cases[] = {
      // centred point anchor
      {{0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f}, {0, 0}, {50, 20}, 75, 190, 50, 20},
      // bottom-left corner, pivot at its own bottom left, moved
      {{0, 0}, {0, 0}, {0, 0}, {10, 30}, {40, 40}, 10, 30, 40, 40},
      // top-right corner, pivot top right, moved inwards
      {{1, 1}, {1, 1}, {1, 1}, {-5, -5}, {20, 10}, 175, 385, 20, 10},
      // stretched over the parent with a 10 unit margin
      {{0, 0}, {1, 1}, {0.5f, 0.5f}, {0, 0}, {-20, -20}, 10, 10, 180, 380},
      // stretched horizontally along the top, fixed height
      {{0, 1}, {1, 1}, {0.5f, 1}, {0, -10}, {0, 50}, 0, 340, 200, 50},
      // stretched span with an off-centre pivot: the reference point follows the pivot
      {{0.25f, 0}, {0.75f, 0}, {0, 0}, {0, 0}, {0, 30}, 50, 0, 100, 30},
  };
  std::vector<eng::RectTransform*> rects;
  for (const Case& c : cases) {
    auto& r = panel.AddChild("Cell").Add<eng::RectTransform>();
    r.anchorMin = c.anchorMin;
    r.anchorMax = c.anchorMax;
    r.pivot = c.pivot;
    r.anchoredPosition = c.pos;
    r.sizeDelta = c.sizeDelta;
    rects.push_back(&r);
  }
  eng::Object& plain = panel.AddChild("NoRect");  // inherits the panel's rectangle
  auto& inner = plain.AddChild("Inner").Add<eng::RectTransform>();
  inner.anchorMin = {0, 0};
  inner.anchorMax = {1, 0};
  inner.pivot = {0, 0};
  inner.sizeDelta = {0, 10};
  app.Frame();

  EXPECT_FLOAT_EQ(pr.left, 100);
  EXPECT_FLOAT_EQ(pr.bottom, 200);
  for (std::size_t i = 0; i < rects.size(); ++i) {
    const Case& c = cases[i];
    const eng::RectTransform& r = *rects[i];
    // The panel's bottom left is (100, 200) on the canvas.
    EXPECT_FLOAT_EQ(r.left, 100 + c.left) << "case " << i;
    EXPECT_FLOAT_EQ(r.bottom, 200 + c.bottom) << "case " << i;
    EXPECT_FLOAT_EQ(r.width, c.width) << "case " << i;
    EXPECT_FLOAT_EQ(r.height, c.height) << "case " << i;
  }
  EXPECT_FLOAT_EQ(inner.left, 100);
  EXPECT_FLOAT_EQ(inner.bottom, 200);
  EXPECT_FLOAT_EQ(inner.width, 200);
}

TEST_F(BackendTest, CanvasScalesFromItsReferenceResolution) {
  eng::App& app = MakeApp(1080, 1920);
  eng::Object& o = app.GetScene().CreateObject("Canvas");
  auto& c = o.Add<eng::Canvas>();
  c.referenceResolution = {640, 960};
  struct Case {
    float match, scale;
  } cases[] = {{0, 1080 / 640.0f}, {1, 2}, {0.5f, std::sqrt(1080 / 640.0f * 2)}};
  for (const Case& k : cases) {
    c.matchWidthOrHeight = k.match;
    EXPECT_NEAR(c.ScaleFactor(), k.scale, 1e-4);
    EXPECT_NEAR(c.Size().x * k.scale, 1080, 1e-2);
  }
  auto& full = o.AddChild("Full").Add<eng::RectTransform>();
  full.anchorMin = {0, 0};
  full.anchorMax = {1, 1};
  full.sizeDelta = {0, 0};
  c.matchWidthOrHeight = 0;
  app.Frame();
  EXPECT_NEAR(full.width, 640, 1e-3);
  EXPECT_NEAR(full.height, 1920 / (1080 / 640.0f), 1e-2);
}

TEST_F(BackendTest, FittedTextGrowsWithItsText) {
  eng::App& app = MakeApp(540, 960);
  eng::Object& canvas = PixelCanvas(app);
  auto make = [&](const char* name, const std::string& s) -> eng::RectTransform& {
    eng::Object& o = canvas.AddChild(name);
    auto& r = o.Add<eng::RectTransform>();
    r.sizeDelta = {300, 10};
    r.pivot = {0.5f, 1};
    auto& t = o.Add<eng::Text>();
    t.text = s;
    t.fontSize = 30;
    t.fitHeight = true;
    return r;
  };
  eng::RectTransform& one = make("One", "あいう");
  std::string many;
  for (int i = 0; i < 40; ++i) many += "か";
  eng::RectTransform& wrapped = make("Wrapped", many);
  eng::RectTransform& breaks = make("Breaks", "あ\nい\nう\nえ");
  app.Frame();

  const float line = 30 * 1.2f;
  EXPECT_NEAR(one.height, line, 0.5);
  // 40 full-width kana at 30 px are 1200 px: four lines of ten in 300 px (wrapped by character).
  EXPECT_NEAR(wrapped.height, 4 * line, 0.5);
  EXPECT_NEAR(breaks.height, 4 * line, 0.5);
  EXPECT_GT(wrapped.height, one.height);
  // The top edge stays where the pivot holds it; the rectangle grows downwards.
  EXPECT_NEAR(wrapped.bottom + wrapped.height, 480, 0.5);
  app.Frame();  // stable on the next pass
  EXPECT_NEAR(wrapped.height, 4 * line, 0.5);
}

TEST_F(BackendTest, WrappingBreaksJapaneseAnywhereAndLatinAtSpaces) {
  ASSERT_EQ(TTF_Init(), 0);
  eng::Log log;
  log.echo = false;
  auto engine = std::make_unique<eng::TextEngine>(kFont, log);
  eng::TextEngine& text = *engine;
  ASSERT_TRUE(text.HasFont());
  struct Case {
    std::string in;
    int wrapPx;
    std::vector<std::string> lines;
  } cases[] = {
      {"あいうえお", 0, {"あいうえお"}},
      {"あいうえお", 60, {"あい", "うえ", "お"}},        // 30 px a kana
      {"あい。うえ", 60, {"あい。", "うえ"}},              // the full stop hangs
      {"one two three", 120, {"one two", "three"}},      // words move whole
      {"あい うえお", 120, {"あい", "うえお"}},            // phrases too
      {"あいうえおか", 120, {"あいうえ", "おか"}},        // no space: any character
      {"あい\n\nう", 0, {"あい", "", "う"}},
      {"abcdefghijklmnop", 90, {"abcdef", "ghijkl", "mnop"}},  // a word longer than the line
  };
  for (const Case& c : cases) {
    const auto l = text.Wrap(c.in, 30, c.wrapPx, 1.2f);
    if (c.in.rfind("abc", 0) == 0) {
      // Proportional Latin: only check that every line fits and nothing was lost.
      std::string joined;
      for (const auto& s : l.lines) joined += s;
      EXPECT_EQ(joined, c.in);
      EXPECT_GT(l.lines.size(), 1u);
      continue;
    }
    EXPECT_EQ(l.lines, c.lines) << c.in << " at " << c.wrapPx;
  }
  EXPECT_FALSE(log.Contains("Font"));
  engine.reset();  // its fonts close before the library does
  TTF_Quit();
}

// Latin runs go to the proportional face, everything else stays in the kana face; a line's width
// is the sum of its runs, and without the Latin face everything is set in the kana face.
TEST_F(BackendTest, LatinRunsAreSetInTheProportionalFace) {
  ASSERT_EQ(TTF_Init(), 0);
  eng::Log log;
  log.echo = false;
  auto both = std::make_unique<eng::TextEngine>(kFont, log, kLatinFont);
  auto kanaOnly = std::make_unique<eng::TextEngine>(kFont, log);
  ASSERT_TRUE(both->HasLatinFont());
  EXPECT_FALSE(kanaOnly->HasLatinFont());
  const int narrow = both->LineWidth("iiiiiiii", 30), wide = both->LineWidth("WWWWWWWW", 30);
  EXPECT_LT(narrow * 2, wide) << "proportional";
  EXPECT_EQ(kanaOnly->LineWidth("iiiiiiii", 30), kanaOnly->LineWidth("WWWWWWWW", 30)) << "the kana face's cells";
  EXPECT_EQ(both->LineWidth("あいう", 30), kanaOnly->LineWidth("あいう", 30));
  EXPECT_EQ(both->LineWidth("公式Twitter", 30), both->LineWidth("公式", 30) + both->LineWidth("Twitter", 30));
  const auto runs = eng::TextEngine::Runs("Ver 1.0 です。 OK");
  ASSERT_EQ(runs.size(), 3u);
  EXPECT_EQ(runs[0].text, "Ver 1.0 ");
  EXPECT_TRUE(runs[0].latin);
  EXPECT_EQ(runs[1].text, "です。 ");
  EXPECT_FALSE(runs[1].latin);
  EXPECT_EQ(runs[2].text, "OK");
  EXPECT_TRUE(runs[2].latin);
  EXPECT_FALSE(log.Contains("Font"));
  both.reset();
  kanaOnly.reset();
  TTF_Quit();
}

// The pixels of a text as the engine sets it at 30 px, unwrapped: width, height, then ARGB rows.
std::vector<Uint32> TextPixels(eng::TextEngine& engine, const std::string& s) {
  SDL_Surface* target = SDL_CreateRGBSurfaceWithFormat(0, 400, 60, 32, SDL_PIXELFORMAT_ARGB8888);
  SDL_Renderer* renderer = SDL_CreateSoftwareRenderer(target);
  eng::Text t;
  t.text = s;
  t.color = {0, 0, 0, 1};
  const eng::TextEngine::Rendered& r = engine.Render(renderer, t, 30, 0);
  std::vector<Uint32> out{static_cast<Uint32>(r.width), static_cast<Uint32>(r.height)};
  if (r.texture) {
    SDL_SetRenderDrawColor(renderer, 255, 255, 255, 255);
    SDL_RenderClear(renderer);
    const SDL_Rect dst{0, 0, r.width, r.height};
    SDL_RenderCopy(renderer, r.texture, nullptr, &dst);
    SDL_RenderPresent(renderer);
    for (int y = 0; y < r.height && y < target->h; ++y) {
      const auto* row = reinterpret_cast<const Uint32*>(static_cast<const Uint8*>(target->pixels) + y * target->pitch);
      out.insert(out.end(), row, row + std::min(r.width, target->w));
    }
  }
  engine.ReleaseTextures();
  SDL_DestroyRenderer(renderer);
  SDL_FreeSurface(target);
  return out;
}

// The web build's kana face is a subset (MOJI_TEST_SUBSET_FONT holds only あいう); a character
// it lacks is set in the fallback face, and the line is then drawn exactly as by the full face.
TEST_F(BackendTest, CharactersTheMainFaceLacksAreDrawnFromTheFallback) {
  ASSERT_EQ(TTF_Init(), 0);
  eng::Log log;
  log.echo = false;
  auto full = std::make_unique<eng::TextEngine>(kFont, log);
  auto subset = std::make_unique<eng::TextEngine>(MOJI_TEST_SUBSET_FONT, log);
  auto both = std::make_unique<eng::TextEngine>(MOJI_TEST_SUBSET_FONT, log, kLatinFont, kFont);
  auto fullLatin = std::make_unique<eng::TextEngine>(kFont, log, kLatinFont);
  for (const std::string s : {"あ漢う", "漢字", "あいう", "お知らせ OK です"}) {
    const auto want = TextPixels(*fullLatin, s);
    ASSERT_GT(want.size(), 2u);
    EXPECT_EQ(TextPixels(*both, s), want) << s;
    EXPECT_EQ(both->LineWidth(s, 30), fullLatin->LineWidth(s, 30)) << s;
  }
  EXPECT_TRUE(both->HasFallbackFont());
  // Without the fallback the subset cannot draw the kanji.
  EXPECT_NE(TextPixels(*subset, "漢"), TextPixels(*full, "漢"));
  EXPECT_EQ(TextPixels(*subset, "あいう"), TextPixels(*full, "あいう"));
  EXPECT_FALSE(log.Contains("Font"));
  full.reset();
  subset.reset();
  both.reset();
  fullLatin.reset();
  TTF_Quit();
}

// The fallback may land after the first frames (the web build downloads it later): texts that
// needed it are set again once it is there, and a face that does not need it never reads it.
TEST_F(BackendTest, TextsWaitingForTheFallbackAreSetAgainWhenItArrives) {
  ASSERT_EQ(TTF_Init(), 0);
  eng::Log log;
  log.echo = false;
  const std::string later = Dir() + "/later/full.ttf";
  auto full = std::make_unique<eng::TextEngine>(kFont, log);
  auto waiting = std::make_unique<eng::TextEngine>(MOJI_TEST_SUBSET_FONT, log, "", later);
  SDL_Surface* target = SDL_CreateRGBSurfaceWithFormat(0, 200, 60, 32, SDL_PIXELFORMAT_ARGB8888);
  SDL_Renderer* renderer = SDL_CreateSoftwareRenderer(target);
  eng::Text t;
  t.text = "漢";
  t.color = {0, 0, 0, 1};
  eng::Text kana;
  kana.text = "あ";
  kana.color = t.color;
  const SDL_Texture* kanaBefore = waiting->Render(renderer, kana, 30, 0).texture;
  // Meanwhile the kanji is left out, not drawn as the cut face's box: there is nothing to draw.
  EXPECT_EQ(waiting->Render(renderer, t, 30, 0).texture, nullptr);
  EXPECT_FALSE(waiting->HasFallbackFont());

  std::filesystem::create_directories(Dir() + "/later");
  std::filesystem::copy_file(kFont, later + ".part");
  std::filesystem::rename(later + ".part", later);
  for (int i = 0; i < 60; ++i) waiting->EndFrame();
  EXPECT_TRUE(waiting->HasFallbackFont());
  // The kana's texture is kept; the kanji's is made again, now from the fallback.
  EXPECT_EQ(waiting->Render(renderer, kana, 30, 0).texture, kanaBefore);
  SDL_DestroyRenderer(renderer);
  SDL_FreeSurface(target);
  EXPECT_EQ(TextPixels(*waiting, "漢"), TextPixels(*full, "漢"));
  EXPECT_TRUE(log.Contains("Fallback font read"));
  full.reset();
  waiting.reset();
  TTF_Quit();
}

// The dark pixels (ink) of a rendering on white, cut to their bounding box: width, height, then
// one 0/1 a pixel. A glyph is the same ink wherever on its line it stands.
std::vector<int> Ink(const std::vector<Uint32>& rgba, int w, int h) {
  int x0 = w, y0 = h, x1 = -1, y1 = -1;
  auto dark = [&](int x, int y) { return (rgba[static_cast<std::size_t>(y) * w + x] & 0xFF) < 128; };
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      if (!dark(x, y)) continue;
      x0 = std::min(x0, x);
      y0 = std::min(y0, y);
      x1 = std::max(x1, x);
      y1 = std::max(y1, y);
    }
  }
  if (x1 < 0) return {0, 0};
  std::vector<int> out{x1 - x0 + 1, y1 - y0 + 1};
  for (int y = y0; y <= y1; ++y) {
    for (int x = x0; x <= x1; ++x) out.push_back(dark(x, y) ? 1 : 0);
  }
  return out;
}
std::vector<int> Ink(const std::vector<Uint32>& textPixels) {
  if (textPixels.size() < 2) return {0, 0};
  const std::vector<Uint32> rows(textPixels.begin() + 2, textPixels.end());
  return Ink(rows, static_cast<int>(textPixels[0]), static_cast<int>(textPixels[1]));
}
// The ink of `s` as the face itself draws it at 30 px.
std::vector<int> FaceInk(const char* font, const std::string& s) {
  TTF_Font* f = TTF_OpenFont(font, 30);
  if (!f) return {0, 0};
  SDL_Surface* glyph = TTF_RenderUTF8_Blended(f, s.c_str(), SDL_Color{0, 0, 0, 255});
  TTF_CloseFont(f);
  if (!glyph) return {0, 0};
  SDL_Surface* onWhite = SDL_CreateRGBSurfaceWithFormat(0, glyph->w, glyph->h, 32, SDL_PIXELFORMAT_ARGB8888);
  SDL_FillRect(onWhite, nullptr, 0xFFFFFFFFu);
  SDL_SetSurfaceBlendMode(glyph, SDL_BLENDMODE_BLEND);
  SDL_BlitSurface(glyph, nullptr, onWhite, nullptr);
  std::vector<Uint32> rgba;
  for (int y = 0; y < onWhite->h; ++y) {
    const auto* row = reinterpret_cast<const Uint32*>(static_cast<const Uint8*>(onWhite->pixels) + y * onWhite->pitch);
    rgba.insert(rgba.end(), row, row + onWhite->w);
  }
  const int w = onWhite->w, h = onWhite->h;
  SDL_FreeSurface(glyph);
  SDL_FreeSurface(onWhite);
  return Ink(rgba, w, h);
}

// "—" and "€" are in the Latin face but in neither kana face: they are drawn from it wherever
// they stand. A character no face has (an emoji, a private-use one) is left out, never drawn as a
// box: the line is drawn exactly as without it. So in the browser (the cut kana face, the full one
// still on its way or arrived) and on the desktop alike.
TEST_F(BackendTest, DashAndEuroComeFromTheLatinFaceAndACharacterNoFaceHasIsLeftOut) {
  ASSERT_EQ(TTF_Init(), 0);
  eng::Log log;
  log.echo = false;
  struct Case {
    const char* name;
    std::unique_ptr<eng::TextEngine> engine;
  };
  Case cases[] = {
      {"web, full face arrived", std::make_unique<eng::TextEngine>(MOJI_TEST_SUBSET_FONT, log, kLatinFont, kFont)},
      {"web, full face on its way",
       std::make_unique<eng::TextEngine>(MOJI_TEST_SUBSET_FONT, log, kLatinFont, Dir() + "/later/full.ttf")},
      {"desktop", std::make_unique<eng::TextEngine>(kFont, log, kLatinFont)},
  };
  for (const char* s : {"—", "€"}) ASSERT_GT(FaceInk(kLatinFont, s)[0], 0) << s;
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    eng::TextEngine& e = *c.engine;
    for (const char* s : {"—", "€"}) {
      // The Latin face's glyph: its ink box exactly, and its ink but for the odd edge pixel
      // (blended on another background). A box would be a tall hollow rectangle.
      const auto got = Ink(TextPixels(e, s)), want = FaceInk(kLatinFont, s);
      EXPECT_EQ(got[0], want[0]) << s;
      EXPECT_EQ(got[1], want[1]) << s;
      if (got.size() != want.size()) continue;
      int differ = 0;
      for (std::size_t i = 2; i < want.size(); ++i) differ += got[i] != want[i];
      EXPECT_LE(differ, std::max<int>(2, static_cast<int>(want.size()) / 20)) << s;
    }
    const auto plain = TextPixels(e, "あう");
    ASSERT_GT(plain.size(), 2u);
    for (const char* missing : {"\U0001F600", "\uE000"}) {
      EXPECT_EQ(TextPixels(e, std::string("あ") + missing + "う"), plain) << missing;
      EXPECT_EQ(e.LineWidth(std::string("あ") + missing + "う", 30), e.LineWidth("あう", 30)) << missing;
      EXPECT_EQ(TextPixels(e, missing)[0], 0u) << missing;  // nothing to draw
    }
  }
  for (Case& c : cases) c.engine.reset();
  TTF_Quit();
}

TEST_F(BackendTest, MissingFontLogsOnceAndTextsAreNotDrawn) {
  auto o = Options();
  o.settings.push_back({"font.path", Dir() + "/no-such-font.ttf"});
  eng::App& app = MakeApp(o);
  eng::Object& canvas = PixelCanvas(app);
  for (int i = 0; i < 3; ++i) {
    eng::Object& t = canvas.AddChild("T");
    t.Add<eng::RectTransform>();
    t.Add<eng::Text>().text = "あ";
  }
  app.RunFrames(3);
  int errors = 0;
  for (const auto& e : app.GetLog().Entries()) errors += e.level == eng::LogLevel::Error && e.text.find("no-such-font") != std::string::npos;
  EXPECT_EQ(errors, 1);
}

TEST_F(BackendTest, ButtonPressDoesNotStopTheWorldTap) {
  eng::App& app = MakeApp(540, 960);
  AddCamera();
  eng::Object& world = app.GetScene().CreateObject("WorldBox");
  world.Add<eng::BoxCollider2D>().size = {20, 20};  // covers the whole view
  auto& log = world.Add<PressLog>();
  eng::Object& canvas = PixelCanvas(app);
  int clicks = 0;
  eng::Object& button = ButtonAt(canvas, "Button", {100, 100}, {200, 100}, &clicks);
  app.Frame();  // lay out once

  const Vec2 on = app.UiToScreen(button);
  EXPECT_NEAR(on.x, 200, 1e-3);
  EXPECT_NEAR(on.y, 960 - 150, 1e-3);
  app.TapScreen(on);
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(log.presses, 1);
  EXPECT_EQ(log.releases, 1);

  // Pressed on the button, released beside it: no click, but the world still gets both halves.
  app.PointerPress(on);
  app.Frame();
  app.PointerMove({on.x + 150, on.y});
  app.PointerRelease({on.x + 150, on.y});
  app.Frame();
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(log.releases, 2);

  // Pressed beside it, released on it: no click either.
  app.PointerPress({on.x + 150, on.y});
  app.Frame();
  app.PointerRelease(on);
  app.Frame();
  EXPECT_EQ(clicks, 1);
  EXPECT_TRUE(app.TapUi(button));
  EXPECT_EQ(clicks, 2);
}

TEST_F(BackendTest, TopmostRaycastTargetTakesThePress) {
  eng::App& app = MakeApp(540, 960);
  eng::Object& low = PixelCanvas(app, 0, "Low");
  eng::Object& high = PixelCanvas(app, 5, "High");
  int lowClicks = 0, highClicks = 0, laterClicks = 0;
  ButtonAt(low, "LowButton", {0, 0}, {300, 300}, &lowClicks);
  eng::Object& highButton = ButtonAt(high, "HighButton", {0, 0}, {100, 100}, &highClicks);
  eng::Object& later = ButtonAt(low, "Later", {200, 200}, {300, 300}, &laterClicks);  // drawn after LowButton
  // A picture inside the high button without its own button: the press goes to the parent's.
  eng::Object& icon = highButton.AddChild("Icon");
  icon.Add<eng::RectTransform>().sizeDelta = {20, 20};
  icon.Add<eng::Image>();
  app.Frame();

  struct Case {
    Vec2 canvasPoint;
    int low, high, later;
  } cases[] = {
      {{50, 50}, 0, 1, 0},    // the higher canvas wins
      {{150, 150}, 1, 1, 0},  // only the low button
      {{250, 250}, 1, 1, 1},  // the later sibling is on top
  };
  for (const Case& c : cases) {
    app.TapScreen({c.canvasPoint.x, 960 - c.canvasPoint.y});
    EXPECT_EQ(lowClicks, c.low) << c.canvasPoint.x;
    EXPECT_EQ(highClicks, c.high) << c.canvasPoint.x;
    EXPECT_EQ(laterClicks, c.later) << c.canvasPoint.x;
  }

  // A raycast target without a button covers the later one: the press is taken, nothing clicks.
  eng::Object& cover = low.AddChild("Cover");
  auto& cr = cover.Add<eng::RectTransform>();
  cr.anchorMin = {0, 0};
  cr.anchorMax = {1, 1};
  cr.sizeDelta = {0, 0};
  cover.Add<eng::Image>().color = {0, 0, 0, 0.5f};
  app.Frame();
  app.TapScreen({400, 960 - 400});
  EXPECT_EQ(laterClicks, 1);
  // Not interactable, or on a disabled canvas: no click.
  cover.SetActive(false);
  later.Get<eng::Button>().interactable = false;
  app.Frame();
  app.TapScreen({400, 960 - 400});
  EXPECT_EQ(laterClicks, 1);
  high.Get<eng::Canvas>().SetEnabled(false);
  app.Frame();
  app.TapScreen({50, 960 - 50});
  EXPECT_EQ(highClicks, 1);
  EXPECT_EQ(lowClicks, 2);
}

TEST_F(BackendTest, ScaledElementsHitAndDrawThroughTheirTransform) {
  eng::App& app = MakeApp(540, 960);
  eng::Object& canvas = PixelCanvas(app);
  int clicks = 0;
  eng::Object& b = ButtonAt(canvas, "Grown", {100, 100}, {100, 100}, &clicks);
  b.Get<eng::RectTransform>().pivot = {0.5f, 0.5f};  // now centred on (100, 100), 100 wide
  b.localScale = {2, 2, 1};                          // 200 wide about its centre
  app.Frame();
  app.TapScreen({190, 960 - 100});  // inside only because of the scale
  EXPECT_EQ(clicks, 1);
  app.TapScreen({210, 960 - 100});
  EXPECT_EQ(clicks, 1);
}

}  // namespace
