#include "engine/platform/sdl/TextEngine.hpp"

#include <algorithm>
#include <cmath>
#include <iterator>
#if defined(__unix__) && !defined(__EMSCRIPTEN__)
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#define MOJI_MAPPED_FONTS 1
#else
#define MOJI_MAPPED_FONTS 0
#endif

#include "engine/ui/Ui.hpp"

namespace eng {

namespace {

constexpr std::uint64_t kKeepFrames = 300;   // about five seconds at 60 fps
// With a sweep every 60 frames, an entry goes between 301 and 360 frames after its last use.
constexpr std::uint64_t kSweepEvery = 60;

// Characters that may hang past the right edge rather than start a line.
bool Hangs(const std::string& cp) {
  static const char* const kHanging[] = {"、", "。", "，", "．", "！", "？", "」", "』", "）", "】", "〉",
                                         "》", "ー", "・", ",",  ".",  "!",  "?",  ")",  "]",  ":",  ";"};
  for (const char* h : kHanging) {
    if (cp == h) return true;
  }
  return false;
}

bool IsSpace(const std::string& cp) { return cp == " " || cp == "\u3000"; }

// `at` must be the offset of a character IsSpace accepts: whatever is not the one-byte space is
// taken to be U+3000, three bytes in UTF-8.
std::size_t SpaceLength(const std::string& line, int at) { return line[at] == ' ' ? 1 : 3; }

// Splits at code point boundaries; bytes that are not valid lead bytes stay with the previous one.
std::vector<std::string> CodePoints(const std::string& s) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < s.size();) {
    // Starting one past i guarantees progress even on a stray continuation byte, and no piece is
    // ever empty, so Runs can read cp[0] unchecked. Joined again, the pieces give back exactly the
    // input.
    std::size_t j = i + 1;
    while (j < s.size() && (static_cast<unsigned char>(s[j]) & 0xC0) == 0x80) ++j;
    out.emplace_back(s.substr(i, j - i));
    i = j;
  }
  return out;
}

void TrimRight(std::string& s) {
  for (;;) {
    // Both kinds of space are tried on each turn, so a mixed tail such as a U+3000 between two
    // plain spaces goes entirely.
    if (!s.empty() && s.back() == ' ') {
      s.pop_back();
    } else if (s.size() >= 3 && s.compare(s.size() - 3, 3, "\u3000") == 0) {
      s.resize(s.size() - 3);
    } else {
      return;
    }
  }
}

std::string Key(const std::string& text, int sizePx, int wrapPx, float lineSpacing, int align, Uint32 rgb) {
  std::string k = text;
  // The fields behind this separator hold only digits, signs and commas, so the last 0x1F in a key
  // always ends the text, whatever the text contains.
  k += '\x1f';
  // Spacing is compared in thousandths (1.25 becomes 1250), so float noise below that does not
  // make a second entry.
  k += std::to_string(sizePx) + ',' + std::to_string(wrapPx) + ',' + std::to_string(std::lround(lineSpacing * 1000)) +
       ',' + std::to_string(align) + ',' + std::to_string(rgb);
  return k;
}

Uint8 Channel(float v) { return static_cast<Uint8>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255)); }

// The code point of one UTF-8 sequence as CodePoints cuts it; 0 when it is not a valid one.
Uint32 Decode(const std::string& cp) {
  const auto b = [&](std::size_t i) { return static_cast<Uint32>(static_cast<unsigned char>(cp[i])); };
  // The length must match what the lead byte announces, so a sequence cut short gives 0. Example:
  // E3 81 82 is 0x3000 | 0x40 | 0x02 = U+3042.
  const std::size_t n = cp.size();
  if (n == 1 && b(0) < 0x80) return b(0);
  if (n == 2 && (b(0) & 0xE0) == 0xC0) return ((b(0) & 0x1F) << 6) | (b(1) & 0x3F);
  if (n == 3 && (b(0) & 0xF0) == 0xE0) return ((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
  if (n == 4 && (b(0) & 0xF8) == 0xF0) {
    return ((b(0) & 0x07) << 18) | ((b(1) & 0x3F) << 12) | ((b(2) & 0x3F) << 6) | (b(3) & 0x3F);
  }
  return 0;
}

// Whether the face draws the character; an invalid sequence is left to the face it is in.
bool Provides(TTF_Font* font, const std::string& cp) {
  const Uint32 c = Decode(cp);
  // A 0 counts as provided, so broken bytes neither send Pieces to the fallback nor make
  // AwaitsFallback wait for one.
  return c == 0 || TTF_GlyphIsProvided32(font, c) != 0;
}

}  // namespace

TextEngine::FontBytes& TextEngine::FontBytes::operator=(FontBytes&& o) noexcept {
  if (this == &o) return *this;
  clear();
  owned_ = std::move(o.owned_);
  mapped_ = o.mapped_;
  size_ = o.size_;
  // A mapping keeps its address, but owned bytes must be looked up in this object's own vector
  // after the move. The source then forgets its pointer and flag, or both objects would unmap the
  // same pages.
  data_ = mapped_ ? o.data_ : owned_.data();
  o.data_ = nullptr;
  o.size_ = 0;
  o.mapped_ = false;
  return *this;
}

void TextEngine::FontBytes::clear() {
#if MOJI_MAPPED_FONTS
  // munmap needs the length that was mapped, so this has to come before size_ is reset.
  if (mapped_ && data_) munmap(const_cast<unsigned char*>(data_), size_);
#endif
  owned_ = {};
  data_ = nullptr;
  size_ = 0;
  mapped_ = false;
}

TextEngine::FontBytes TextEngine::FontBytes::Read(const FileAccess& files, const std::string& path) {
  FontBytes bytes;
#if MOJI_MAPPED_FONTS
  const std::string plain = files.PlainPath(path);
  const int fd = plain.empty() ? -1 : open(plain.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    struct stat st {};
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
      void* p = mmap(nullptr, static_cast<std::size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
      if (p != MAP_FAILED) {
        bytes.data_ = static_cast<const unsigned char*>(p);
        bytes.size_ = static_cast<std::size_t>(st.st_size);
        bytes.mapped_ = true;
      }
    }
    close(fd);
    if (bytes.mapped_) return bytes;
  }
#endif
  if (auto read = files.ReadWhole(path)) bytes.owned_ = std::move(*read);
  bytes.data_ = bytes.owned_.data();
  bytes.size_ = bytes.owned_.size();
  return bytes;
}

TextEngine::TextEngine(std::string fontPath, Log& log, std::string latinFontPath, std::string fallbackFontPath)
    : TextEngine(std::make_shared<FolderFiles>(), std::move(fontPath), log, std::move(latinFontPath),
                 std::move(fallbackFontPath)) {}

TextEngine::TextEngine(std::shared_ptr<const FileAccess> files, std::string fontPath, Log& log,
                       std::string latinFontPath, std::string fallbackFontPath)
    : files_(std::move(files)), log_(log) {
  main_.path = std::move(fontPath);
  latin_.path = std::move(latinFontPath);
  fallback_.path = std::move(fallbackFontPath);
}

TextEngine::~TextEngine() = default;

bool TextEngine::Load(Face& face, bool required) {
  if (!face.tried) {
    face.tried = true;
    if (face.path.empty()) return false;
    // One read of the whole file: the font is a few megabytes and is kept for every size.
    face.data = FontBytes::Read(*files_, face.path);
    if (face.data.empty()) {
      log_.Error("Font not found: " + face.path +
                 (required ? " (texts are not drawn)" : " (Latin text is set in the main font)"));
    }
  }
  return !face.data.empty();
}

bool TextEngine::HasFont() { return Load(main_, true); }

// The Latin face only stands in for the main one, so without a main face it does not count and its
// file is not even read.
bool TextEngine::HasLatinFont() { return HasFont() && Load(latin_, false); }

TTF_Font* TextEngine::FontAt(Face& face, int sizePx, bool required) {
  if (!Load(face, required)) return nullptr;
  auto it = face.sizes.find(sizePx);
  if (it != face.sizes.end()) return it->second.get();
  // SDL does not copy this memory: each opened size reads glyphs from face.data for as long as it
  // lives.
  SDL_RWops* rw = SDL_RWFromConstMem(face.data.data(), static_cast<int>(face.data.size()));
  // The 1 hands the RWops over to SDL_ttf, which closes it along with the font.
  sdl::Font font(rw ? TTF_OpenFontRW(rw, 1, sizePx) : nullptr);
  if (!font) {
    log_.Error("Font " + face.path + " cannot be opened: " + TTF_GetError() +
               (required ? " (texts are not drawn)" : " (Latin text is set in the main font)"));
    face.data.clear();
    return nullptr;
  }
  TTF_Font* raw = font.get();
  face.sizes.emplace(sizePx, std::move(font));
  return raw;
}

TTF_Font* TextEngine::FontFor(const Run& run, int sizePx) {
  TTF_Font* main = FontAt(sizePx);
  // Null comes back only when the main face cannot be opened; a Latin face that fails just leaves
  // its runs to the main one.
  if (!main || !run.latin) return main;
  TTF_Font* latin = FontAt(latin_, sizePx, false);
  return latin ? latin : main;
}

void TextEngine::TryFallback() {
  if (fallback_.tried) return;
  fallback_.tried = true;
  fallback_.data = FontBytes::Read(*files_, fallback_.path);
  if (!fallback_.data.empty()) log_.Info("Fallback font read: " + fallback_.path);
}

TTF_Font* TextEngine::FallbackAt(int sizePx) {
  if (fallback_.path.empty()) return nullptr;
  TryFallback();
  if (fallback_.data.empty()) return nullptr;
  auto it = fallback_.sizes.find(sizePx);
  if (it != fallback_.sizes.end()) return it->second.get();
  SDL_RWops* rw = SDL_RWFromConstMem(fallback_.data.data(), static_cast<int>(fallback_.data.size()));
  sdl::Font font(rw ? TTF_OpenFontRW(rw, 1, sizePx) : nullptr);
  if (!font) {
    // Given up for the run: the characters only it would have drawn are left out.
    log_.Error("Fallback font " + fallback_.path + " cannot be opened: " + TTF_GetError());
    // The empty path marks the fallback as given up: Pieces then stops checking character by
    // character and AwaitsFallback answers false.
    fallback_.path.clear();
    fallback_.data.clear();
    fallback_.sizes.clear();
    return nullptr;
  }
  TTF_Font* raw = font.get();
  fallback_.sizes.emplace(sizePx, std::move(font));
  return raw;
}

bool TextEngine::AwaitsFallback(const std::string& text, int sizePx) {
  // Only a fallback that is named but not yet read can be waited for. Once its bytes are there, a
  // character it lacks too will not change by waiting.
  if (fallback_.path.empty() || !fallback_.data.empty()) return false;
  TTF_Font* main = FontAt(sizePx);
  if (!main) return false;
  for (const std::string& cp : CodePoints(text)) {
    if (!Provides(main, cp)) return true;
  }
  return false;
}

std::vector<TextEngine::Piece> TextEngine::Pieces(const std::string& line, int sizePx) {
  std::vector<Piece> out;
  TTF_Font* main = FontAt(sizePx);
  if (!main) return out;
  TTF_Font* latin = FontAt(latin_, sizePx, false);
  for (Run& run : Runs(line)) {
    // A character the run's face lacks comes from the next face that has it: for the kana face
    // its fallback (the full face, as the desktop's kana face is), then the Latin face (dashes,
    // currency signs); for the Latin face the kana faces. One that no face has is left out, never
    // drawn as a face's box. Pieces never join across runs, so a line its faces draw whole is cut
    // as it always was.
    const bool latinRun = run.latin && latin;
    const std::size_t start = out.size();
    for (const std::string& cp : CodePoints(run.text)) {
      TTF_Font* f = nullptr;
      auto take = [&](TTF_Font* face) {
        if (!f && face && Provides(face, cp)) f = face;
      };
      if (latinRun) take(latin);
      take(main);
      if (!f) take(FallbackAt(sizePx));
      take(latin);
      if (!f) continue;
      if (out.size() > start && out.back().font == f) {
        out.back().text += cp;
      } else {
        out.push_back({cp, f});
      }
    }
  }
  return out;
}

std::vector<TextEngine::Run> TextEngine::Runs(const std::string& line) {
  std::vector<Run> out;
  for (const std::string& cp : CodePoints(line)) {
    // Basic Latin and Latin-1 (letters with accents, ©): what the Japanese face sets in fixed
    // half-width cells. A space stays with the run it is in.
    const auto lead = static_cast<unsigned char>(cp[0]);
    bool latin = lead < 0x80 || (lead == 0xC2 || lead == 0xC3);
    // Keeps a space from cutting a run in two: a Japanese character, a space and "Go" give two
    // runs, the first ending in the space. A space opening the line counts as Latin.
    if (cp == " " && !out.empty()) latin = out.back().latin;
    if (out.empty() || out.back().latin != latin) {
      out.push_back({cp, latin});
    } else {
      out.back().text += cp;
    }
  }
  return out;
}

int TextEngine::LineWidth(const std::string& line, int sizePx) {
  int total = 0;
  for (const Piece& piece : Pieces(line, sizePx)) {
    int w = 0, h = 0;
    if (TTF_SizeUTF8(piece.font, piece.text.c_str(), &w, &h) == 0) total += w;
  }
  return total;
}

TextEngine::Layout TextEngine::Wrap(const std::string& text, int sizePx, int wrapPx, float lineSpacing) {
  Layout out;
  out.lineStep = sizePx * lineSpacing;
  TTF_Font* font = FontAt(sizePx);
  std::size_t start = 0;
  // The <= lets a text ending in a newline yield its last, empty line: "a\n" gives "a" and "".
  while (start <= text.size()) {
    std::size_t nl = text.find('\n', start);
    if (nl == std::string::npos) nl = text.size();
    const std::string paragraph = text.substr(start, nl - start);
    start = nl + 1;

    std::string line;
    int lastSpace = -1;  // byte offset of the last space in `line`
    bool wrapped = false;
    auto push = [&] {
      TrimRight(line);
      out.lines.push_back(line);
      line.clear();
      lastSpace = -1;
      wrapped = true;
    };
    for (const std::string& cp : CodePoints(paragraph)) {
      // Spaces are dropped only at the start of a line made by wrapping; those opening a paragraph
      // are kept as indentation.
      if (line.empty() && wrapped && IsSpace(cp)) continue;
      const std::string candidate = line + cp;
      // An empty line takes any character, even one wider than wrapPx, or a very narrow box would
      // never use up the text. A wrapPx of 0 or less turns wrapping off.
      if (!font || wrapPx <= 0 || line.empty() || LineWidth(candidate, sizePx) <= wrapPx) {
        line = candidate;
        if (IsSpace(cp)) lastSpace = static_cast<int>(line.size() - cp.size());
        continue;
      }
      // The mark stays on the full line, so a line, and with it out.width, can be wider than
      // wrapPx.
      if (Hangs(cp)) {
        line = candidate;
        push();
        continue;
      }
      if (IsSpace(cp)) {
        push();
        continue;
      }
      // A space at offset 0 does not count, as breaking there would leave an empty line. Example:
      // when "e" no longer fits after "ab cd", lastSpace is 2, "ab" is pushed and the new line is
      // "cde". The tail holds no space, so the -1 push leaves in lastSpace is right for it.
      if (lastSpace > 0) {
        // Children's texts put spaces between phrases: a line breaks there when it can.
        const std::string tail = line.substr(lastSpace + SpaceLength(line, lastSpace));
        line.resize(lastSpace);
        push();
        line = tail + cp;
        continue;
      }
      // Without a space to break at, the line breaks between any two characters, as Japanese is
      // set.
      push();
      line = cp;
    }
    TrimRight(line);
    out.lines.push_back(line);
    if (nl == text.size()) break;
  }
  if (font) {
    for (const std::string& l : out.lines) out.width = std::max(out.width, LineWidth(l, sizePx));
  }
  out.height = static_cast<int>(std::lround(out.lines.size() * out.lineStep));
  return out;
}

float TextEngine::TextHeight(const Text& text, float width, float scale) {
  if (text.text.empty() || scale <= 0) return 0;
  // Wrapping is done at the pixel size, as in Render, so equal sizes break alike, and the result
  // is scaled back. Example: size 20 at scale 1.5 is 30 px; with spacing 1.2 a line takes 36 px,
  // so two lines give 72 / 1.5 = 48.
  const int sizePx = std::max(1, static_cast<int>(std::lround(text.fontSize * scale)));
  const int wrapPx = static_cast<int>(std::floor(width * scale));
  // Alignment and colour do not change the height, so they are left at 0 and texts differing only
  // in those share an entry.
  const std::string key = Key(text.text, sizePx, wrapPx, text.lineSpacing, 0, 0);
  auto it = heights_.find(key);
  if (it == heights_.end()) {
    const Layout l = Wrap(text.text, sizePx, wrapPx, text.lineSpacing);
    const bool awaits = AwaitsFallback(text.text, sizePx);
    awaiting_ = awaiting_ || awaits;
    it = heights_.emplace(key, Measured{l.lines.size() * l.lineStep / scale, 0, awaits}).first;
  }
  it->second.used = frame_;
  return it->second.height;
}

// The result refers into the cache: it must not be kept past the EndFrame that may sweep the entry
// away, nor past ReleaseTextures.
const TextEngine::Rendered& TextEngine::Render(SDL_Renderer* renderer, const Text& text, int sizePx, int wrapPx) {
  if (!renderer || text.text.empty() || !HasFont()) return none_;
  // Drawn in its colour, so only a fade needs the renderer's (slow in software) modulation.
  const SDL_Color color{Channel(text.color.r), Channel(text.color.g), Channel(text.color.b), 255};
  const Uint32 rgb = (Uint32{color.r} << 16) | (Uint32{color.g} << 8) | color.b;
  const std::string key = Key(text.text, sizePx, wrapPx, text.lineSpacing, static_cast<int>(text.align), rgb);
  auto it = textures_.find(key);
  if (it != textures_.end()) {
    it->second.used = frame_;
    return it->second.out;
  }
  // Stored even if no texture comes of it, so a text that cannot be drawn is not laid out again
  // every frame.
  Cached entry{nullptr, {}, frame_};
  TTF_Font* font = FontAt(sizePx);
  const Layout l = Wrap(text.text, sizePx, wrapPx, text.lineSpacing);
  entry.awaitsFallback = AwaitsFallback(text.text, sizePx);
  awaiting_ = awaiting_ || entry.awaitsFallback;
  if (font && l.width > 0 && l.height > 0) {
    // The text's colour with zero alpha beneath, so blending the lines keeps that colour at the edges.
    sdl::Surface canvas(SDL_CreateRGBSurfaceWithFormat(0, l.width, l.height, 32, SDL_PIXELFORMAT_ARGB8888));
    if (canvas) {
      SDL_FillRect(canvas.get(), nullptr, SDL_MapRGBA(canvas->format, color.r, color.g, color.b, 0));
      const int fontHeight = TTF_FontHeight(font);
      const int ascent = TTF_FontAscent(font);
      for (std::size_t i = 0; i < l.lines.size(); ++i) {
        if (l.lines[i].empty()) continue;
        const int lineWidth = LineWidth(l.lines[i], sizePx);
        int x = 0;
        if (text.align == Text::Align::Center) x = (l.width - lineWidth) / 2;
        if (text.align == Text::Align::Right) x = l.width - lineWidth;
        // The font's height is centred in the line step: with a step of 36 and a height of 30, the
        // second line's top is at 36 + 3 = 39. Rounding each line from its index keeps the error
        // from adding up.
        const int top = static_cast<int>(std::lround(i * l.lineStep + (l.lineStep - fontHeight) / 2));
        for (const Piece& p : Pieces(l.lines[i], sizePx)) {
          TTF_Font* face = p.font;
          sdl::Surface piece(TTF_RenderUTF8_Blended(face, p.text.c_str(), color));
          if (!piece) continue;
          // The faces share the main face's baseline.
          SDL_Rect dst{x, top + ascent - TTF_FontAscent(face), piece->w, piece->h};
          SDL_SetSurfaceBlendMode(piece.get(), SDL_BLENDMODE_BLEND);
          SDL_BlitSurface(piece.get(), nullptr, canvas.get(), &dst);
          x += piece->w;
        }
      }
      entry.texture.reset(SDL_CreateTextureFromSurface(renderer, canvas.get()));
      if (entry.texture) {
        SDL_SetTextureBlendMode(entry.texture.get(), SDL_BLENDMODE_BLEND);
        SDL_SetTextureScaleMode(entry.texture.get(), SDL_ScaleModeLinear);
        entry.out = {entry.texture.get(), l.width, l.height};
      }
    }
  }
  return textures_.emplace(key, std::move(entry)).first->second.out;
}

void TextEngine::EndFrame() {
  ++frame_;
  if (frame_ % kSweepEvery != 0) return;
  // Set again last sweep; no frame since has drawn them.
  retired_.clear();
  // Must follow the clearing of retired_ above, or the textures retired here would be destroyed in
  // this same call.
  if (awaiting_) {
    // Looked for again every sweep while a text waits for it (a download that has not landed).
    fallback_.tried = false;
    TryFallback();
    if (!fallback_.data.empty()) {
      // Every entry marked as waiting is dropped below, so the flag can go; the texts are laid out
      // with the fallback when next asked for.
      awaiting_ = false;
      // The frame on the output may still show these textures, so they go at the next sweep.
      for (auto it = textures_.begin(); it != textures_.end();) {
        if (it->second.awaitsFallback) {
          retired_.push_back(std::move(it->second.texture));
          it = textures_.erase(it);
        } else {
          ++it;
        }
      }
      std::erase_if(heights_, [](const auto& kv) { return kv.second.awaitsFallback; });
    }
  }
  // The guard keeps the unsigned subtraction from wrapping round in the first 300 frames, which
  // would make every entry look stale.
  const std::uint64_t cutoff = frame_ > kKeepFrames ? frame_ - kKeepFrames : 0;
  std::erase_if(textures_, [&](const auto& kv) { return kv.second.used < cutoff; });
  std::erase_if(heights_, [&](const auto& kv) { return kv.second.used < cutoff; });
}

// Fonts and measured heights stay, since they do not depend on the renderer; Render makes the
// textures again on demand. Pointers it handed out earlier are dead after this.
void TextEngine::ReleaseTextures() {
  textures_.clear();
  retired_.clear();
}

}  // namespace eng
