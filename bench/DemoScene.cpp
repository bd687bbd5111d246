/*
 * Fills an app's scene with a small demonstration: shapes painted in code and moved by endless
 * tweens, with a canvas of text and a button over them. Each shape is computed as a pixel buffer,
 * made into a picture and hung on a sprite object. Presses on the square and clicks on the button
 * end up as lines in the app's log.
 */
#include "bench/DemoScene.hpp"

#include <cmath>
#include <cstdint>
#include <vector>

#include "engine/app/App.hpp"
#include "engine/core/Object.hpp"
#include "engine/core/Scene.hpp"
#include "engine/gfx/BoxCollider2D.hpp"
#include "engine/gfx/Camera.hpp"
#include "engine/gfx/SpriteRenderer.hpp"
#include "engine/ui/AlphaTween.hpp"
#include "engine/ui/Ui.hpp"

namespace bench {

namespace {

using eng::Vec2;

// Logs presses on its tap area.
class DemoTapLog : public eng::Component {
  ENG_COMPONENT(DemoTapLog)
 public:
  void OnPress() override { Ctx().log.Info("Demo: '" + Owner().name + "' pressed"); }
};

// A disc (hole 0), ring or rounded square with a soft one-pixel edge, in one colour.
eng::PictureRef MakeShape(eng::App& app, const char* name, int size, std::uint32_t rgb, float hole, bool square) {
  // Widened before the multiplication, so the pixel count is not computed in int.
  std::vector<std::uint32_t> px(static_cast<std::size_t>(size) * size);
  const float r = size / 2.0f;
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      // Offsets run from the shape's middle to the pixel's centre: at size 200, column 0 gives 0.5
      // - 100 = -99.5.
      const float dx = x + 0.5f - r, dy = y + 0.5f - r;
      float inside;
      if (square) {
        const float corner = r * 0.35f;  // rounded corners
        // Distance past the inner box where the corner arcs are centred, zero within it. At size
        // 180, r is 90 and corner 31.5, so the box reaches 58.5 from the middle.
        const float qx = std::fmax(std::fabs(dx) - (r - corner), 0.0f), qy = std::fmax(std::fabs(dy) - (r - corner), 0.0f);
        inside = corner - std::sqrt(qx * qx + qy * qy);
      } else {
        const float d = std::sqrt(dx * dx + dy * dy);
        // The nearer of the outer and inner edges decides. At size 320 with hole 0.6 the hole's
        // radius is 96, so d = 100 gives min(60, 4) = 4. With hole 0 even the middle pixels, at d
        // of about 0.71, come out opaque.
        inside = std::fmin(r - d, d - r * hole);
      }
      // Here inside is the distance to the edge in pixels, negative outside. Adding 0.5 centres
      // the soft pixel on the edge: 0 gives half cover, stored as 127.
      const float a = std::fmin(std::fmax(inside + 0.5f, 0.0f), 1.0f);
      // Alpha goes in the lowest byte under the colour, so opaque 0xF08080 becomes 0xF08080FF.
      px[static_cast<std::size_t>(y) * size + x] = (rgb << 8) | static_cast<std::uint32_t>(a * 255);
    }
  }
  return app.CreatePicture(name, size, size, px.data());
}

eng::Object& Sprite(eng::Scene& scene, const char* name, eng::PictureRef pic, eng::Vec3 at) {
  eng::Object& o = scene.CreateObject(name);
  o.localPosition = at;
  o.Add<eng::SpriteRenderer>().sprite = std::move(pic);
  return o;
}

eng::RectTransform& Place(eng::Object& o, Vec2 anchor, Vec2 pos, Vec2 size) {
  auto& r = o.Add<eng::RectTransform>();
  // Equal anchors make a single point of the parent, so sizeDelta is the element's whole size.
  r.anchorMin = r.anchorMax = anchor;
  r.anchoredPosition = pos;
  r.sizeDelta = size;
  return r;
}

}  // namespace

void BuildDemoScene(eng::App& app) {
  eng::Scene& scene = app.GetScene();

  eng::Object& camObj = scene.CreateObject("Main Camera");
  camObj.localPosition = {0, 0, -10};
  auto& cam = camObj.Add<eng::Camera>();
  cam.orthographicSize = 5.69f;
  cam.background = {1.0f, 0.96f, 0.88f, 1};

  eng::Object& disc = Sprite(scene, "Disc", MakeShape(app, "Demo/Disc", 200, 0xF08080, 0, false), {-1.4f, 1.6f, 0});
  eng::tween::RotateZ(disc, 360, 4).PingPong();
  eng::tween::Alpha(disc, 0.25f, 1.5f).PingPong();

  eng::Object& square = Sprite(scene, "Square", MakeShape(app, "Demo/Square", 180, 0x6FA8DC, 0, true), {1.4f, 1.6f, 0});
  square.Add<eng::BoxCollider2D>();
  square.Add<DemoTapLog>();
  eng::tween::RotateZ(square, -360, 6).PingPong();
  eng::tween::Scale(square, {1.4f, 1.4f}, 2).PingPong();

  // At z 1 the ring is farther from the camera at z -10 than the disc and square at z 0.
  eng::Object& ring = Sprite(scene, "Ring", MakeShape(app, "Demo/Ring", 320, 0x93C47D, 0.6f, false), {0, -1.2f, 1});
  eng::tween::Alpha(ring, 0.4f, 2).PingPong();

  eng::Object& canvasObj = scene.CreateObject("Canvas");
  auto& canvas = canvasObj.Add<eng::Canvas>();
  canvas.referenceResolution = {1080, 1920};
  canvas.matchWidthOrHeight = 0.5f;

  eng::Object& title = canvasObj.AddChild("Title");
  Place(title, {0.5f, 1}, {0, -160}, {1000, 160});
  auto& titleText = title.Add<eng::Text>();
  titleText.text = "もじめくり デモ";
  titleText.fontSize = 100;
  titleText.color = {0.35f, 0.25f, 0.2f, 1};

  eng::Object& caption = canvasObj.AddChild("Caption");
  eng::RectTransform& capRect = Place(caption, {0.5f, 0.5f}, {0, -420}, {860, 0});
  // The height starts at 0 and fitHeight sets it from the wrapped text. With the pivot on the top
  // edge, that edge stays put and added lines grow downwards.
  capRect.pivot = {0.5f, 1};
  auto& capText = caption.Add<eng::Text>();
  capText.text = "ひらがなと カタカナを たのしく おぼえよう。まるを おすと ログに でます。";
  capText.fontSize = 52;
  capText.fitHeight = true;
  capText.color = {0.3f, 0.3f, 0.35f, 1};

  eng::Object& button = canvasObj.AddChild("Button");
  Place(button, {0.5f, 0}, {0, 220}, {520, 150});
  button.Add<eng::Image>().color = {0.98f, 0.62f, 0.3f, 1};
  // The handler runs long after this function returns, so it captures a pointer to the app's
  // context by value; the app has to outlive the button.
  eng::Context* ctx = &app.Ctx();
  button.Add<eng::Button>().onClick = [ctx] { ctx->log.Info("Demo: button clicked"); };
  eng::Object& label = button.AddChild("Label");
  auto& labelRect = label.Add<eng::RectTransform>();
  // Anchors on opposite corners with no extra size stretch the label over the whole 520 by 150
  // button.
  labelRect.anchorMin = {0, 0};
  labelRect.anchorMax = {1, 1};
  labelRect.sizeDelta = {0, 0};
  auto& labelText = label.Add<eng::Text>();
  labelText.text = "おしてね";
  labelText.fontSize = 64;
  labelText.color = {1, 1, 1, 1};
}

}  // namespace bench
