#include "design/MainScene.hpp"

#include "engine/core/Scene.hpp"
#include "design/MainSceneBuild.hpp"

namespace design {

// The game (the frame benchmark keeps a demo scene of its own, in bench/).
void BuildMainScene(eng::Scene& scene) { BuildGameMainScene(scene); }

}  // namespace design
