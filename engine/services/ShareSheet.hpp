#pragma once
#include <string>
#include <vector>

#include "engine/core/Log.hpp"

namespace eng {

// The phone's share sheet: a text, a link and the path of an image (empty: no image).
class ShareSheet {
 public:
  virtual ~ShareSheet() = default;
  virtual void Share(const std::string& text, const std::string& link, const std::string& imagePath) = 0;
};

// Desktop: text and link go to the clipboard; the image path is only logged.
class DesktopShareSheet : public ShareSheet {
 public:
  explicit DesktopShareSheet(Log& log) : log_(log) {}
  void Share(const std::string& text, const std::string& link, const std::string& imagePath) override;

 private:
  Log& log_;
};

// Records every call for tests.
class ScriptedShareSheet : public ShareSheet {
 public:
  struct Call {
    std::string text;
    std::string link;
    std::string imagePath;
    bool operator==(const Call&) const = default;
  };
  std::vector<Call> calls;

  void Share(const std::string& text, const std::string& link, const std::string& imagePath) override {
    calls.push_back({text, link, imagePath});
  }
};

}  // namespace eng
