#pragma once

namespace eng {
class Scene;
}

namespace design {

// Builds the scene the program starts with; main() knows nothing else of what it builds.
void BuildMainScene(eng::Scene& scene);

}  // namespace design
