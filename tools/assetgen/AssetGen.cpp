// Build-time picture tool: composes rasterised SVG art and font-rendered text into the game's
// pictures, and lays every picture out on a labelled contact sheet for review.
//
//   assetgen pic OUT.png --font F [--scale N] [--canvas W H] LAYER...
//     --scale N: every length of the recipe (canvas, positions, sizes, outlines) is N times larger;
//     the layer images must have been rasterised at N times as well.
//     LAYER: --image PNG [X Y]
//          | (--text STR | --kana H|K N) [--size PX] [--fill #RGB[,#RGB...]]
//            [--stroke #RGB W]... [--shadow DX DY #RGBA] [--spacing PX] [--max-width PX]
//            [--at CX CY]
//   assetgen sheet OUT.png --font F --root DIR [--cols N] [--cell W H] PATH...
//   assetgen kana H|K N     prints the kana (for the voice recipe)
//   assetgen level IN.wav TARGET_DB MAX_PEAK_DB
//                           prints the gain in dB that brings the spoken part of a 16-bit WAV to
//                           TARGET_DB RMS, or less if the peak would pass MAX_PEAK_DB
#include <SDL.h>
#include <SDL_ttf.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "game/play/Kana.hpp"
#include "tools/assetgen/Picture.hpp"
#include "tools/assetgen/VoiceMeasure.hpp"

namespace assetgen {
namespace {

class Args {
 public:
  Args(int argc, char** argv) : items_(argv, argv + argc) {}
  bool Done() const { return pos_ >= items_.size(); }
  std::string_view Peek() const { return Done() ? std::string_view{} : items_[pos_]; }
  bool Take(std::string_view flag) {
    if (Peek() != flag) return false;
    ++pos_;
    return true;
  }
  bool Next(std::string& out) {
    if (Done()) return Fail("missing value");
    out = items_[pos_++];
    return true;
  }
  bool Next(int& out) {
    std::string s;
    if (!Next(s)) return false;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    if (ec != std::errc{} || end != s.data() + s.size()) return Fail("not a number: " + s);
    return true;
  }
  bool Next(float& out) {
    int v = 0;
    if (!Next(v)) return false;
    out = static_cast<float>(v);
    return true;
  }
  bool Next(Rgba& out) {
    std::string s;
    if (!Next(s)) return false;
    return ParseColour(s, out) || Fail("not a colour: " + s);
  }
  bool Fail(const std::string& why) const {
    std::fprintf(stderr, "assetgen: %s (near argument %zu)\n", why.c_str(), pos_);
    return false;
  }

 private:
  std::vector<std::string> items_;
  std::size_t pos_ = 0;
};

// Reports a bad command line; the exit code tells the build it was the recipe, not the tool.
int Usage(const Args& a, const std::string& why) {
  a.Fail(why);
  return 2;
}

bool KanaText(const std::string& script, int no, std::string& out) {
  if (no < 0 || no >= static_cast<int>(game::kKanaCount)) return false;
  if (script == "H") out = game::kHiragana[no];
  else if (script == "K") out = game::kKatakana[no];
  else return false;
  return true;
}

bool ParseFills(const std::string& list, std::vector<Rgba>& out) {
  out.clear();
  std::size_t start = 0;
  while (start <= list.size()) {
    const std::size_t comma = std::min(list.find(',', start), list.size());
    Rgba c;
    if (!ParseColour(list.substr(start, comma - start), c)) return false;
    out.push_back(c);
    start = comma + 1;
  }
  return !out.empty();
}

struct TextLayer {
  std::string text;
  TextStyle style;
};

bool ReadTextStyle(Args& a, TextStyle& st, int scale) {
  for (;;) {
    if (a.Take("--size")) {
      if (!a.Next(st.size)) return false;
      st.size *= scale;
    } else if (a.Take("--fill")) {
      std::string list;
      if (!a.Next(list)) return false;
      if (!ParseFills(list, st.fills)) return a.Fail("bad fill list " + list);
    } else if (a.Take("--stroke")) {
      Outline o;
      if (!a.Next(o.colour) || !a.Next(o.width)) return false;
      o.width *= scale;
      st.outlines.push_back(o);
    } else if (a.Take("--shadow")) {
      if (!a.Next(st.shadowDx) || !a.Next(st.shadowDy) || !a.Next(st.shadow)) return false;
      st.shadowDx *= scale;
      st.shadowDy *= scale;
    } else if (a.Take("--spacing")) {
      if (!a.Next(st.spacing)) return false;
      st.spacing *= scale;
    } else if (a.Take("--max-width")) {
      if (!a.Next(st.maxWidth)) return false;
      st.maxWidth *= scale;
    } else if (a.Take("--at")) {
      if (!a.Next(st.centreX) || !a.Next(st.centreY)) return false;
      st.centreX *= static_cast<float>(scale);
      st.centreY *= static_cast<float>(scale);
    } else {
      return true;
    }
  }
}

int Pic(Args& a) {
  std::string out, font;
  if (!a.Next(out)) return 2;
  int w = 0, h = 0, scale = 1;
  Surface canvas;
  while (!a.Done()) {
    if (a.Take("--font")) {
      if (!a.Next(font)) return 2;
    } else if (a.Take("--scale")) {
      if (!a.Next(scale) || scale < 1) return Usage(a, "bad scale");
    } else if (a.Take("--canvas")) {
      if (!a.Next(w) || !a.Next(h)) return 2;
      canvas = NewCanvas(w * scale, h * scale);
    } else if (a.Take("--image")) {
      std::string path;
      if (!a.Next(path)) return 2;
      int x = 0, y = 0;
      if (!a.Done() && a.Peek().substr(0, 2) != "--" && (!a.Next(x) || !a.Next(y))) return 2;
      Surface img = LoadPicture(path);
      if (!img) return 1;
      if (!canvas) canvas = NewCanvas(img->w, img->h);
      DrawOver(canvas.get(), img.get(), x * scale, y * scale);
    } else if (a.Peek() == "--text" || a.Peek() == "--kana") {
      TextLayer layer;
      if (a.Take("--text")) {
        if (!a.Next(layer.text)) return 2;
      } else {
        a.Take("--kana");
        std::string script;
        int no = 0;
        if (!a.Next(script) || !a.Next(no)) return 2;
        if (!KanaText(script, no, layer.text)) return Usage(a, "no such kana");
      }
      if (!ReadTextStyle(a, layer.style, scale)) return 2;
      if (!canvas) return Usage(a, "text needs a canvas or an image first");
      if (font.empty()) return Usage(a, "text needs --font first");
      if (!DrawText(canvas.get(), font, layer.text, layer.style)) return 1;
    } else {
      return Usage(a, "unknown argument " + std::string(a.Peek()));
    }
  }
  if (!canvas) return Usage(a, "nothing drawn");
  return SavePicture(canvas.get(), out) ? 0 : 1;
}

int Sheet(Args& a) {
  std::string out, font, root;
  if (!a.Next(out)) return 2;
  int cols = 12, cellW = 160, cellH = 160;
  std::vector<std::string> paths;
  while (!a.Done()) {
    if (a.Take("--font")) {
      if (!a.Next(font)) return 2;
    } else if (a.Take("--root")) {
      if (!a.Next(root)) return 2;
    } else if (a.Take("--cols")) {
      if (!a.Next(cols)) return 2;
    } else if (a.Take("--cell")) {
      if (!a.Next(cellW) || !a.Next(cellH)) return 2;
    } else {
      std::string p;
      a.Next(p);
      paths.push_back(p);
    }
  }
  constexpr int kLabel = 24, kPad = 8;
  const int rows = (static_cast<int>(paths.size()) + cols - 1) / cols;
  const int pitchX = cellW + kPad, pitchY = cellH + kLabel + kPad;
  Surface sheet = NewCanvas(cols * pitchX + kPad, rows * pitchY + kPad);
  if (!sheet) return 1;
  FillRect(sheet.get(), 0, 0, sheet->w, sheet->h, Rgba{70, 70, 80, 255});
  int failures = 0;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    const int x = kPad + static_cast<int>(i % cols) * pitchX;
    const int y = kPad + static_cast<int>(i / cols) * pitchY;
    // A checkerboard shows which parts of a picture are transparent.
    for (int ty = 0; ty < cellH; ty += 16) {
      for (int tx = 0; tx < cellW; tx += 16) {
        const bool dark = ((tx / 16) + (ty / 16)) % 2 == 0;
        FillRect(sheet.get(), x + tx, y + ty, std::min(16, cellW - tx), std::min(16, cellH - ty),
                 dark ? Rgba{200, 200, 206, 255} : Rgba{232, 232, 236, 255});
      }
    }
    // The densest form of the picture, as the game loads it.
    Surface pic;
    for (const char* suffix : {"@3x.png", "@2x.png", ".png"}) {
      const std::string file = root + "/" + paths[i] + suffix;
      if (SDL_RWops* probe = SDL_RWFromFile(file.c_str(), "rb")) {
        SDL_RWclose(probe);
        pic = LoadPicture(file);
        break;
      }
    }
    std::string label = paths[i];
    if (pic) {
      DrawFitted(sheet.get(), pic.get(), x, y, cellW, cellH);
      label += " " + std::to_string(pic->w) + "x" + std::to_string(pic->h);
    } else {
      ++failures;
      FillRect(sheet.get(), x, y, cellW, cellH, Rgba{220, 40, 40, 255});
      label += " MISSING";
    }
    TextStyle st;
    st.size = 14;
    st.fills = {Rgba{255, 255, 255, 255}};
    st.maxWidth = cellW;
    st.centreX = x + cellW / 2.0f;
    st.centreY = y + cellH + kLabel / 2.0f;
    DrawText(sheet.get(), font, label, st);
  }
  if (failures > 0) std::fprintf(stderr, "assetgen: %d pictures missing from the sheet\n", failures);
  return SavePicture(sheet.get(), out) && failures == 0 ? 0 : 1;
}

// The loudness is measured the way the asset test measures it, so every voice lands on the same
// figure there. Samples near the silence floor move in and out of the measure as the gain changes,
// hence a few rounds.
int Level(Args& a) {
  std::string in;
  int target = 0, maxPeak = 0;
  if (!a.Next(in) || !a.Next(target) || !a.Next(maxPeak)) return 2;
  SDL_AudioSpec spec;
  Uint8* buf = nullptr;
  Uint32 len = 0;
  if (!SDL_LoadWAV(in.c_str(), &spec, &buf, &len) || spec.format != AUDIO_S16LSB) {
    if (buf) SDL_FreeWAV(buf);
    std::fprintf(stderr, "assetgen: %s is not a 16-bit WAV: %s\n", in.c_str(), SDL_GetError());
    return 1;
  }
  std::vector<std::int16_t> raw(len / 2);
  std::memcpy(raw.data(), buf, raw.size() * 2);
  SDL_FreeWAV(buf);
  double gain = 0;
  for (int round = 0; round < 6; ++round) {
    const double k = std::pow(10.0, gain / 20);
    std::vector<std::int16_t> scaled(raw.size());
    for (std::size_t i = 0; i < raw.size(); ++i) {
      scaled[i] = static_cast<std::int16_t>(std::clamp(std::lround(raw[i] * k), -32768L, 32767L));
    }
    const auto m = voice_measure::Measure(scaled.data(), scaled.size(), spec.channels, spec.freq);
    gain += target - m.spokenRmsDb;
  }
  const auto m0 = voice_measure::Measure(raw.data(), raw.size(), spec.channels, spec.freq);
  const double peakDb = 20 * std::log10(std::max(m0.peak, 1e-9));
  gain = std::min(gain, maxPeak - peakDb);
  std::printf("%.2f\n", gain);
  return 0;
}

int Run(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: assetgen pic|sheet|kana|level ...\n");
    return 2;
  }
  const std::string_view cmd = argv[1];
  Args a(argc - 2, argv + 2);
  if (cmd == "level") {
    if (SDL_Init(0) != 0) return 1;
    const int rc = Level(a);
    SDL_Quit();
    return rc;
  }
  if (cmd == "kana") {
    std::string script, text;
    int no = 0;
    if (!a.Next(script) || !a.Next(no) || !KanaText(script, no, text)) return 2;
    std::printf("%s\n", text.c_str());
    return 0;
  }
  if (TTF_Init() != 0) {
    std::fprintf(stderr, "assetgen: SDL_ttf init failed: %s\n", SDL_GetError());
    return 1;
  }
  const int rc = cmd == "pic" ? Pic(a) : cmd == "sheet" ? Sheet(a) : Usage(a, "unknown command");
  TTF_Quit();
  return rc;
}

}  // namespace
}  // namespace assetgen

int main(int argc, char** argv) { return assetgen::Run(argc, argv); }
