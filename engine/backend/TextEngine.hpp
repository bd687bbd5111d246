#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/backend/SdlHandles.hpp"
#include "engine/core/Log.hpp"
#include "engine/ui/UiSystem.hpp"

namespace eng {

class Text;

// Text with SDL_ttf: wrapping (at the last space of a line when it has one, else between any two
// characters, closing punctuation allowed to hang past the edge), measurement for the layout pass and textures in the
// text's colour for drawing (opacity is the renderer's). Both are cached and freed when unused for a
// while.
class TextEngine : public TextMeasure {
 public:
  TextEngine(std::string fontPath, Log& log);
  ~TextEngine() override;
  TextEngine(const TextEngine&) = delete;
  TextEngine& operator=(const TextEngine&) = delete;

  struct Layout {
    std::vector<std::string> lines;
    float lineStep = 0;  // pixels from one line's top to the next
    int width = 0;       // widest line, pixels
    int height = 0;      // lines * lineStep, pixels
  };
  struct Rendered {
    SDL_Texture* texture = nullptr;  // the text's colour on transparent; null when nothing to draw
    int width = 0, height = 0;
  };

  float TextHeight(const Text& text, float width, float scale) override;
  // `wrapPx` <= 0: no wrapping. Null font: one line per explicit break, zero widths.
  Layout Wrap(const std::string& text, int sizePx, int wrapPx, float lineSpacing);
  const Rendered& Render(SDL_Renderer* renderer, const Text& text, int sizePx, int wrapPx);
  // Frees what was not used in the last few seconds of frames. Call once a frame.
  void EndFrame();
  // Drops every texture (the renderer is going away).
  void ReleaseTextures();

  bool HasFont();
  std::size_t CachedTextures() const { return textures_.size(); }

 private:
  TTF_Font* FontAt(int sizePx);
  int LineWidth(TTF_Font* font, const std::string& s) const;

  struct Measured {
    float height;
    std::uint64_t used;
  };
  struct Cached {
    sdl::Texture texture;
    Rendered out;
    std::uint64_t used;
  };

  std::string fontPath_;
  Log& log_;
  bool tried_ = false;
  std::vector<unsigned char> fontData_;
  std::map<int, sdl::Font> fonts_;
  std::unordered_map<std::string, Measured> heights_;
  std::unordered_map<std::string, Cached> textures_;
  std::uint64_t frame_ = 0;
  Rendered none_;
};

}  // namespace eng
