#pragma once
#include <string>

#include "app/autoplay/Frames.hpp"

namespace eng {
class App;
}

namespace autoplay {

// What one autoplayed game did.
struct AutoplayGame {
  int questions = 0;  // questions answered correctly
  int wrongTaps = 0;
  float time = 0;     // GmMng::Score once the game has ended
};

// Plays the game screen that is showing (or about to show) as a child would, through pointer
// events: for each question it drags covers off the card and off the correct button, sometimes
// tries a wrong button first, then taps the correct one. Returns once the result screen has
// replaced the game screen; false, with an error line, when that does not happen within
// `maxFrames`. With `screenshotsDir`, saves "qNN.png" there for question NN while its mark shows.
bool PlayShownGame(eng::App& app, const std::string& screenshotsDir, AutoplayGame& out, int maxFrames = 36000);
// The same, for a driver that runs the frames itself.
Frames PlayShownGameFrames(eng::App& app, std::string screenshotsDir, AutoplayGame& out, int maxFrames = 36000);

// With the play scene built (BuildPlayScene), plays one whole game and prints one JSON line
// {"mode":M,"questions":N,"time":T,"wrongTaps":W} to standard output. Returns 0, or 3 when the
// game did not finish.
int RunAutoplayGame(eng::App& app, int mode, const std::string& screenshotsDir);

// A float in the fewest significant digits that read back as the same value, as the JSON
// lines print it.
std::string ShortestText(float v);

}  // namespace autoplay
