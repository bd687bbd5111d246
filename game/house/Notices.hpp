#pragma once
#include <optional>
#include <span>
#include <string_view>

namespace eng {
class Text;
}  // namespace eng

namespace game {

class Tesmir;

// The notices on the house client's overlay.
enum class NoticeKind { Network, Maintenance, Update, News, Att };

// What a control on a notice does (Tesmir::ButtonControl).
enum class NoticeAction { Retry, Twitter, Store, Check, Close, Allow, While, NotAllow };

// One text element of a notice: its notice, where Tesmir keeps it, the screen design's Japanese
// text, the English text TextLocarize puts on it (null: never replaced) and, on a control, what a
// tap on it does.
struct NoticeText {
  NoticeKind kind;
  eng::Text* Tesmir::*field;
  const char* japanese;
  const char* english;
  std::optional<NoticeAction> action;
};

// Every text element of every notice, panel by panel: the one place their texts are written.
std::span<const NoticeText> NoticeTexts();
// The row of one of Tesmir's notice texts; every text field of a notice has one.
const NoticeText& NoticeTextOf(eng::Text* Tesmir::*field);

// The text by which a control names its action: "Retry", "Twitter", "Store", "Check", "Close",
// "Allow", "While", "NotAllow", exact and case-sensitive.
std::optional<NoticeAction> NoticeActionNamed(std::string_view name);
std::string_view NoticeActionName(NoticeAction action);

}  // namespace game
