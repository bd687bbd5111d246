#pragma once
#include <memory>

#include "engine/platform/Platform.hpp"

namespace eng {

// The platform of a run with no display at all (--headless, the tests): the window keeps the size
// asked for, the device facts are fixed where the settings name none (HeadlessDevice), the fonts
// are their packages' files (AppIdentity's FontFace::file) where the settings name none, HTTP is
// the desktop's libcurl, the facilities the desktop's. The App draws off-screen on SDL's software
// renderer and plays on its dummy audio driver.
std::unique_ptr<Platform> MakeHeadlessPlatform();

}  // namespace eng
