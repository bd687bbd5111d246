// The 46 basic kana in table order. A kana number (0..45) indexes all three tables, so a question
// card, its answer button and its voice always agree.
#pragma once

#include <array>
#include <string_view>

namespace game {

inline constexpr std::size_t kKanaCount = 46;

inline constexpr std::array<std::string_view, kKanaCount> kHiragana{
    "あ", "い", "う", "え", "お", "か", "き", "く", "け", "こ", "さ", "し",
    "す", "せ", "そ", "た", "ち", "つ", "て", "と", "な", "に", "ぬ", "ね",
    "の", "は", "ひ", "ふ", "へ", "ほ", "ま", "み", "む", "め", "も", "や",
    "ゆ", "よ", "ら", "り", "る", "れ", "ろ", "わ", "を", "ん"};

inline constexpr std::array<std::string_view, kKanaCount> kKatakana{
    "ア", "イ", "ウ", "エ", "オ", "カ", "キ", "ク", "ケ", "コ", "サ", "シ",
    "ス", "セ", "ソ", "タ", "チ", "ツ", "テ", "ト", "ナ", "ニ", "ヌ", "ネ",
    "ノ", "ハ", "ヒ", "フ", "ヘ", "ホ", "マ", "ミ", "ム", "メ", "モ", "ヤ",
    "ユ", "ヨ", "ラ", "リ", "ル", "レ", "ロ", "ワ", "ヲ", "ン"};

// Hepburn spelling, one per kana so that names stay unique; を is written "wo" though it is
// spoken "o" (the voices are made from the kana itself, which the speech engine reads right).
inline constexpr std::array<std::string_view, kKanaCount> kRomaji{
    "a",  "i",  "u",  "e",  "o",  "ka", "ki", "ku",  "ke", "ko", "sa", "shi",
    "su", "se", "so", "ta", "chi", "tsu", "te", "to", "na", "ni", "nu", "ne",
    "no", "ha", "hi", "fu", "he", "ho", "ma", "mi", "mu", "me", "mo", "ya",
    "yu", "yo", "ra", "ri", "ru", "re", "ro", "wa", "wo", "n"};

}  // namespace game
