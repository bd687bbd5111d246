#pragma once
#include <memory>
#include <string>
#include <vector>

namespace eng {
class App;
}

namespace autoplay {

// With the main scene built, goes the whole road as a child would, through pointer events: waits
// for the loading screen's start button, taps it, waits for the fade, opens and closes the how-to
// screen once, then for each mode taps its button on the title, plays the game, and taps the
// result screen's top button back to the title. Prints one JSON line a game:
// {"mode":M,"questions":N,"time":T,"best":B,"newRecord":true|false,"wrongTaps":W}.
// With `screenshotsDir`, saves loading.png, title.png, howto.png, modeM/qNN.png for each question
// and resultM.png. Returns 0; 3 with an error line when the road stops making progress for 10 s of
// game time (a notice that cannot be closed, for one) or a game does not finish.
int RunAutoplayRoad(eng::App& app, std::vector<int> modes, const std::string& screenshotsDir);

// The same road for a driver that runs the app's frames itself (the browser: one per animation
// frame, drawn): after each Step() that returns true, one app.Frame().
class AutoplayRoad {
 public:
  AutoplayRoad(eng::App& app, std::vector<int> modes, std::string screenshotsDir);
  ~AutoplayRoad();
  AutoplayRoad(const AutoplayRoad&) = delete;
  AutoplayRoad& operator=(const AutoplayRoad&) = delete;
  // Goes on up to where the road needs the app's next frame; false once it has ended.
  bool Step();
  // What RunAutoplayRoad returns, once Step() has returned false.
  int Code() const;

 private:
  struct State;
  std::unique_ptr<State> s_;
};

}  // namespace autoplay
