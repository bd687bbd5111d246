#pragma once

namespace eng {
class App;
}

namespace bench {

// A small scene that exercises the backend: generated pictures that rotate and fade, a tap area,
// a canvas with Japanese text and a button that logs its clicks.
void BuildDemoScene(eng::App& app);

}  // namespace bench
