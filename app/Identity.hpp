#pragma once
// The game's identity as the App shows it and looks for it. The program's mains fill
// AppOptions::identity with it, and so do the tests and benchmarks that run the game.
#include "engine/app/App.hpp"

namespace moji {

inline eng::AppIdentity GameIdentity() {
  eng::AppIdentity id;
  id.title = "もじめくり";
  id.version = MOJI_APP_VERSION;
  id.installName = "mojimekuri";
  id.icon = "Icon/App.png";
  // Found through fontconfig by family on the desktop; the headless platform takes the files.
  id.font = {"MotoyaLMaru", "fonts-motoya-l-maruberi", "/usr/share/fonts/truetype/motoya-l-maruberi/MTLmr3m.ttf"};
  // Latin runs: a rounded proportional face beside the rounded kana.
  id.latinFont = {"Quicksand Medium", "fonts-quicksand", "/usr/share/fonts/truetype/quicksand/Quicksand-Medium.ttf"};
  return id;
}

}  // namespace moji
