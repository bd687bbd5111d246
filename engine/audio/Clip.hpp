#pragma once
#include <memory>
#include <string>

namespace eng {

// A sound loaded by the resource loader; `chunk` belongs to the mixer (none for a silent clip).
struct Clip {
  std::string name;
  float length = 0;  // seconds
  std::shared_ptr<void> chunk;
};
using ClipRef = std::shared_ptr<const Clip>;

}  // namespace eng
