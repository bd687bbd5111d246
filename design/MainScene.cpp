#include "design/MainScene.hpp"

#include "design/MainSceneBuild.hpp"

namespace design {

// The game; the backend's demo scene stays reachable as BuildDemoScene.
void BuildMainScene(eng::App& app) { BuildGameMainScene(app); }

}  // namespace design
