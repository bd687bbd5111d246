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
#include "game/house/HouseAnswers.hpp"
#include "game/house/HouseWire.hpp"
#include "game/house/TesmirWebViewMng.hpp"
#include "game/play/DataMng.hpp"
#include "game/screens/UiMng.hpp"

namespace game {

namespace {

// The news controls wait for the description's layout, but no longer than this.
constexpr double kNewsControlsBound = 0.5;
// Answers are small; anything longer is cut in the log and in the news box.
constexpr std::size_t kLogBodyBytes = 2000;
constexpr std::size_t kNewsTextBytes = 4000;

void SetActive(eng::Object* o, bool on) {
  if (o) o->SetActive(on);
}

void SetText(eng::Text* t, const char* text) {
  if (t) t->text = text;
}

bool Contains(std::string_view body, std::string_view word) { return body.find(word) != std::string_view::npos; }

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
  return ctx.Http().PostForm(WithoutTrailingSlash(BaseUrl) + kDataPath, fields, std::max(1, timeOut));
}

void Tesmir::RequestFailed(const eng::HttpRequest* req) {
  eng::Log& log = Ctx().log;
  if (!req) {
    log.Error("No valid address of the house web service: " + Clip(BaseUrl, kLogBodyBytes));
  } else {
    log.Error(req->Error().empty() ? "Request failed: " + req->Url() : req->Error());
  }
  NonNetworkFlag = true;
}

void Tesmir::Refused(const std::string& body) {
  Ctx().log.Error("Failed: " + Clip(body, kLogBodyBytes));
  NonNetworkFlag = true;
}

const std::string* Tesmir::DataBody(const eng::HttpRequest* req) {
  if (!req || !req->Succeeded()) {
    RequestFailed(req);
    return nullptr;
  }
  const std::string& body = req->Body();
  if (body.empty() || Contains(body, wire::kRefusal)) {
    Refused(body);
    return nullptr;
  }
  return &body;
}

eng::Task Tesmir::CountryCode() {
  eng::Context& ctx = Ctx();
  std::string& Area = Session::Of(ctx).data.Area;
  std::string body;
  {
    const auto req = SendGet(kCountryPath);
    RequestHold hold{ctx.Http(), req};
    if (req) co_await req;
    if (req) body = req->Body();
  }
  if (const auto country = ReadCountry(body)) {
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
    if (const std::string* body = DataBody(req.get())) {
      if (const auto info = ReadCommonInfo(*body)) {
        for (const std::string& problem : info->problems) ctx.log.Error(problem);
        for (const std::string& model : info->models) {
          if (std::find(iPadModelList.begin(), iPadModelList.end(), model) != iPadModelList.end()) continue;
          iPadModelList.push_back(model);
          ctx.log.Info(model);
        }
        for (const auto& size : info->sizes) {
          if (std::find(iPhoneList.begin(), iPhoneList.end(), size) == iPhoneList.end()) iPhoneList.push_back(size);
        }
      } else {
        Refused(*body);
      }
    }
  }
  if (UiMng* layout = session.ui.mng) layout->UIControl();
}

eng::Task Tesmir::GetProperty() {
  eng::Context& ctx = Ctx();
  TesmirState& s = Session::Of(ctx).tesmir;
  {
    const auto req = SendPost({{wire::kMode, wire::kModeProperty}, {wire::kBundle, Bundle}});
    RequestHold hold{ctx.Http(), req};
    if (req) co_await req;
    if (const std::string* body = DataBody(req.get())) {
      if (const auto answer = ReadProperty(*body, OS)) {
        // Each field stands alone: one that cannot be read leaves its value as it was.
        for (const std::string& problem : answer->problems) ctx.log.Error(problem);
        for (const PropertyRecord& r : answer->records) {
          if (r.serviceWide) {
            if (r.maintenance) s.MaintenanceFlag = *r.maintenance;  // may also lower it
            continue;
          }
          if (r.id) s.AppID = *r.id;
          if (r.version) s.Version = *r.version;
          if (r.reviewVersion) s.ReviewVer = *r.reviewVersion;
          if (!s.MaintenanceFlag && r.maintenance) s.MaintenanceFlag = *r.maintenance;
        }
      } else {
        Refused(*body);
      }
    }
  }
  const std::string own = ctx.Device().AppVersion();
  if (own != s.Version) {
    std::string problem;
    if (PublishedIsNewer(own, s.Version, &problem)) UpdateFlag = true;
    if (!problem.empty()) ctx.log.Error(problem);
  }
}

eng::Task Tesmir::GetNortification() {
  eng::Context& ctx = Ctx();
  {
    const auto req = SendPost({{wire::kMode, wire::kModeNortification}, {wire::kOs, OS}, {wire::kBundle, Bundle}});
    RequestHold hold{ctx.Http(), req};
    if (req) co_await req;
    if (!req || !req->Succeeded()) {
      RequestFailed(req.get());
    } else if (const std::string& body = req->Body(); !Contains(body, wire::kRefusal) && body != wire::kNoNews) {
      if (const auto news = ReadNews(body)) {
        for (const std::string& problem : news->problems) ctx.log.Error(problem);
        NewsFlag = true;
        const bool japanese = ctx.Device().LanguageIsJapanese();
        for (const NewsRecord& r : news->records) {
          const std::optional<std::string>& text = japanese ? r.jp : r.en;
          if (NewsDiscript && text) NewsDiscript->text = Clip(*text, kNewsTextBytes);
          if (r.link) {
            NewsLinkFlag = true;
            LinkURL = *r.link;
          }
        }
      } else {
        Refused(body);
      }
    } else if (body == wire::kNoNews) {
      ctx.log.Info("Notification is " + body);
    } else {
      Refused(body);
    }
  }
}

void Tesmir::Decide() {
  chainRunning_ = false;
  const TesmirState& s = Session::Of(Ctx()).tesmir;
  const bool due = (NonNetworkFlag && !s.OfflinePermission) || UpdateFlag || s.MaintenanceFlag || NewsFlag;
  if (due) {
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
  if (NonNetworkFlag) {
    SetActive(AlertNetwork, true);
    co_return;
  }
  if (UpdateFlag) {
    SetActive(AlertUpdate, true);
    co_return;
  }
  if (s.MaintenanceFlag) {
    SetActive(AlertMaintenance, true);
    co_return;
  }
  if (!NewsFlag) co_return;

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
