#include "design/MainScene.hpp"

#include "design/MainSceneBuild.hpp"

namespace design {

// The game (the frame benchmark keeps a demo scene of its own, in bench/).
void BuildMainScene(eng::App& app) { BuildGameMainScene(app); }

}  // namespace design
