#include "game/house/Tesmir.hpp"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstdint>
#include <optional>

#include "engine/core/Context.hpp"
#include "engine/core/Object.hpp"
#include "engine/core/Scene.hpp"
#include "engine/gfx/BoxCollider2D.hpp"
#include "engine/io/Device.hpp"
#include "engine/io/Prefs.hpp"
#include "engine/net/BoolText.hpp"
#include "engine/net/Http.hpp"
#include "engine/net/Url.hpp"
#include "engine/platform/Review.hpp"
#include "engine/platform/Services.hpp"
#include "engine/platform/Tracking.hpp"
#include "engine/platform/UrlOpener.hpp"
#include "engine/ui/Ui.hpp"
#include "game/common/Session.hpp"
#include "game/common/CmnMng.hpp"
#include "game/common/Platform.hpp"
#include "game/common/PrefKeys.hpp"
#include "game/house/TesmirWebViewMng.hpp"
#include "game/play/DataMng.hpp"
#include "game/screens/UiMng.hpp"
#include "protocol/Answers.hpp"
#include "protocol/Notice.hpp"
#include "protocol/Wire.hpp"

namespace game {

namespace wire = protocol::wire;
using protocol::Clip;
using protocol::kLogBodyBytes;
using protocol::WithoutTrailingSlash;

namespace {

// The news controls wait for the description's layout, but no longer than this.
constexpr double kNewsControlsBound = 0.5;

void SetActive(eng::Object* o, bool on) {
  if (o) o->SetActive(on);
}

void SetText(eng::Text* t, const char* text) {
  if (t) t->text = text;
}

// Cancels a request still in flight when its sequence goes away with its owner.
struct RequestHold {
  eng::HttpClient& http;
  const std::shared_ptr<eng::HttpRequest>& req;
  ~RequestHold() {
    if (req && !req->Done()) http.Cancel(req);
  }
};

}  // namespace

Tesmir::~Tesmir() {
  // The scene goes before the session, so the session is still there.
  TesmirState& s = Session::Of(Ctx()).tesmir;
  if (s.mng == this) {
    s.mng = nullptr;
    s.webviewMng = nullptr;
  }
}

// Enable step --------------------------------------------------------------------------------

void Tesmir::OnEnable() {
  eng::Context& ctx = Ctx();
  TesmirState& s = Session::Of(ctx).tesmir;
  s.mng = this;
  s.webviewMng = WebViewObj ? WebViewObj->Find<TesmirWebViewMng>() : nullptr;
  // Surviving screen changes needs nothing: there is one scene for the whole run.
  // The house web service knows this app by its Android records on every platform.
  OS = WireName(Platform::Android);
  if (!ctx.Device().LanguageIsJapanese()) TextLocarize();
  eng::Prefs& prefs = ctx.Prefs();
  if (!prefs.HasKey(pref::kRecReviewCnt)) prefs.SetInt(pref::kRecReviewCnt, 1);
  if (!prefs.HasKey(pref::kRecReviewPlayCnt)) prefs.SetInt(pref::kRecReviewPlayCnt, RequirePlayCount);
}

void Tesmir::OnDisable() { chainRunning_ = false; }

// Start-up requests --------------------------------------------------------------------------

void Tesmir::Init() {
  eng::Context& ctx = Ctx();
  // "Retry" stays tappable while the requests run again; a second chain would overlap them.
  if (chainRunning_) {
    ctx.log.Info("Tesmir: the start-up requests are already running");
    return;
  }
  NonNetworkFlag = false;
  if (canvas) canvas->referenceResolution = {static_cast<float>(UiMng::targetWidth), 960};
  TesmirState& s = Session::Of(ctx).tesmir;
  s.AppID = ctx.Device().PackageId();
  s.Version = ctx.Device().AppVersion();
  if (!Owner().ActiveInHierarchy()) {
    ctx.log.Error("Tesmir: inactive, the start-up requests are not sent");
    return;
  }
  chainRunning_ = true;
  StartSequence(StartUpChain());
}

// The four requests one after another, then the decision.
eng::Task Tesmir::StartUpChain() {
  co_await CountryCode();
  co_await GetCommonInfo();
  co_await GetProperty();
  co_await GetNortification();
  Decide();
}

std::shared_ptr<eng::HttpRequest> Tesmir::SendGet(const std::string& path) {
  eng::Context& ctx = Ctx();
  if (!eng::IsHttpUrl(BaseUrl)) return nullptr;
  return ctx.Http().Get(WithoutTrailingSlash(BaseUrl) + path, std::max(1, timeOut));
}

std::shared_ptr<eng::HttpRequest> Tesmir::SendPost(std::vector<std::pair<std::string, std::string>> fields) {
  eng::Context& ctx = Ctx();
  if (!eng::IsHttpUrl(BaseUrl)) return nullptr;
  return ctx.Http().PostForm(WithoutTrailingSlash(BaseUrl) + wire::kDataPath, fields, std::max(1, timeOut));
}

void Tesmir::LogRequestFailure(const eng::HttpRequest* req) {
  eng::Log& log = Ctx().log;
  if (!req) {
    log.Error("No valid address of the house web service: " + Clip(BaseUrl, kLogBodyBytes));
  } else {
    log.Error(req->Error().empty() ? "Request failed: " + req->Url() : req->Error());
  }
}

protocol::Reply Tesmir::ReplyOf(const eng::HttpRequest* req) {
  if (!req || !req->Succeeded()) {
    LogRequestFailure(req);
    return std::nullopt;
  }
  return req->Body();
}

protocol::DeviceFacts Tesmir::Facts() const {
  const eng::Device& device = Ctx().Device();
  return {OS, device.AppVersion(), device.LanguageIsJapanese()};
}

protocol::ChainState Tesmir::Chain() const {
  const TesmirState& s = Session::Of(Ctx()).tesmir;
  protocol::ChainState c;
  c.nonNetwork = NonNetworkFlag;
  c.update = UpdateFlag;
  c.maintenance = s.MaintenanceFlag;
  c.news = NewsFlag;
  c.newsLink = NewsLinkFlag;
  c.appId = s.AppID;
  c.version = s.Version;
  c.reviewVer = s.ReviewVer;
  c.link = LinkURL;
  return c;
}

void Tesmir::Keep(const protocol::ChainState& c) {
  eng::Context& ctx = Ctx();
  TesmirState& s = Session::Of(ctx).tesmir;
  for (const protocol::LogLine& line : c.log) {
    if (line.error) {
      ctx.log.Error(line.text);
    } else {
      ctx.log.Info(line.text);
    }
  }
  NonNetworkFlag = c.nonNetwork;
  UpdateFlag = c.update;
  s.MaintenanceFlag = c.maintenance;
  NewsFlag = c.news;
  NewsLinkFlag = c.newsLink;
  s.AppID = c.appId;
  s.Version = c.version;
  s.ReviewVer = c.reviewVer;
  LinkURL = c.link;
  if (NewsDiscript && c.newsText) NewsDiscript->text = *c.newsText;
}

eng::Task Tesmir::CountryCode() {
  eng::Context& ctx = Ctx();
  std::string& Area = Session::Of(ctx).data.Area;
  std::string body;
  {
    const auto req = SendGet(wire::kCountryPath);
    RequestHold hold{ctx.Http(), req};
    if (req) co_await req;
    if (req) body = req->Body();
  }
  if (const auto country = protocol::ReadCountry(body)) {
    Area = *country;
    ctx.log.Info("country_code: " + *country);
  } else {
    // Japan's offset, seen from either side of midnight UTC.
    const int diff = ctx.Device().LocalClock().hour - ctx.Device().UtcClock().hour;
    if (diff == 9 || diff == -15) Area = "JP";
    ctx.log.Info("LanguageSetting: " + Area);
  }
}

eng::Task Tesmir::GetCommonInfo() {
  eng::Context& ctx = Ctx();
  Session& session = Session::Of(ctx);
  std::vector<std::string>& iPadModelList = session.tesmir.iPadModelList;
  std::vector<std::pair<float, float>>& iPhoneList = session.tesmir.iPhoneList;
  {
    const auto req = SendPost({{wire::kMode, wire::kModeCommonInfo}});
    RequestHold hold{ctx.Http(), req};
    if (req) co_await req;
    protocol::ChainState chain = Chain();
    const auto info = protocol::TakeCommonInfo(chain, ReplyOf(req.get()));
    Keep(chain);
    if (info) {
      for (const std::string& model : info->models) {
        if (std::find(iPadModelList.begin(), iPadModelList.end(), model) != iPadModelList.end()) continue;
        iPadModelList.push_back(model);
        ctx.log.Info(model);
      }
      for (const auto& size : info->sizes) {
        if (std::find(iPhoneList.begin(), iPhoneList.end(), size) == iPhoneList.end()) iPhoneList.push_back(size);
      }
    }
  }
  if (UiMng* layout = session.ui.mng) layout->UIControl();
}

eng::Task Tesmir::GetProperty() {
  eng::Context& ctx = Ctx();
  {
    const auto req = SendPost({{wire::kMode, wire::kModeProperty}, {wire::kBundle, Bundle}});
    RequestHold hold{ctx.Http(), req};
    if (req) co_await req;
    protocol::ChainState chain = Chain();
    protocol::TakeProperty(chain, ReplyOf(req.get()), Facts());
    Keep(chain);
  }
}

eng::Task Tesmir::GetNortification() {
  eng::Context& ctx = Ctx();
  {
    const auto req = SendPost({{wire::kMode, wire::kModeNortification}, {wire::kOs, OS}, {wire::kBundle, Bundle}});
    RequestHold hold{ctx.Http(), req};
    if (req) co_await req;
    protocol::ChainState chain = Chain();
    protocol::TakeNotification(chain, ReplyOf(req.get()), Facts());
    Keep(chain);
  }
}

void Tesmir::Decide() {
  chainRunning_ = false;
  const TesmirState& s = Session::Of(Ctx()).tesmir;
  if (protocol::Decide(Chain(), s.OfflinePermission) != protocol::Notice::None) {
    StartSequence(ShowAlert());
    return;
  }
  // A privacy page opened during start-up stays usable: its own close switches the overlay off.
  // The panel of a retried notice stays active, but that notice is no longer up.
  noticeUp_ = false;
  HideOverlayIfUnused();
  if (boxCollider) boxCollider->SetEnabled(false);
  ProcessContinue();
}

void Tesmir::ProcessContinue() {
  if (DataMng* data = Session::Of(Ctx()).data.mng) {
    data->AdSetting();
  } else {
    Ctx().log.Error("Tesmir: no DataMng to hand over to");
  }
}

// Notices ------------------------------------------------------------------------------------

void Tesmir::ShowAlertModal(std::string_view type) {
  if (type == "NonNetwork") NonNetworkFlag = true;
  StartSequence(ShowAlert());
}

void Tesmir::HideOverlayIfUnused() {
  const bool pageOpen = WebViewObj && WebViewObj->ActiveInHierarchy();
  if (canvas && !noticeUp_ && !pageOpen) canvas->SetEnabled(false);
}

eng::Task Tesmir::ShowAlert() {
  const TesmirState& s = Session::Of(Ctx()).tesmir;
  SetActive(AlertObj, true);
  if (canvas) canvas->SetEnabled(true);
  noticeUp_ = true;
  switch (protocol::NoticeOnTop(NonNetworkFlag, UpdateFlag, s.MaintenanceFlag, NewsFlag)) {
    case protocol::Notice::Network:
      SetActive(AlertNetwork, true);
      co_return;
    case protocol::Notice::Update:
      SetActive(AlertUpdate, true);
      co_return;
    case protocol::Notice::Maintenance:
      SetActive(AlertMaintenance, true);
      co_return;
    case protocol::Notice::None:
      co_return;
    case protocol::Notice::News:
      break;
  }

  const eng::RectTransform* box = NewsDiscriptObj ? NewsDiscriptObj->Find<eng::RectTransform>() : nullptr;
  const float initialHeight = box ? box->height : 0;
  SetActive(AlertObj, true);
  SetActive(AlertNews, true);
  const double opened = Ctx().time.time;
  while (true) {
    // A description that never grows (an empty news text) must not leave the notice without controls.
    const bool laidOut = box && box->height > initialHeight;
    if (laidOut || Ctx().time.time - opened + 1e-6 >= kNewsControlsBound) {
      SetActive(NewsCheckObj, NewsLinkFlag);
      SetActive(NewsCloseObj, true);
      co_return;
    }
    co_await eng::EndOfFrame();
  }
}

void Tesmir::TextLocarize() {
  for (const NoticeText& n : NoticeTexts()) {
    if (n.english) SetText(this->*n.field, n.english);
  }
}

void Tesmir::ButtonControl(std::string_view type) {
  if (const std::optional<NoticeAction> action = NoticeActionNamed(type)) ButtonControl(*action);
}

void Tesmir::ButtonControl(NoticeAction action) {
  switch (action) {
    case NoticeAction::Retry:
      Init();
      break;
    case NoticeAction::Twitter:
      OpenAddress(SocialUrl, NoticeActionName(action));
      break;
    case NoticeAction::Store:
      // The identifier comes from the server: escaped, it cannot change the address around it.
      OpenAddress(WithoutTrailingSlash(StoreUrl) + wire::kStoreAppPage +
                      eng::UrlEscape(Session::Of(Ctx()).tesmir.AppID),
                  NoticeActionName(action));
      break;
    case NoticeAction::Check:
      OpenAddress(LinkURL, NoticeActionName(action));
      break;
    case NoticeAction::Close:
      // The news notice is the only one that closes at start-up: its close goes on to the consent step.
      CloseNotices(true);
      break;
    case NoticeAction::While:
      Ctx().Prefs().SetString(pref::kRecAttExtend, "True");
      OnClose();
      break;
    case NoticeAction::Allow:
    case NoticeAction::NotAllow:
      OnClose();
      break;
  }
}

void Tesmir::OpenAddress(const std::string& url, std::string_view what) {
  eng::Context& ctx = Ctx();
  if (!eng::IsHttpUrl(url)) {
    ctx.log.Error("Refused to open the " + std::string(what) + " address (not http or https): " +
                  Clip(url, kLogBodyBytes));
    return;
  }
  ctx.Services().urls->Open(url);
}

void Tesmir::OnClose() { CloseNotices(false); }

void Tesmir::CloseNotices(bool thenContinue) {
  noticeUp_ = false;
  SetActive(AlertNetwork, false);
  SetActive(AlertUpdate, false);
  SetActive(AlertMaintenance, false);
  SetActive(AlertNews, false);
  SetActive(AlertAtt, false);
  StartSequence(OnCloseEnd(thenContinue));
}

eng::Task Tesmir::OnCloseEnd(bool thenContinue) {
  co_await eng::Wait(0.25);
  SetActive(AlertObj, false);
  noticeUp_ = false;
  HideOverlayIfUnused();
  if (boxCollider) boxCollider->SetEnabled(false);
  if (thenContinue) ProcessContinue();
}

// Prompts ------------------------------------------------------------------------------------

void Tesmir::RequestATT() {
  eng::Context& ctx = Ctx();
  eng::TrackingAuthorization& tracking = *ctx.Services().tracking;
  if (!tracking.IsAvailable()) return;
  StartSequence(AwaitTracking(tracking.RequestAuthorization()));
}

eng::Task Tesmir::AwaitTracking(std::shared_ptr<eng::TrackingRequestOp> op) {
  if (!op) co_return;
  co_await op;
  Ctx().log.Info(std::string("status: ") + eng::TrackingStatusName(op->status));
  if (CmnMng* cmn = Session::Of(Ctx()).cmn.mng) cmn->InitializedAds();
}

void Tesmir::CheckATT() {
  eng::Context& ctx = Ctx();
  const eng::TrackingAuthorization& tracking = *ctx.Services().tracking;
  if (!tracking.IsAvailable() || tracking.CurrentStatus() != eng::TrackingStatus::Denied) return;
  eng::Prefs& prefs = ctx.Prefs();
  const bool extended = eng::ParseBoolText(prefs.GetString(pref::kRecAttExtend)).value_or(false);
  const int count = prefs.GetInt(pref::kRecAttCnt);
  const bool due = (!extended && count >= AttDefCheckCount) || (extended && count >= AttMaxCheckCount);
  if (due) {
    prefs.SetString(pref::kRecAttExtend, "False");
    if (canvas) canvas->SetEnabled(true);
    SetActive(AlertObj, true);
    SetActive(AlertAtt, true);
    noticeUp_ = true;
    prefs.SetInt(pref::kRecAttCnt, 1);
  } else {
    prefs.SetInt(pref::kRecAttCnt, count == INT_MAX ? count : count + 1);
  }
}

void Tesmir::RequestReview() {
  eng::Context& ctx = Ctx();
  eng::Prefs& prefs = ctx.Prefs();
  const int countdown = prefs.GetInt(pref::kRecReviewPlayCnt);
  if (countdown != 1) {
    prefs.SetInt(pref::kRecReviewPlayCnt, countdown == INT_MIN ? countdown : countdown - 1);
    return;
  }
  if (PlatformOf(ctx.Device()) == Platform::Android) StartSequence(RequestReviewAndroid(0));
}

eng::Task Tesmir::RequestReviewAndroid(int cnt) {
  eng::Context& ctx = Ctx();
  const std::unique_ptr<eng::ReviewClient> client = ctx.Services().review->CreateClient();
  if (!client) co_return;
  const auto request = client->RequestReviewFlow();
  if (!request) co_return;
  co_await request;
  if (request->error != eng::ReviewErrorCode::NoError || !request->info) {
    ctx.log.Info(eng::ReviewErrorName(request->error));
    co_return;
  }
  const auto launch = client->LaunchReviewFlow(*request->info);
  if (!launch) co_return;
  co_await launch;
  if (launch->error != eng::ReviewErrorCode::NoError) {
    ctx.log.Info(eng::ReviewErrorName(launch->error));
    co_return;
  }
  eng::Prefs& prefs = ctx.Prefs();
  const int n = prefs.GetInt(pref::kSetReviewCnt) + 1;
  const long long next = static_cast<long long>(n) * n * RequirePlayCount;
  cnt = static_cast<int>(std::clamp<long long>(next, INT_MIN, INT_MAX));
  prefs.SetInt(pref::kSetReviewCnt, n);
  prefs.SetInt(pref::kRecReviewPlayCnt, cnt);
}

}  // namespace game
