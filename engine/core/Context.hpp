#pragma once
#include <memory>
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

// The state of one run of the game that outlives its screens. The engine only keeps it: the game
// derives its own session from this and makes it on first use, so the engine needs none of the
// game's headers and every app (each test's too) starts with a fresh one.
struct SessionBase {
  virtual ~SessionBase() = default;
};

// Everything a component may reach besides its own objects: the clock, input, the shared random
// generator, the log and the platform layer. One per running app; reached through Component::Ctx.
// The app fills every facility before the scene exists and keeps it until the scene is gone, so
// the accessors below always hand out a live one.
struct Context {
  Time time;
  Input input;
  Random random;
  Log log;
  int screenWidth = 540;   // drawable size in pixels
  int screenHeight = 960;

  Scene* scene = nullptr;
  eng::Prefs* prefs = nullptr;
  eng::Device* device = nullptr;
  eng::Settings* settings = nullptr;
  eng::Resources* resources = nullptr;
  eng::Mixer* mixer = nullptr;
  eng::HttpClient* http = nullptr;
  eng::Services* services = nullptr;
  Camera* mainCamera = nullptr;
  // The game's session. The scene goes before its context, so it outlives every component.
  std::unique_ptr<SessionBase> session;
  bool quit = false;       // set to end the run after this frame
  int exitCode = 0;

  eng::Prefs& Prefs() const { return *prefs; }
  eng::Device& Device() const { return *device; }
  eng::Settings& Settings() const { return *settings; }
  eng::Resources& Resources() const { return *resources; }
  eng::Mixer& Mixer() const { return *mixer; }
  eng::HttpClient& Http() const { return *http; }
  eng::Services& Services() const { return *services; }
};

}  // namespace eng
