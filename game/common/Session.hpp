#pragma once
#include <array>
#include <memory>
#include <numeric>
#include <string>
#include <utility>
#include <vector>

#include "engine/audio/Clip.hpp"
#include "engine/core/Context.hpp"
#include "engine/gfx/Picture.hpp"
#include "game/play/Functions.hpp"
#include "game/play/Modes.hpp"

namespace eng {
class AudioSource;
class Object;
class WebView;
}  // namespace eng

namespace game {

// GmMng's state shared with the stage layouts and the result screen.
struct GmState {
  // The kana pool: a permutation of 0..45, made once per run and only ever permuted.
  std::array<int, 46> QueBox = [] {
    std::array<int, 46> pool{};
    std::iota(pool.begin(), pool.end(), 0);
    return pool;
  }();
  int StgNo = 0;  // the mode: its row in the mode table
  // Questions still to come after the current one; also the index of the current question's kana
  // in QueBox and of its layout in stgBox.
  int QueCnt = 0;
  float Score = 0;  // seconds
  bool startFlag = false;
};

// StageMng's state.
struct StageState {
  // Answer taps are accepted while set; one flag for all layouts.
  bool clickFlag = false;
};

class UiMng;

// UiMng's screen metrics and shared digit pictures.
struct UiState {
  UiMng* mng = nullptr;
  std::array<eng::PictureRef, 10> cmnNums{};
  float DispS = 0;
  float screenH = 0;
  float scrnHeight = 0;
  int addTop = 0;
  int addBot = 0;
  bool safeArea = false;
  // Set by the first UIControl: from then on every created screen gets its bars placed.
  bool barsPlaced = false;
  bool howtoContentLow = false;
};

class DataMng;

// DataMng's shared players and clips, and the area code the house client learns.
struct DataState {
  DataMng* mng = nullptr;
  std::string Area;  // empty until the house client's start-up writes it
  eng::AudioSource* mainBgm = nullptr;
  eng::Object* mainBgmObj = nullptr;
  std::array<eng::ClipRef, 46> voices{};  // entry k: the voice of kana k
};

class CmnMng;

// CmnMng's state.
struct CmnState {
  CmnMng* mng = nullptr;
  std::string UUID;
  // Busy flag of the web page viewer: set while it closes, cleared when it has opened or closed.
  bool processFlag = false;
};

class Tesmir;
class TesmirWebViewMng;

// What the house client learns at start-up and keeps for the run.
struct TesmirState {
  Tesmir* mng = nullptr;
  TesmirWebViewMng* webviewMng = nullptr;
  std::vector<std::string> iPadModelList{"iPad8", "iPad13", "iPad14"};
  std::vector<std::pair<float, float>> iPhoneList{{1125, 2436}, {828, 1792},  {1242, 2688}, {1080, 2340},
                                                  {1170, 2532}, {1284, 2778}, {1080, 2338}};
  std::string AppID;
  std::string Version;
  std::string ReviewVer = "0.0.0";
  bool OfflinePermission = false;
  bool MaintenanceFlag = false;
};

// TesmirWebViewMng's open view and the page it is to show.
struct WebViewState {
  eng::WebView* webView = nullptr;
  std::string type;
};

// The helpers' state.
struct FunctionsState {
  Functions::ImageDecoder imageDecoder;  // what ReadTexture decodes with
};

class StartMng;
class LoadMng;
class ConsentMng;

// The screens' managers that others reach: each sets itself while it lives.
struct StartState {
  StartMng* mng = nullptr;
};
struct LoadState {
  LoadMng* mng = nullptr;
};
struct ConsentState {
  ConsentMng* mng = nullptr;
};

// The game's state for one run: what the screens share and what outlives them, kept under the
// names of the managers that own it. One per app, in its context; a test's fresh app starts from
// a fresh one.
struct Session : eng::SessionBase {
  std::vector<Mode> modes{std::begin(kModes), std::end(kModes)};
  GmState gm;
  StageState stage;
  UiState ui;
  DataState data;
  CmnState cmn;
  TesmirState tesmir;
  WebViewState webview;
  FunctionsState functions;
  StartState start;
  LoadState load;
  ConsentState consent;

  // The app's session, made on first use (only the game fills the slot).
  static Session& Of(eng::Context& ctx) {
    if (!ctx.session) ctx.session = std::make_unique<Session>();
    return static_cast<Session&>(*ctx.session);
  }
};

}  // namespace game
