#pragma once

namespace eng {
class App;
}

namespace design {

// Builds the scene the program starts with; main() knows nothing else of what it builds.
void BuildMainScene(eng::App& app);

}  // namespace design
