#pragma once

namespace eng {
class Scene;
}

namespace design {

// Builds the scene the program starts with; main() knows nothing else of what it builds.
void BuildMainScene(eng::Scene& scene);

// What a phone or tablet held landscape shows until it is turned upright and the main scene is
// built (eng::App::BuildScene): the loading screen's background and a picture of the turn.
void BuildTurnScreen(eng::Scene& scene);

}  // namespace design
