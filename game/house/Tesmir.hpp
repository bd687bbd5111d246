#pragma once
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/core/Component.hpp"
#include "game/house/Notices.hpp"
#include "protocol/Notice.hpp"

namespace eng {
class BoxCollider2D;
class Canvas;
class HttpClient;
class HttpRequest;
class Object;
class Text;
class TrackingRequestOp;
}  // namespace eng

namespace game {

class TesmirWebViewMng;

// The maker's house service client: the start-up requests to the house web service, the notices
// on its overlay, the tracking and review prompts, and the values other screens read from it.
class Tesmir : public eng::Component {
  ENG_COMPONENT(Tesmir)
 public:
  // Screen design.
  std::string Bundle;
  bool KidsFlag = false;
  eng::BoxCollider2D* boxCollider = nullptr;
  eng::Canvas* canvas = nullptr;
  eng::Object* BackgroundObj = nullptr;
  eng::Object* AlertObj = nullptr;
  eng::Object* AlertNetwork = nullptr;
  eng::Text* NetworkIndex = nullptr;
  eng::Text* NetworkDiscript = nullptr;
  eng::Text* NetworkLink = nullptr;
  eng::Object* AlertMaintenance = nullptr;
  eng::Text* MaintenanceIndex = nullptr;
  eng::Text* MaintenanceDiscript = nullptr;
  eng::Text* MaintenanceLink = nullptr;
  eng::Object* AlertUpdate = nullptr;
  eng::Text* UpdateIndex = nullptr;
  eng::Text* UpdateDiscript = nullptr;
  eng::Text* UpdateLink = nullptr;
  eng::Object* AlertNews = nullptr;
  eng::Text* NewsIndex = nullptr;
  eng::Text* NewsDiscript = nullptr;
  eng::Text* NewsCheck = nullptr;
  eng::Text* NewsClose = nullptr;
  eng::Object* NewsDiscriptObj = nullptr;
  eng::Object* NewsCheckObj = nullptr;
  eng::Object* NewsCloseObj = nullptr;
  std::string LinkURL;
  eng::Object* AlertAtt = nullptr;
  eng::Text* AttIndex = nullptr;
  eng::Text* AttDiscript = nullptr;
  eng::Text* AttAppName = nullptr;
  eng::Text* AttCaution = nullptr;
  eng::Text* AttAllow = nullptr;
  eng::Text* AttExtend = nullptr;
  eng::Text* AttNotAllow = nullptr;
  eng::Object* WebViewObj = nullptr;
  std::string OS;
  bool NonNetworkFlag = false;
  bool UpdateFlag = false;
  bool NewsFlag = false;
  bool NewsLinkFlag = false;
  // The component's own initial value; the screen design sets the one the game runs with, from
  // the house.timeout setting (setting::kHouseTimeout).
  int timeOut = 60;
  int RequirePlayCount = 5;
  int AttDefCheckCount = 5;
  int AttMaxCheckCount = 10;

  // Addresses the screen design takes from the settings.
  std::string BaseUrl;    // the house web service
  std::string StoreUrl;   // the store's web address, before "/store/apps/details?id="
  std::string SocialUrl;  // the maker's official account page

  // mng, webviewMng, iPadModelList, iPhoneList, AppID, Version, ReviewVer, OfflinePermission and
  // MaintenanceFlag are the session's (TesmirState).

  ~Tesmir() override;

  void OnEnable() override;  // the enable step
  void OnDisable() override;

  // Starts the chain of start-up requests.
  void Init();
  // True from Init until the chain has reached its decision.
  bool ChainRunning() const { return chainRunning_; }

  // Notices.
  void ShowAlertModal(std::string_view type);
  void TextLocarize();
  // A type that names no action (NoticeActionNamed) does nothing.
  void ButtonControl(std::string_view type);
  void ButtonControl(NoticeAction action);
  void OnClose();
  // Switches the overlay off unless a notice is up or a web page is open on it: whichever of the
  // two goes away last takes the overlay with it, so neither is left on an invisible layer.
  void HideOverlayIfUnused();

  // Prompts. RequestATT and CheckATT are kept only because the design has them: no screen calls
  // them, and on Android the tracking facility is unavailable, so both return at once.
  void RequestATT();
  void CheckATT();
  void RequestReview();

 private:
  eng::Task StartUpChain();
  eng::Task CountryCode();
  eng::Task GetCommonInfo();
  eng::Task GetProperty();
  eng::Task GetNortification();
  void ProcessContinue();
  void Decide();
  eng::Task ShowAlert();
  eng::Task OnCloseEnd(bool thenContinue);
  void CloseNotices(bool thenContinue);
  eng::Task RequestReviewAndroid(int cnt);
  eng::Task AwaitTracking(std::shared_ptr<eng::TrackingRequestOp> op);

  std::shared_ptr<eng::HttpRequest> SendGet(const std::string& path);
  std::shared_ptr<eng::HttpRequest> SendPost(std::vector<std::pair<std::string, std::string>> fields);
  void LogRequestFailure(const eng::HttpRequest* req);
  // A finished request as the house protocol's steps take it: none after logging its failure.
  protocol::Reply ReplyOf(const eng::HttpRequest* req);
  protocol::DeviceFacts Facts() const;
  // The flags and values the steps read and change, from where the design keeps them (these
  // fields and the session's TesmirState), and back with the steps' log lines.
  protocol::ChainState Chain() const;
  void Keep(const protocol::ChainState& chain);
  void OpenAddress(const std::string& url, std::string_view what);

  bool chainRunning_ = false;
  // A notice is on the overlay: from ShowAlert (or the tracking notice) until it is closed, or
  // until a rerun of the chain hands over without one.
  bool noticeUp_ = false;
};

}  // namespace game
