#pragma once
// Reading the app's scene dump (App::DumpSceneJson, the same JSON as --dump-scene): objects by
// name, and what a child can tap on a screen.
#include <nlohmann/json.hpp>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace screens_test {

using Json = nlohmann::json;

// Depth-first; the first object named `name` (active or not), or null.
inline const Json* FindInDump(const Json& node, const std::string& name) {
  if (node.value("name", "") == name) return &node;
  for (const char* key : {"children", "objects"}) {
    if (!node.contains(key)) continue;
    for (const Json& k : node[key]) {
      if (const Json* f = FindInDump(k, name)) return f;
    }
  }
  return nullptr;
}

inline void EachInDump(const Json& node, const std::function<void(const Json&)>& visit) {
  if (node.contains("name")) visit(node);
  const char* key = node.contains("children") ? "children" : "objects";
  if (node.contains(key)) {
    for (const Json& k : node[key]) EachInDump(k, visit);
  }
}

inline bool HasComponent(const Json& o, const std::string& type) {
  if (!o.contains("components")) return false;
  const Json& c = o["components"];
  return std::find(c.begin(), c.end(), type) != c.end();
}

// A rectangle in design pixels (640 across the screen), origin bottom left.
struct Box {
  std::string name;
  float left = 0, bottom = 0, width = 0, height = 0;
  float Right() const { return left + width; }
  float Top() const { return bottom + height; }
};

// The gap between two rectangles: the larger of the horizontal and vertical distances between
// their edges, negative when they overlap.
inline float Gap(const Box& a, const Box& b) {
  const float dx = std::max(b.left - a.Right(), a.left - b.Right());
  const float dy = std::max(b.bottom - a.Top(), a.bottom - b.Top());
  return std::max(dx, dy);
}

inline bool Overlaps(const Box& a, const Box& b) { return Gap(a, b) < 0; }

inline Box WorldBox(const std::string& name, const Json& rect) {
  // World units are 100 design pixels.
  return {name, rect[0].get<float>() * 100, rect[1].get<float>() * 100, rect[2].get<float>() * 100,
          rect[3].get<float>() * 100};
}

// Canvas units are design pixels: the canvases scale by the screen's width from 640.
inline Box UiBox(const std::string& name, const Json& rect) {
  return {name, rect[0].get<float>(), rect[1].get<float>(), rect[2].get<float>(), rect[3].get<float>()};
}

// What a child can tap under `root`: enabled world tap areas of active objects and active
// user-interface buttons. Full-screen blockers and the covers (dragged, not tapped, and laid over
// the buttons on purpose) are left out.
inline std::vector<Box> TapTargets(const Json& root) {
  std::vector<Box> out;
  EachInDump(root, [&](const Json& o) {
    if (!o.value("activeInHierarchy", false)) return;
    const std::string name = o.value("name", "");
    if (o.contains("tap") && o.value("tapEnabled", false) && !HasComponent(o, "NisncObjMng")) {
      const Box b = WorldBox(name, o["tap"]);
      if (b.width < 640 || b.height < 960) out.push_back(b);
    }
    if (HasComponent(o, "Button") && o.contains("rect")) out.push_back(UiBox(name, o["rect"]));
  });
  return out;
}

}  // namespace screens_test
