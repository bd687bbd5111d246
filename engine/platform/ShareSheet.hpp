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

}  // namespace eng
