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

// Records the paths and answers as told; writes no file.
class ScriptedScreenCapture : public ScreenCapture {
 public:
  std::vector<std::string> paths;
  bool outcome = true;
  bool Capture(const std::string& path) override {
    paths.push_back(path);
    return outcome;
  }
};

}  // namespace eng
