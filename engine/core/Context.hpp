#pragma once
#include <string>

#include "engine/core/Input.hpp"
#include "engine/core/Log.hpp"
#include "engine/core/Random.hpp"

namespace eng {

class Scene;
class Prefs;
class Device;
class Settings;
class Resources;
class Mixer;
class HttpClient;
class Services;
class Camera;

// Everything a component may reach besides its own objects: the clock, input, the shared random
// generator, the log and the platform layer. One per running app; reached through Component::Ctx.
struct Context {
  Time time;
  Input input;
  Random random;
  Log log;
  int screenWidth = 540;   // drawable size in pixels
  int screenHeight = 960;

  Scene* scene = nullptr;
  Prefs* prefs = nullptr;
  Device* device = nullptr;
  Settings* settings = nullptr;
  Resources* resources = nullptr;
  Mixer* mixer = nullptr;
  HttpClient* http = nullptr;
  Services* services = nullptr;
  Camera* mainCamera = nullptr;
  bool quit = false;       // set to end the run after this frame
  int exitCode = 0;
};

}  // namespace eng
