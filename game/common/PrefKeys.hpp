#pragma once
#include <string>

// The stored preferences' keys. Wire spelling: installed games hold their records under exactly
// these names, so a renamed key loses them; "set" keys are settings and identifiers, "rec" keys
// records and counters.
namespace game::pref {

// 0 = sound on (CmnMng writes the default, the title's sound button flips it).
inline constexpr const char* kSetBgmFlag = "setBgmFlag";  // wire spelling
// The device identifier (CmnMng::makeUUIDmock).
inline constexpr const char* kSetUUIDmock = "setUUIDmock";  // wire spelling
// The best time of a mode: this prefix and the mode number, "recBestScr0" .. "recBestScr3".
inline constexpr const char* kRecBestScr = "recBestScr";  // wire spelling
inline std::string BestKey(int mode) { return kRecBestScr + std::to_string(mode); }
// Written once at the first start and never read: kept only because the design has it.
inline constexpr const char* kRecReviewCnt = "recReviewCnt";  // wire spelling
// Countdown of shown results to the next review request, and the completed review flows.
inline constexpr const char* kRecReviewPlayCnt = "recReviewPlayCnt";  // wire spelling
inline constexpr const char* kSetReviewCnt = "setReviewCnt";          // wire spelling
// The tracking notice's counter and its "Do Not Display For While" flag ("True" / "False").
inline constexpr const char* kRecAttCnt = "recAttCnt";        // wire spelling
inline constexpr const char* kRecAttExtend = "recAttExtend";  // wire spelling

}  // namespace game::pref
