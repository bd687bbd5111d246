#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/platform/sdl/SdlHandles.hpp"
#include "engine/core/Log.hpp"
#include "engine/ui/UiSystem.hpp"

namespace eng {

class Text;

// Text with SDL_ttf: wrapping (at the last space of a line when it has one, else between any two
// characters, closing punctuation allowed to hang past the edge), measurement for the layout pass and textures in the
// text's colour for drawing (opacity is the renderer's). Both are cached and freed when unused for a
// while.
//
// Two faces: the main (Japanese) one, and a proportional one for runs of Latin letters, digits and
// their punctuation, because the Japanese face sets Latin in fixed half-width cells. Without the
// Latin face everything is set in the main one.
class TextEngine : public TextMeasure {
 public:
  TextEngine(std::string fontPath, Log& log, std::string latinFontPath = {});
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
  bool HasLatinFont();
  std::size_t CachedTextures() const { return textures_.size(); }
  // Width of one line as drawn, in pixels (0 without a font).
  int LineWidth(const std::string& line, int sizePx);

  // A line cut where the face changes; `latin` runs are set in the Latin face.
  struct Run {
    std::string text;
    bool latin;
  };
  static std::vector<Run> Runs(const std::string& line);

 private:
  struct Face {
    std::string path;
    bool tried = false;
    std::vector<unsigned char> data;
    std::map<int, sdl::Font> sizes;
  };
  bool Load(Face& face, bool required);
  TTF_Font* FontAt(Face& face, int sizePx, bool required);
  TTF_Font* FontAt(int sizePx) { return FontAt(main_, sizePx, true); }
  TTF_Font* FontFor(const Run& run, int sizePx);

  struct Measured {
    float height;
    std::uint64_t used;
  };
  struct Cached {
    sdl::Texture texture;
    Rendered out;
    std::uint64_t used;
  };

  Log& log_;
  Face main_;
  Face latin_;
  std::unordered_map<std::string, Measured> heights_;
  std::unordered_map<std::string, Cached> textures_;
  std::uint64_t frame_ = 0;
  Rendered none_;
};

}  // namespace eng
