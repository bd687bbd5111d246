#pragma once
// Which SDL renderer draws a window: the graphics card's, unless its GL driver rasterises in
// software, which costs several times what SDL's own software renderer costs drawing straight
// into the window's framebuffer (and loads a compiler's worth of libraries).
#include <SDL.h>

#include <functional>
#include <string>
#include <string_view>

#include "engine/core/Log.hpp"
#include "engine/platform/sdl/detail/SdlHandles.hpp"

namespace eng {

// The setting render.backend: auto (the default, and anything unknown), gpu, software.
enum class RenderBackend { Auto, Gpu, Software };
RenderBackend RenderBackendNamed(std::string_view name);

// A GL_RENDERER string that names a software rasteriser (Mesa's llvmpipe, softpipe and swrast,
// Google's SwiftShader).
bool SoftwareRasteriser(std::string_view glRenderer);

// The GL_RENDERER of the GL context current on this thread ("" without one).
std::string CurrentGlRenderer();

// The renderer for `window`. Auto: `probe` (may be empty) tells the GL driver a window would
// draw with, found before this ("" when it could not tell); without an answer the graphics
// card's renderer is made and asked itself. A software rasteriser, or Software, gives SDL's
// software renderer on the window's own framebuffer (never a GL texture behind it).
sdl::Renderer MakeWindowRenderer(SDL_Window* window, RenderBackend backend,
                                 const std::function<std::string()>& probe, Log& log);

}  // namespace eng
