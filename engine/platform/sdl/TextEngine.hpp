#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/platform/sdl/detail/SdlHandles.hpp"
#include "engine/core/Log.hpp"
#include "engine/io/FileAccess.hpp"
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
//
// A character the main face lacks is set in a third, optional face, the fallback (with a main
// face cut down to the game's own texts, the full face for whatever the server sends), and then
// in the Latin face (dashes and currency signs the kana faces lack); one the Latin face lacks in
// a Latin run, in the kana faces. The fallback may arrive after the first texts are drawn
// (downloaded later): until then those characters are set in the Latin face or left out, and the
// texts that needed it are set again once it is there. A character no face has is left out, never drawn as a
// face's box.
class TextEngine : public TextMeasure {
 public:
  // The font paths are read through `files`: a system font's absolute path, or a face among the
  // assets (which may sit in the app's package).
  TextEngine(std::shared_ptr<const FileAccess> files, std::string fontPath, Log& log, std::string latinFontPath = {},
             std::string fallbackFontPath = {});
  // Fonts by their paths on the device.
  TextEngine(std::string fontPath, Log& log, std::string latinFontPath = {}, std::string fallbackFontPath = {});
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
  // Whether the fallback face is read (it is read when a character first needs it).
  bool HasFallbackFont() const { return !fallback_.data.empty(); }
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
  // A font file's bytes: mapped where the system maps files and the face is a plain file, so that
  // only the pages FreeType reads come into memory (and they are the system's file cache,
  // shared), else read whole through the file access (a face in a package: FreeType reads it at
  // random, which a packed file's own stream serves badly, and one copy serves every size).
  class FontBytes {
   public:
    FontBytes() = default;
    ~FontBytes() { clear(); }
    FontBytes(const FontBytes&) = delete;
    FontBytes& operator=(const FontBytes&) = delete;
    FontBytes(FontBytes&& o) noexcept { *this = std::move(o); }
    FontBytes& operator=(FontBytes&& o) noexcept;
    // Empty when the file cannot be read.
    static FontBytes Read(const FileAccess& files, const std::string& path);
    const unsigned char* data() const { return data_; }
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    void clear();

   private:
    const unsigned char* data_ = nullptr;
    std::size_t size_ = 0;
    bool mapped_ = false;
    std::vector<unsigned char> owned_;
  };
  struct Face {
    std::string path;
    bool tried = false;
    FontBytes data;
    std::map<int, sdl::Font> sizes;
  };
  bool Load(Face& face, bool required);
  TTF_Font* FontAt(Face& face, int sizePx, bool required);
  TTF_Font* FontAt(int sizePx) { return FontAt(main_, sizePx, true); }
  TTF_Font* FontFor(const Run& run, int sizePx);
  // A line cut where the face changes, each piece with the face it is set in: the runs, and
  // within a run, the characters its face lacks in the face that has them.
  struct Piece {
    std::string text;
    TTF_Font* font;
  };
  std::vector<Piece> Pieces(const std::string& line, int sizePx);
  TTF_Font* FallbackAt(int sizePx);
  // True when a character of `text` lacks in the main face while the fallback is not there yet.
  bool AwaitsFallback(const std::string& text, int sizePx);

  struct Measured {
    float height;
    std::uint64_t used;
    bool awaitsFallback = false;
  };
  struct Cached {
    sdl::Texture texture;
    Rendered out;
    std::uint64_t used;
    bool awaitsFallback = false;
  };
  void TryFallback();

  std::shared_ptr<const FileAccess> files_;
  Log& log_;
  Face main_;
  Face latin_;
  Face fallback_;
  bool awaiting_ = false;  // something was measured or drawn without the fallback it needed
  std::vector<sdl::Texture> retired_;  // set again after the fallback came; freed at the next sweep
  std::unordered_map<std::string, Measured> heights_;
  std::unordered_map<std::string, Cached> textures_;
  std::uint64_t frame_ = 0;
  Rendered none_;
};

}  // namespace eng
