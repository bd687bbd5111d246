#pragma once

namespace eng {
class Scene;
}

namespace design {

// A scene that starts straight on a game of `mode` (0..3): camera, the music object with the
// shared game data, and the game screen.
void BuildPlayScene(eng::Scene& scene, int mode);

// The camera's orthographic size for a screen: 640 / width * height rounded half to even, in
// hundredths of a unit, halved.
float PlayCameraSize(int width, int height);

}  // namespace design
