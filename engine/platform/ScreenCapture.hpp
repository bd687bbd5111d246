#pragma once
#include <string>
#include <vector>

namespace eng {

// The platform's screen capture: writes the current screen as PNG to a file path. Returns false
// when nothing could be written.
class ScreenCapture {
 public:
  virtual ~ScreenCapture() = default;
  virtual bool Capture(const std::string& path) = 0;
};

}  // namespace eng
