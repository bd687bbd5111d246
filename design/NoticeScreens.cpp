// The house client's overlay: a layer over everything with its tap blocker, the notices (no
// network, maintenance, update, news, tracking) and the in-app page viewer.
#include <functional>
#include <string>

#include "design/Parts.hpp"
#include "design/Screens.hpp"
#include "engine/core/Context.hpp"
#include "engine/core/Object.hpp"
#include "engine/core/Scene.hpp"
#include "engine/gfx/BoxCollider2D.hpp"
#include "engine/io/Settings.hpp"
#include "engine/ui/Ui.hpp"
#include "game/common/ConsentMng.hpp"
#include "game/common/GameSettings.hpp"
#include "game/house/Notices.hpp"
#include "game/house/Tesmir.hpp"
#include "game/house/TesmirWebViewMng.hpp"
#include "game/screens/UiMng.hpp"

namespace design {

namespace {

using namespace parts;
using eng::Object;
using eng::Vec2;

// Above the loading screen's layer (100), below the consent form's own layer.
constexpr int kOverlayOrder = 200;
// Nearer than the common manager's tap area (-10): while on, nothing in the world takes taps.
constexpr float kBlockerZ = -20;

const eng::Color kInk{0.22f, 0.24f, 0.33f, 1};
const eng::Color kAccent{0.93f, 0.45f, 0.33f, 1};
const eng::Color kCaption{1, 1, 1, 1};

// A notice's button: the panel's button picture, 84 high, in a tap area 20 wider and 100 high.
ButtonDef NoticeButton(float width) {
  ButtonDef def;
  def.picture = "Panel/Button";
  def.tapSize = {width + 20, 100};
  def.pictureSize = {width, 84};
  def.captionColor = kCaption;
  return def;
}

// A notice panel: inactive, centred, on a rounded notice picture. Every panel fits the shortest
// canvas (a 3:4 tablet's, 853 units), and its texts keep inside the dotted inner border, 30 units
// in from each edge.
Object& Panel(Object& alert, const std::string& name, Vec2 size, const char* picture = "Panel/Notice") {
  Object& p = alert.AddChild(name);
  Centered(p, {0, 0}, size);
  UiPicture(p, picture, true);
  p.SetActive(false);
  return p;
}

// The design's text of one of Tesmir's notice texts.
const char* Japanese(eng::Text* game::Tesmir::*field) { return game::NoticeTextOf(field).japanese; }

// A control's tap: the action its row in the notice table names.
std::function<void()> Control(game::Tesmir& t, eng::Text* game::Tesmir::*caption) {
  game::Tesmir* m = &t;
  return [m, action = game::NoticeTextOf(caption).action] {
    if (action) m->ButtonControl(*action);
  };
}

// The three notices of one shape: a heading, a text and one button on a 560 x 500 panel.
struct PlainNotice {
  std::string key;  // the panel is "Alert<key>", its parts "<key>Index", "<key>Discript", "<key>Button"
  int headingSize;
  float buttonWidth;
  // Where the house client keeps the panel, its heading, its text and the button's caption.
  Object* game::Tesmir::*panel;
  eng::Text* game::Tesmir::*heading;
  eng::Text* game::Tesmir::*text;
  eng::Text* game::Tesmir::*caption;
};

void BuildPlainNotice(Object& alert, game::Tesmir& t, const PlainNotice& n) {
  Object& panel = Panel(alert, "Alert" + n.key, {560, 500});
  t.*n.panel = &panel;
  t.*n.heading = &MakeText(panel, {.name = n.key + "Index", .text = Japanese(n.heading), .fontSize = n.headingSize,
                                   .color = kAccent, .position = {0, 170}, .size = {480, 60}});
  t.*n.text = &MakeText(panel, {.name = n.key + "Discript", .text = Japanese(n.text), .fontSize = 24, .color = kInk,
                                .position = {0, 30}, .size = {480, 190}});
  ButtonDef button = NoticeButton(n.buttonWidth);
  button.name = n.key + "Button";
  button.position = {0, -160};
  button.caption = Japanese(n.caption);
  button.onClick = Control(t, n.caption);
  t.*n.caption = MakeButton(panel, button).caption;
}

void BuildNotices(Object& alert, game::Tesmir& t) {
  using T = game::Tesmir;
  BuildPlainNotice(alert, t,
                   {"Network", 36, 300, &T::AlertNetwork, &T::NetworkIndex, &T::NetworkDiscript, &T::NetworkLink});
  BuildPlainNotice(alert, t,
                   {"Maintenance", 36, 340, &T::AlertMaintenance, &T::MaintenanceIndex, &T::MaintenanceDiscript,
                    &T::MaintenanceLink});
  BuildPlainNotice(alert, t, {"Update", 32, 340, &T::AlertUpdate, &T::UpdateIndex, &T::UpdateDiscript, &T::UpdateLink});

  // The news text sizes its box; the controls wait below it until the box has been laid out.
  // The two controls stand 130 apart: 30 between their tap areas.
  Object& news = Panel(alert, "AlertNews", {560, 740}, "Panel/NoticeNews");
  t.AlertNews = &news;
  t.NewsIndex = &MakeText(news, {.name = "NewsIndex", .text = Japanese(&T::NewsIndex), .fontSize = 36,
                                 .color = kAccent, .position = {0, 295}, .size = {480, 60}});
  Object& discript = news.AddChild("NewsDiscriptObj");
  Rect(discript, {0.5f, 1}, {0.5f, 1}, {0.5f, 1}, {0, -125}, {480, 40});
  auto& body = discript.Add<eng::Text>();
  body.text = Japanese(&T::NewsDiscript);
  body.fontSize = 24;
  body.color = kInk;
  body.valign = eng::Text::VAlign::Top;
  body.fitHeight = true;
  t.NewsDiscript = &body;
  t.NewsDiscriptObj = &discript;
  ButtonDef newsControl = NoticeButton(340);
  newsControl.name = "NewsCheckObj";
  newsControl.position = {0, -150};
  newsControl.caption = Japanese(&T::NewsCheck);
  newsControl.onClick = Control(t, &T::NewsCheck);
  const ButtonParts check = MakeButton(news, newsControl);
  newsControl.name = "NewsCloseObj";
  newsControl.position = {0, -280};
  newsControl.caption = Japanese(&T::NewsClose);
  newsControl.onClick = Control(t, &T::NewsClose);
  const ButtonParts close = MakeButton(news, newsControl);
  t.NewsCheck = check.caption;
  t.NewsClose = close.caption;
  check.object->SetActive(false);
  close.object->SetActive(false);
  t.NewsCheckObj = check.object;
  t.NewsCloseObj = close.object;

  Object& att = Panel(alert, "AlertAtt", {580, 820}, "Panel/NoticeTall");
  t.AlertAtt = &att;
  t.AttIndex = &MakeText(att, {.name = "AttIndex", .text = Japanese(&T::AttIndex), .fontSize = 28, .color = kAccent,
                               .position = {0, 335}, .size = {500, 56}});
  t.AttDiscript = &MakeText(att, {.name = "AttDiscript", .text = Japanese(&T::AttDiscript), .fontSize = 22,
                                  .color = kInk, .position = {0, 210}, .size = {500, 170}});
  t.AttAppName = &MakeText(att, {.name = "AttAppName", .text = Japanese(&T::AttAppName), .fontSize = 28,
                                 .color = kInk, .position = {0, 102}, .size = {500, 44}});
  t.AttCaution = &MakeText(att, {.name = "AttCaution", .text = Japanese(&T::AttCaution), .fontSize = 18,
                                 .color = kInk, .position = {0, 42}, .size = {500, 60}});
  // Three choices 130 apart, their captions a little smaller to fit the longest.
  ButtonDef choice = NoticeButton(440);
  choice.captionSize = 26;
  choice.name = "AttAllowButton";
  choice.position = {0, -50};
  choice.caption = Japanese(&T::AttAllow);
  choice.onClick = Control(t, &T::AttAllow);
  t.AttAllow = MakeButton(att, choice).caption;
  choice.name = "AttExtendButton";
  choice.position = {0, -180};
  choice.caption = Japanese(&T::AttExtend);
  choice.onClick = Control(t, &T::AttExtend);
  t.AttExtend = MakeButton(att, choice).caption;
  choice.name = "AttNotAllowButton";
  choice.position = {0, -310};
  choice.caption = Japanese(&T::AttNotAllow);
  choice.onClick = Control(t, &T::AttNotAllow);
  t.AttNotAllow = MakeButton(att, choice).caption;
}

void BuildWebPanel(Object& webObj, const eng::Settings& settings) {
  auto& viewer = webObj.Add<game::TesmirWebViewMng>();
  viewer.SiteUrl = game::setting::kHouseSiteUrl.Read(settings);

  // The sheet: stretched over the layer; Init moves it below the visible area.
  Object& content = webObj.AddChild("Content");
  Stretch(content);
  content.Add<eng::Image>().color = {1, 0.99f, 0.96f, 1};
  viewer.Content = &content;

  Object& top = content.AddChild("TopObj");
  viewer.TopObj = &Rect(top, {0, 1}, {1, 1}, {0.5f, 1}, {0, 0}, {0, 100});
  UiPicture(top, "Panel/WebTitle", true);
  Object& title = top.AddChild("TitleText");
  Rect(title, {0, 0}, {1, 1}, {0.5f, 0.5f}, {0, 0}, {-220, 0});
  auto& titleText = title.Add<eng::Text>();
  titleText.fontSize = 34;
  titleText.color = kCaption;
  viewer.TitleText = &titleText;

  game::TesmirWebViewMng* v = &viewer;
  ButtonDef close;
  close.name = "CloseButton";
  close.picture = "Panel/Close";
  close.anchor = {1, 0.5f};
  close.position = {-60, 0};
  close.tapSize = {100, 100};
  close.pictureSize = {80, 80};
  close.onClick = [v] { v->OnCloseButton(); };
  MakeButton(top, close);

  // Stretched over the sheet, pivoted at its top edge; Init leaves out the bar and the bottom.
  Object& area = content.AddChild("WebviewObjRectTransform");
  viewer.WebviewObjRectTransform = &Rect(area, {0, 0}, {1, 1}, {0.5f, 1}, {0, -100}, {0, -202});
}

}  // namespace

void BuildHouseOverlay(eng::Scene& scene, eng::Object& tesmir, game::UiMng& ui) {
  const eng::Settings& settings = scene.Ctx().Settings();
  tesmir.localPosition = {0, 0, kBlockerZ};

  auto& canvas = tesmir.Add<eng::Canvas>();
  canvas.sortOrder = kOverlayOrder;
  canvas.SetEnabled(false);  // the privacy and contact buttons stay usable while the requests run
  Stretch(tesmir);
  auto& blocker = tesmir.Add<eng::BoxCollider2D>();
  blocker.size = {40, 40};

  // Design values come first: the enable step of Tesmir reads the objects below.
  Object& background = tesmir.AddChild("BackgroundObj");
  Stretch(background);
  background.Add<eng::Image>().color = {0.13f, 0.15f, 0.26f, 0.55f};  // takes every press on the layer

  Object& alert = tesmir.AddChild("AlertObj");
  Stretch(alert);
  alert.SetActive(false);

  Object& webObj = tesmir.AddChild("WebViewObj");
  Stretch(webObj);
  webObj.SetActive(false);
  BuildWebPanel(webObj, settings);

  auto& t = tesmir.Add<game::Tesmir>();
  t.Bundle = game::setting::kHouseBundle.Read(settings);
  t.KidsFlag = game::setting::kHouseKids.Read(settings);
  t.timeOut = game::setting::kHouseTimeout.Read(settings);
  t.BaseUrl = game::setting::kHouseBaseUrl.Read(settings);
  t.StoreUrl = game::setting::kStoreUrl.Read(settings);
  t.SocialUrl = game::setting::kSocialUrl.Read(settings);
  t.boxCollider = &blocker;
  t.canvas = &canvas;
  t.BackgroundObj = &background;
  t.AlertObj = &alert;
  t.WebViewObj = &webObj;
  BuildNotices(alert, t);

  tesmir.Add<game::ConsentMng>();
  ui.Cnvs.push_back(&canvas);
}

}  // namespace design
