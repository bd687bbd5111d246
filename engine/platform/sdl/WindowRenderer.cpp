#include "engine/platform/sdl/WindowRenderer.hpp"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace eng {

namespace {

constexpr unsigned kGlRenderer = 0x1F01;  // GL_RENDERER

bool Contains(std::string_view text, std::string_view part) {
  return std::search(text.begin(), text.end(), part.begin(), part.end(), [](char a, char b) {
           return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
         }) != text.end();
}

sdl::Renderer Software(SDL_Window* window) {
  // The window's framebuffer as SDL's own surface, not a texture of a GL renderer behind it.
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  return sdl::Renderer(SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE));
}

sdl::Renderer Accelerated(SDL_Window* window) {
  return sdl::Renderer(
      SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC | SDL_RENDERER_TARGETTEXTURE));
}

}  // namespace

RenderBackend RenderBackendNamed(std::string_view name) {
  if (name == "gpu") return RenderBackend::Gpu;
  if (name == "software") return RenderBackend::Software;
  return RenderBackend::Auto;
}

bool SoftwareRasteriser(std::string_view glRenderer) {
  // Radeon and other hardware drivers name LLVM too: only the rasterisers' own names count.
  for (std::string_view name : {"llvmpipe", "softpipe", "swrast", "software rasterizer", "swiftshader"}) {
    if (Contains(glRenderer, name)) return true;
  }
  return false;
}

std::string CurrentGlRenderer() {
  if (!SDL_GL_GetCurrentContext()) return {};
  using GetString = const unsigned char*(SDLCALL*)(unsigned);
  auto get = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
  const unsigned char* text = get ? get(kGlRenderer) : nullptr;
  return text ? std::string(reinterpret_cast<const char*>(text)) : std::string();
}

sdl::Renderer MakeWindowRenderer(SDL_Window* window, RenderBackend backend,
                                 const std::function<std::string()>& probe, Log& log) {
  sdl::Renderer renderer;
  if (backend == RenderBackend::Auto && probe) {
    const std::string gl = probe();
    if (!gl.empty() && SoftwareRasteriser(gl)) {
      log.Info("The GL driver rasterises in software (" + gl + "): drawing with SDL's software renderer");
      backend = RenderBackend::Software;
    } else if (!gl.empty()) {
      backend = RenderBackend::Gpu;
    }
  }
  if (backend == RenderBackend::Software) {
    renderer = Software(window);
    if (renderer) return renderer;
  }
  renderer = Accelerated(window);
  if (renderer && backend == RenderBackend::Auto) {
    SDL_RendererInfo info{};
    const bool gl = SDL_GetRendererInfo(renderer.get(), &info) == 0 && info.name && std::strncmp(info.name, "opengl", 6) == 0;
    if (const std::string name = gl ? CurrentGlRenderer() : std::string(); SoftwareRasteriser(name)) {
      log.Info("The GL driver rasterises in software (" + name + "): drawing with SDL's software renderer");
      renderer.reset();
      renderer = Software(window);
    }
  }
  if (!renderer) renderer.reset(SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE));
  return renderer;
}

}  // namespace eng
