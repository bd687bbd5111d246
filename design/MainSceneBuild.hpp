#pragma once

namespace eng {
class Scene;
}

namespace design {

// The game's one scene: camera, loading screen, title screen, the managers that live for the
// whole run, and the house client's object.
void BuildGameMainScene(eng::Scene& scene);

}  // namespace design
