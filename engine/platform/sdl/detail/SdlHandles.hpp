#pragma once
// Owning handles for SDL objects, for the SDL runtime and the App only (the game never sees SDL).
#include <SDL.h>
#include <SDL_mixer.h>
#include <SDL_ttf.h>

#include <memory>

namespace eng::sdl {

struct Deleter {
  void operator()(SDL_Window* p) const { SDL_DestroyWindow(p); }
  void operator()(SDL_Renderer* p) const { SDL_DestroyRenderer(p); }
  void operator()(SDL_Texture* p) const { SDL_DestroyTexture(p); }
  void operator()(SDL_Surface* p) const { SDL_FreeSurface(p); }
  void operator()(TTF_Font* p) const { TTF_CloseFont(p); }
  void operator()(Mix_Chunk* p) const { Mix_FreeChunk(p); }
  void operator()(SDL_RWops* p) const { SDL_RWclose(p); }
};

using Window = std::unique_ptr<SDL_Window, Deleter>;
using Renderer = std::unique_ptr<SDL_Renderer, Deleter>;
using Texture = std::unique_ptr<SDL_Texture, Deleter>;
using Surface = std::unique_ptr<SDL_Surface, Deleter>;
using Font = std::unique_ptr<TTF_Font, Deleter>;
using RWops = std::unique_ptr<SDL_RWops, Deleter>;

// An SDL subsystem held for the lifetime of the object (SDL counts nested inits).
class Subsystem {
 public:
  explicit Subsystem(Uint32 flags) : flags_(SDL_InitSubSystem(flags) == 0 ? flags : 0) {}
  ~Subsystem() {
    if (flags_) SDL_QuitSubSystem(flags_);
  }
  Subsystem(const Subsystem&) = delete;
  Subsystem& operator=(const Subsystem&) = delete;
  bool Ok() const { return flags_ != 0; }

 private:
  Uint32 flags_;
};

}  // namespace eng::sdl
