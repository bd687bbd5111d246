#pragma once
#include <memory>
#include <string>

#include "engine/core/Math.hpp"

namespace eng {

// A picture loaded by the resource loader. 100 picture pixels are one world unit; the pivot is the
// centre. `texture` belongs to the backend that drew it (none for an empty picture).
struct Picture {
  std::string name;
  int width = 0;
  int height = 0;
  float pixelsPerUnit = 100;
  std::shared_ptr<void> texture;
  bool opaque = false;  // no transparent pixel: drawn without blending unless faded

  Vec2 SizeUnits() const { return {width / pixelsPerUnit, height / pixelsPerUnit}; }
  bool Empty() const { return width <= 0 || height <= 0; }
};
using PictureRef = std::shared_ptr<const Picture>;

}  // namespace eng
