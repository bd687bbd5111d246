#include "design/HouseOverlay.hpp"

#include <functional>
#include <string>

#include "engine/backend/App.hpp"
#include "engine/core/Context.hpp"
#include "engine/core/Object.hpp"
#include "engine/core/Scene.hpp"
#include "engine/gfx/BoxCollider2D.hpp"
#include "engine/io/Resources.hpp"
#include "engine/io/Settings.hpp"
#include "engine/services/Ads.hpp"
#include "engine/services/Consent.hpp"
#include "engine/services/Review.hpp"
#include "engine/services/Services.hpp"
#include "engine/services/Tracking.hpp"
#include "engine/services/WebView.hpp"
#include "engine/ui/Ui.hpp"
#include "game/common/ConsentMng.hpp"
#include "game/house/Tesmir.hpp"
#include "game/house/TesmirWebViewMng.hpp"
#include "game/screens/UiMng.hpp"

namespace design {

namespace {

using eng::Object;
using eng::Vec2;

// Above the loading screen's layer (100), below the consent form's own layer.
constexpr int kOverlayOrder = 200;
// Nearer than the common manager's tap area (-10): while on, nothing in the world takes taps.
constexpr float kBlockerZ = -20;

constexpr const char* kDefaultBaseUrl = "https://house.mitokaro.example";
constexpr const char* kDefaultSiteUrl = "https://www.mitokaro.example";
constexpr const char* kDefaultStoreUrl = "https://play.google.com";
constexpr const char* kDefaultSocialUrl = "https://mitokaro.example/official-twitter";
constexpr const char* kDefaultBundle = "mojimekuri";

const eng::Color kInk{0.22f, 0.24f, 0.33f, 1};
const eng::Color kAccent{0.93f, 0.45f, 0.33f, 1};
const eng::Color kCaption{1, 1, 1, 1};

eng::RectTransform& Rect(Object& o, Vec2 anchorMin, Vec2 anchorMax, Vec2 pivot, Vec2 pos, Vec2 size) {
  auto& r = o.Add<eng::RectTransform>();
  r.anchorMin = anchorMin;
  r.anchorMax = anchorMax;
  r.pivot = pivot;
  r.anchoredPosition = pos;
  r.sizeDelta = size;
  return r;
}

eng::RectTransform& Centered(Object& o, Vec2 pos, Vec2 size) {
  return Rect(o, {0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f}, pos, size);
}

eng::RectTransform& Stretch(Object& o) { return Rect(o, {0, 0}, {1, 1}, {0.5f, 0.5f}, {0, 0}, {0, 0}); }

eng::PictureRef Pic(eng::Scene& scene, const std::string& path) {
  eng::Resources* res = scene.Ctx().resources;
  return res ? res->LoadPicture(path) : nullptr;
}

eng::Text& Label(Object& parent, const std::string& name, const char* text, int size, eng::Color color, Vec2 pos,
                 Vec2 box) {
  Object& o = parent.AddChild(name);
  Centered(o, pos, box);
  auto& t = o.Add<eng::Text>();
  t.text = text;
  t.fontSize = size;
  t.color = color;
  return t;
}

// A panel button: a tap area larger than its picture, the picture, and its caption, which keeps
// clear of the picture's rounded ends.
eng::Text& PanelButton(eng::Scene& scene, Object& panel, const std::string& name, Vec2 pos, float width,
                       const char* caption, std::function<void()> onClick, Object** objectOut = nullptr,
                       int captionSize = 28) {
  Object& b = panel.AddChild(name);
  Centered(b, pos, {width + 20, 100});
  b.Add<eng::Image>().color = {1, 1, 1, 0};
  b.Add<eng::Button>().onClick = std::move(onClick);
  Object& pic = b.AddChild("Picture");
  Centered(pic, {0, 0}, {width, 84});
  auto& img = pic.Add<eng::Image>();
  img.sprite = Pic(scene, "Panel/Button");
  img.raycastTarget = false;
  if (objectOut) *objectOut = &b;
  eng::Text& t = Label(b, "Caption", caption, captionSize, kCaption, {0, 0}, {width - 60, 84});
  return t;
}

// A notice panel: inactive, centred, on a rounded notice picture. Every panel fits the shortest
// canvas (a 3:4 tablet's, 853 units), and its texts keep inside the dotted inner border, 30 units
// in from each edge.
Object& Panel(eng::Scene& scene, Object& alert, const std::string& name, Vec2 size,
              const char* picture = "Panel/Notice") {
  Object& p = alert.AddChild(name);
  Centered(p, {0, 0}, size);
  p.Add<eng::Image>().sprite = Pic(scene, picture);
  p.SetActive(false);
  return p;
}

void BuildNotices(eng::Scene& scene, Object& alert, game::Tesmir& t) {
  game::Tesmir* m = &t;
  auto control = [m](const char* type) { return [m, type] { m->ButtonControl(type); }; };

  Object& network = Panel(scene, alert, "AlertNetwork", {560, 500});
  t.AlertNetwork = &network;
  t.NetworkIndex = &Label(network, "NetworkIndex", "つうしんエラー", 36, kAccent, {0, 170}, {480, 60});
  t.NetworkDiscript = &Label(network, "NetworkDiscript",
                             "サーバーに接続できませんでした。\nインターネットの接続を確認して、\nもう一度お試しください。", 24,
                             kInk, {0, 30}, {480, 190});
  t.NetworkLink = &PanelButton(scene, network, "NetworkButton", {0, -160}, 300, "再試行", control("Retry"));

  Object& maintenance = Panel(scene, alert, "AlertMaintenance", {560, 500});
  t.AlertMaintenance = &maintenance;
  t.MaintenanceIndex = &Label(maintenance, "MaintenanceIndex", "メンテナンス中", 36, kAccent, {0, 170}, {480, 60});
  t.MaintenanceDiscript =
      &Label(maintenance, "MaintenanceDiscript",
             "ただいまメンテナンスを行っております。\nメンテナンスの期間と詳細は、\n公式Twitterでご確認ください。", 24, kInk,
             {0, 30}, {480, 190});
  t.MaintenanceLink =
      &PanelButton(scene, maintenance, "MaintenanceButton", {0, -160}, 340, "公式Twitter", control("Twitter"));

  Object& update = Panel(scene, alert, "AlertUpdate", {560, 500});
  t.AlertUpdate = &update;
  t.UpdateIndex = &Label(update, "UpdateIndex", "新しいバージョンがあります", 32, kAccent, {0, 170}, {480, 60});
  t.UpdateDiscript = &Label(update, "UpdateDiscript",
                            "ストアに最新バージョンが\n公開されています。\nストアからアップデートしてください。", 24, kInk,
                            {0, 30}, {480, 190});
  t.UpdateLink = &PanelButton(scene, update, "UpdateButton", {0, -160}, 340, "アップデート", control("Store"));

  // The news text sizes its box; the controls wait below it until the box has been laid out.
  // The two controls stand 130 apart: 30 between their tap areas.
  Object& news = Panel(scene, alert, "AlertNews", {560, 740}, "Panel/NoticeNews");
  t.AlertNews = &news;
  t.NewsIndex = &Label(news, "NewsIndex", "お知らせ", 36, kAccent, {0, 295}, {480, 60});
  Object& discript = news.AddChild("NewsDiscriptObj");
  Rect(discript, {0.5f, 1}, {0.5f, 1}, {0.5f, 1}, {0, -125}, {480, 40});
  auto& body = discript.Add<eng::Text>();
  body.fontSize = 24;
  body.color = kInk;
  body.valign = eng::Text::VAlign::Top;
  body.fitHeight = true;
  t.NewsDiscript = &body;
  t.NewsDiscriptObj = &discript;
  Object* check = nullptr;
  Object* close = nullptr;
  t.NewsCheck = &PanelButton(scene, news, "NewsCheckObj", {0, -150}, 340, "くわしく見る", control("Check"), &check);
  t.NewsClose = &PanelButton(scene, news, "NewsCloseObj", {0, -280}, 340, "とじる", control("Close"), &close);
  check->SetActive(false);
  close->SetActive(false);
  t.NewsCheckObj = check;
  t.NewsCloseObj = close;

  Object& att = Panel(scene, alert, "AlertAtt", {580, 820}, "Panel/NoticeTall");
  t.AlertAtt = &att;
  t.AttIndex = &Label(att, "AttIndex", "トラッキングがオフになっています", 28, kAccent, {0, 335}, {500, 56});
  t.AttDiscript = &Label(att, "AttDiscript",
                         "トラッキングがオフのため、\n適切な広告を表示できません。\n設定のスイッチをオンにして\nトラッキングを許可してください。",
                         22, kInk, {0, 210}, {500, 170});
  t.AttAppName = &Label(att, "AttAppName", "もじめくり", 28, kInk, {0, 102}, {500, 44});
  t.AttCaution = &Label(att, "AttCaution", "※許可しない場合、適切でない広告が\n表示されることがあります。", 18, kInk,
                        {0, 42}, {500, 60});
  t.AttAllow = &PanelButton(scene, att, "AttAllowButton", {0, -50}, 440, "今すぐ許可する", control("Allow"), nullptr, 26);
  t.AttExtend =
      &PanelButton(scene, att, "AttExtendButton", {0, -180}, 440, "しばらく表示しない", control("While"), nullptr, 26);
  t.AttNotAllow =
      &PanelButton(scene, att, "AttNotAllowButton", {0, -310}, 440, "今はしない", control("NotAllow"), nullptr, 26);
}

void BuildWebPanel(eng::Scene& scene, Object& webObj, const eng::Settings* settings) {
  auto& viewer = webObj.Add<game::TesmirWebViewMng>();
  viewer.SiteUrl = settings ? settings->Get("house.site_url", kDefaultSiteUrl) : kDefaultSiteUrl;

  // The sheet: stretched over the layer; Init moves it below the visible area.
  Object& content = webObj.AddChild("Content");
  Stretch(content);
  content.Add<eng::Image>().color = {1, 0.99f, 0.96f, 1};
  viewer.Content = &content;

  Object& top = content.AddChild("TopObj");
  viewer.TopObj = &Rect(top, {0, 1}, {1, 1}, {0.5f, 1}, {0, 0}, {0, 100});
  auto& bar = top.Add<eng::Image>();
  bar.sprite = Pic(scene, "Panel/WebTitle");
  Object& title = top.AddChild("TitleText");
  Rect(title, {0, 0}, {1, 1}, {0.5f, 0.5f}, {0, 0}, {-220, 0});
  auto& titleText = title.Add<eng::Text>();
  titleText.fontSize = 34;
  titleText.color = kCaption;
  viewer.TitleText = &titleText;

  game::TesmirWebViewMng* v = &viewer;
  Object& close = top.AddChild("CloseButton");
  Rect(close, {1, 0.5f}, {1, 0.5f}, {0.5f, 0.5f}, {-60, 0}, {100, 100});
  close.Add<eng::Image>().color = {1, 1, 1, 0};
  close.Add<eng::Button>().onClick = [v] { v->OnCloseButton(); };
  Object& cross = close.AddChild("Picture");
  Centered(cross, {0, 0}, {80, 80});
  auto& crossImg = cross.Add<eng::Image>();
  crossImg.sprite = Pic(scene, "Panel/Close");
  crossImg.raycastTarget = false;

  // Stretched over the sheet, pivoted at its top edge; Init leaves out the bar and the bottom.
  Object& area = content.AddChild("WebviewObjRectTransform");
  viewer.WebviewObjRectTransform = &Rect(area, {0, 0}, {1, 1}, {0.5f, 1}, {0, -100}, {0, -202});
}

std::string SettingOr(const eng::Settings* s, const char* key, const char* fallback) {
  return s ? s->Get(key, fallback) : std::string(fallback);
}

template <class T>
void Forget(T*& entry, const std::unique_ptr<T>& mine) {
  if (mine && entry == mine.get()) entry = nullptr;
}

}  // namespace

void BuildHouseOverlay(eng::Scene& scene, eng::Object& tesmir, game::UiMng& ui) {
  const eng::Settings* settings = scene.Ctx().settings;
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
  BuildWebPanel(scene, webObj, settings);

  auto& t = tesmir.Add<game::Tesmir>();
  t.Bundle = SettingOr(settings, "house.bundle", kDefaultBundle);
  t.KidsFlag = settings ? settings->GetBool("house.kids", true) : true;
  t.timeOut = settings ? settings->GetInt("house.timeout", 60) : 60;
  t.BaseUrl = SettingOr(settings, "house.base_url", kDefaultBaseUrl);
  t.StoreUrl = SettingOr(settings, "store.url", kDefaultStoreUrl);
  t.SocialUrl = SettingOr(settings, "social.url", kDefaultSocialUrl);
  t.boxCollider = &blocker;
  t.canvas = &canvas;
  t.BackgroundObj = &background;
  t.AlertObj = &alert;
  t.WebViewObj = &webObj;
  BuildNotices(scene, alert, t);

  tesmir.Add<game::ConsentMng>();
  ui.Cnvs.push_back(&canvas);
}

}  // namespace design
