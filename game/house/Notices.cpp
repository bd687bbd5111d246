#include "game/house/Notices.hpp"

#include <array>
#include <cstdlib>

#include "game/common/Named.hpp"
#include "game/house/Tesmir.hpp"

namespace game {

namespace {

using K = NoticeKind;
using A = NoticeAction;

const std::array<NoticeText, 20> kTexts{{
    {K::Network, &Tesmir::NetworkIndex, "つうしんエラー", "No Network Connection", {}},
    {K::Network, &Tesmir::NetworkDiscript,
     "サーバーに接続できませんでした。\nインターネットの接続を確認して、\nもう一度お試しください。",
     "Can't connect to the server.\nPlease check your internet connection and retry.", {}},
    {K::Network, &Tesmir::NetworkLink, "再試行", "Retry", A::Retry},

    {K::Maintenance, &Tesmir::MaintenanceIndex, "メンテナンス中", "Maintenance", {}},
    {K::Maintenance, &Tesmir::MaintenanceDiscript,
     "ただいまメンテナンスを行っております。\nメンテナンスの期間と詳細は、\n公式Twitterでご確認ください。",
     "We are currently performing maintenance.\nFor maintenance period and details,\nPlease check on our official "
     "Twitter account.",
     {}},
    {K::Maintenance, &Tesmir::MaintenanceLink, "公式Twitter", "Official Twitter", A::Twitter},

    {K::Update, &Tesmir::UpdateIndex, "新しいバージョンがあります", "New Version Available", {}},
    {K::Update, &Tesmir::UpdateDiscript, "ストアに最新バージョンが\n公開されています。\nストアからアップデートしてください。",
     "The latest version has been published in the store\nPlease update from the store", {}},
    {K::Update, &Tesmir::UpdateLink, "アップデート", "Update Now", A::Store},

    {K::News, &Tesmir::NewsIndex, "お知らせ", "Nortification", {}},
    // The news text itself comes with the notification answer, in the device's language.
    {K::News, &Tesmir::NewsDiscript, "", nullptr, {}},
    {K::News, &Tesmir::NewsCheck, "くわしく見る", "Check More", A::Check},
    {K::News, &Tesmir::NewsClose, "とじる", "Close", A::Close},

    {K::Att, &Tesmir::AttIndex, "トラッキングがオフになっています", "Tracking is Turned OFF", {}},
    {K::Att, &Tesmir::AttDiscript,
     "トラッキングがオフのため、\n適切な広告を表示できません。\n設定のスイッチをオンにして\nトラッキングを許可してください。",
     "Not be able to display appropriate Ads because tracking is turned off.\nPlease turn on toggle button and "
     "allow tracking,\nto display appropriate Ads for you. ",
     {}},
    {K::Att, &Tesmir::AttAppName, "もじめくり", nullptr, {}},
    {K::Att, &Tesmir::AttCaution, "※許可しない場合、適切でない広告が\n表示されることがあります。",
     "* If do not allow, inappropriate Ads may be displayed.", {}},
    {K::Att, &Tesmir::AttAllow, "今すぐ許可する", "Allow Now", A::Allow},
    {K::Att, &Tesmir::AttExtend, "しばらく表示しない", "Do Not Display For While", A::While},
    {K::Att, &Tesmir::AttNotAllow, "今はしない", "Do Not Now", A::NotAllow},
}};

// The names the design's controls pass to ButtonControl.
constexpr std::array<Named<NoticeAction>, 8> kActionNames{{
    {"Retry", A::Retry},
    {"Twitter", A::Twitter},
    {"Store", A::Store},
    {"Check", A::Check},
    {"Close", A::Close},
    {"Allow", A::Allow},
    {"While", A::While},
    {"NotAllow", A::NotAllow},
}};

}  // namespace

std::span<const NoticeText> NoticeTexts() { return kTexts; }

const NoticeText& NoticeTextOf(eng::Text* Tesmir::*field) {
  for (const NoticeText& t : kTexts) {
    if (t.field == field) return t;
  }
  // Only the screen design asks, for Tesmir's own fields: a miss is a field left out above.
  std::abort();
}

std::optional<NoticeAction> NoticeActionNamed(std::string_view name) {
  return ValueNamed<NoticeAction>(kActionNames, name);
}

std::string_view NoticeActionName(NoticeAction action) { return NameOf<NoticeAction>(kActionNames, action); }

}  // namespace game
