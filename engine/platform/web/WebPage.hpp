#pragma once
// What the browser's main asks of the page it runs in: its address's parameters, its size and
// pointer, events for the page's own script, and the hand-off of the frames to the browser.
#include <functional>
#include <optional>
#include <string>

#include "engine/core/Math.hpp"

namespace eng {

class App;

namespace web {

// The value of `name` in the page address's query (?name=value), where it has one.
std::optional<std::string> PageParam(const char* name);
// The value of `name` in the address's fragment (#name=value), which never reaches a server.
std::optional<std::string> FragmentParam(const char* name);
// The page's origin ("https://host:port").
std::string PageOrigin();
// The page was served from this machine (the browser test, ./run --web).
bool PageIsLocal();
// The page's inner size in CSS pixels.
int PageWidth();
int PageHeight();
// A phone or tablet: the page's main pointer is a finger. A laptop's touch screen beside its
// mouse or touchpad is not.
bool PageTouchFirst();
// The centre of the shown object `name` in the page's CSS pixels: a user-interface element where
// it was last laid out, a world object through the main camera; none where no such object shows.
std::optional<Vec2> WhereOnPage(App& app, const std::string& name);
// An event for the page's script (Module.onGameEvent), named by `what`.
void TellPage(const std::string& what);

// Hands the frames to the browser's animation frame and returns. No frame runs while the page is
// hidden; the first one after it goes as after a minimised window: a hidden frame ends every press
// and holds the clock, and the game's time goes on by one frame, not by the time it was away.
// After each of `app`'s frames the preferences it wrote go to the browser's storage, then
// `afterFrame` runs and the page is told (Module.onGameFrame). A `script` runs before each frame
// for as long as it returns true (the autoplay road): those frames go in order, none hidden.
void HandFramesToBrowser(App& app, std::function<void()> afterFrame, std::function<bool()> script = {});

}  // namespace web
}  // namespace eng
