// Checks the generated resources the game loads by path: every one is there, decodes, and has
// the size the screens are laid out for.
#include <SDL.h>
#include "tests/support/PngFiles.hpp"
#include <SDL_mixer.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "game/play/Kana.hpp"
#include "tools/assetgen/VoiceMeasure.hpp"

namespace {

namespace fs = std::filesystem;

const fs::path kRoot = MOJI_ASSET_DIR;

struct SurfaceDeleter {
  void operator()(SDL_Surface* s) const { SDL_FreeSurface(s); }
};
using Surface = std::unique_ptr<SDL_Surface, SurfaceDeleter>;

struct ChunkDeleter {
  void operator()(Mix_Chunk* c) const { Mix_FreeChunk(c); }
};
using Chunk = std::unique_ptr<Mix_Chunk, ChunkDeleter>;

std::vector<std::string> Numbered(const std::string& prefix, int count) {
  std::vector<std::string> out;
  for (int i = 0; i < count; ++i) out.push_back(prefix + std::to_string(i));
  return out;
}

// The densest stored form of a picture, as the game loads it, with its pixels per design pixel.
fs::path PictureFile(const std::string& path, int& density) {
  for (density = 3; density > 1; --density) {
    const fs::path f = kRoot / (path + "@" + std::to_string(density) + "x.png");
    if (fs::exists(f)) return f;
  }
  return kRoot / (path + ".png");
}

Surface LoadRgba(const std::string& path, int* densityOut = nullptr) {
  int density = 1;
  Surface raw{eng::testsupport::LoadPng(PictureFile(path, density).c_str())};
  if (densityOut) *densityOut = density;
  if (!raw) return nullptr;
  return Surface{SDL_ConvertSurfaceFormat(raw.get(), SDL_PIXELFORMAT_RGBA32, 0)};
}

const std::uint8_t* Pixel(const SDL_Surface* s, int x, int y) {
  return static_cast<const std::uint8_t*>(s->pixels) + y * s->pitch + x * 4;
}

double OpaqueShare(const SDL_Surface* s) {
  long opaque = 0;
  for (int y = 0; y < s->h; ++y) {
    for (int x = 0; x < s->w; ++x) opaque += Pixel(s, x, y)[3] > 128;
  }
  return static_cast<double>(opaque) / (s->w * s->h);
}

// ---------------------------------------------------------------------------------------------
// Pictures

struct PictureFamily {
  const char* name;
  std::vector<std::string> paths;
  int minW, maxW, minH, maxH;
};

std::ostream& operator<<(std::ostream& os, const PictureFamily& f) { return os << f.name; }

std::vector<PictureFamily> Families() {
  const int kana = static_cast<int>(game::kKanaCount);
  return {
      {"QuestionCards", [&] {
         auto v = Numbered("TextH/", kana);
         auto k = Numbered("TextK/", kana);
         v.insert(v.end(), k.begin(), k.end());
         return v;
       }(), 280, 320, 280, 320},
      {"AnswerButtons", [&] {
         auto v = Numbered("BtnH/", kana);
         auto k = Numbered("BtnK/", kana);
         v.insert(v.end(), k.begin(), k.end());
         return v;
       }(), 110, 150, 110, 150},
      {"StageTitles", Numbered("Title/", 5), 260, 340, 56, 90},
      {"TimeDigits", Numbered("Num/", 10), 32, 50, 48, 64},
      {"QuestionCount", Numbered("Que/", 11), 60, 80, 60, 80},
      {"QuestionLabels", {"Que5", "Que10"}, 120, 160, 50, 70},
      {"BigMarks", {"Mark/Correct", "Mark/Wrong"}, 230, 290, 230, 290},
      {"Hatena", {"Mark/Hatena"}, 60, 80, 60, 80},
      {"NewRecord", {"Mark/NewRec"}, 200, 240, 70, 90},
      {"Logo", {"Ui/Logo"}, 480, 560, 140, 180},
      {"ModeButtons", Numbered("Ui/BtnMode", 4), 240, 280, 100, 120},
      {"StartButton", {"Ui/BtnStart"}, 280, 320, 100, 120},
      {"SmallButtons", {"Ui/BtnPrivacy", "Ui/BtnContact"}, 200, 240, 70, 90},
      {"SoundButton", {"Ui/BtnSound", "Ui/SoundOff"}, 100, 120, 100, 120},
      {"HowtoButton", {"Ui/BtnHowto"}, 200, 240, 90, 110},
      {"BackButton", {"Ui/BtnBack"}, 120, 160, 80, 100},
      {"ResultButtons", {"Ui/BtnTop", "Ui/BtnShare"}, 180, 260, 90, 110},
      {"LoadingText", {"Ui/Loading"}, 320, 400, 50, 70},
      {"Labels", {"Ui/LabelTime", "Ui/LabelBest", "Ui/LabelSec"}, 130, 170, 48, 64},
      {"ShareStamp", {"Ui/ShareStamp"}, 180, 220, 50, 70},
      {"Backgrounds", {"Bg/Loading", "Bg/Title", "Bg/Howto", "Bg/Game", "Bg/Result"}, 640, 640, 1280, 1280},
      {"DecoCloud", {"Deco/Cloud"}, 130, 170, 70, 120},
      {"DecoBubble", {"Deco/Bubble"}, 60, 80, 60, 80},
      {"DecoFlower", {"Deco/Flower"}, 80, 100, 80, 100},
      {"HowtoSteps", {"Howto/1", "Howto/2", "Howto/3"}, 500, 540, 240, 280},
      {"NoticePanel", {"Panel/Notice"}, 540, 580, 400, 440},
      {"PanelButton", {"Panel/Button"}, 220, 260, 70, 90},
      {"WebTitle", {"Panel/WebTitle"}, 640, 640, 80, 100},
      {"PanelClose", {"Panel/Close"}, 70, 90, 70, 90},
      {"AppIcon", {"Icon/App"}, 512, 512, 512, 512},
  };
}

class Pictures : public ::testing::TestWithParam<PictureFamily> {};

TEST_P(Pictures, ExistLoadAndHaveTheirSize) {
  const PictureFamily& f = GetParam();
  for (const std::string& path : f.paths) {
    SCOPED_TRACE(path);
    int d = 1;
    Surface s = LoadRgba(path, &d);
    ASSERT_TRUE(s) << SDL_GetError();
    // Sizes in design pixels; a denser picture has whole multiples of them.
    EXPECT_EQ(s->w % d, 0);
    EXPECT_EQ(s->h % d, 0);
    EXPECT_GE(s->w / d, f.minW);
    EXPECT_LE(s->w / d, f.maxW);
    EXPECT_GE(s->h / d, f.minH);
    EXPECT_LE(s->h / d, f.maxH);
    // Something is drawn: no picture is a blank or a sliver.
    EXPECT_GT(OpaqueShare(s.get()), 0.02);
  }
}

INSTANTIATE_TEST_SUITE_P(All, Pictures, ::testing::ValuesIn(Families()),
                         [](const auto& info) { return std::string(info.param.name); });

// The kana must sit in the middle of its card or button whatever its own shape: the box of its
// dark ink is centred on the face.
struct KanaFace {
  const char* prefix;
  int cx, cy;
};

std::ostream& operator<<(std::ostream& os, const KanaFace& f) { return os << f.prefix; }

class KanaCentring : public ::testing::TestWithParam<KanaFace> {};

TEST_P(KanaCentring, InkIsCentredOnTheFace) {
  const KanaFace& face = GetParam();
  for (int k = 0; k < static_cast<int>(game::kKanaCount); ++k) {
    const std::string path = face.prefix + std::to_string(k);
    SCOPED_TRACE(path);
    int d = 1;
    Surface s = LoadRgba(path, &d);
    ASSERT_TRUE(s);
    int x0 = s->w, x1 = -1, y0 = s->h, y1 = -1;
    for (int y = 0; y < s->h; ++y) {
      for (int x = 0; x < s->w; ++x) {
        const std::uint8_t* p = Pixel(s.get(), x, y);
        if (p[3] > 200 && p[0] < 100 && p[1] < 100 && p[2] < 120) {
          x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
        }
      }
    }
    ASSERT_GE(x1, x0) << "no ink";
    EXPECT_NEAR((x0 + x1) / 2.0 / d, face.cx, 4.0);
    EXPECT_NEAR((y0 + y1) / 2.0 / d, face.cy, 4.0);
    // Big enough to read: the ink spans at least half of the face's width or height.
    EXPECT_GT(std::max(x1 - x0, y1 - y0), s->w / 2 - 10 * d);
  }
}

INSTANTIATE_TEST_SUITE_P(All, KanaCentring,
                         ::testing::Values(KanaFace{"TextH/", 150, 146}, KanaFace{"TextK/", 150, 146},
                                           KanaFace{"BtnH/", 65, 63}, KanaFace{"BtnK/", 65, 63}),
                         [](const auto& info) {
                           std::string n = info.param.prefix;
                           return n.substr(0, n.size() - 1);
                         });

// The "?" marks rock a quarter turn. Their outline is round, so the mark looks the same at both
// ends of the swing and reads as a ball rolling rather than a letter lying on its side.
TEST(Hatena, OutlineIsTheSameAQuarterTurnOn) {
  Surface s = LoadRgba("Mark/Hatena");
  ASSERT_TRUE(s);
  ASSERT_EQ(s->w, s->h);
  const int n = s->w;
  long both = 0, either = 0;
  for (int y = 0; y < n; ++y) {
    for (int x = 0; x < n; ++x) {
      const bool here = Pixel(s.get(), x, y)[3] > 128;
      const bool turned = Pixel(s.get(), n - 1 - y, x)[3] > 128;  // the picture turned by 90 degrees
      both += here && turned;
      either += here || turned;
    }
  }
  ASSERT_GT(either, 0);
  EXPECT_GT(static_cast<double>(both) / either, 0.95);
}

// Covers are found by listing their stage folder, so each folder needs enough of them, and each
// must be big and solid enough that twenty hide the card.
TEST(Covers, EachStageHasEnoughSolidCovers) {
  for (int stage = 0; stage < 5; ++stage) {
    const std::string folder = "Stage" + std::to_string(stage);
    SCOPED_TRACE(folder);
    ASSERT_TRUE(fs::is_directory(kRoot / folder));
    int count = 0;
    for (const auto& entry : fs::directory_iterator(kRoot / folder)) {
      if (entry.path().extension() != ".png") continue;
      ++count;
      std::string stem = entry.path().stem().string();
      stem = stem.substr(0, stem.find('@'));
      const std::string path = folder + "/" + stem;
      SCOPED_TRACE(path);
      int d = 1;
      Surface s = LoadRgba(path, &d);
      ASSERT_TRUE(s);
      EXPECT_GE(std::min(s->w, s->h) / d, 110);
      EXPECT_LE(std::max(s->w, s->h) / d, 140);
      EXPECT_GT(OpaqueShare(s.get()), 0.45);
    }
    EXPECT_GE(count, 4);
  }
}

// ---------------------------------------------------------------------------------------------
// Clips

// Channels and rate from the Vorbis identification header on the first Ogg page.
bool VorbisFormat(const fs::path& file, int& channels, long& rate) {
  std::ifstream in(file, std::ios::binary);
  std::string head(256, '\0');
  in.read(head.data(), static_cast<std::streamsize>(head.size()));
  const std::size_t at = head.find("\x01vorbis");
  if (head.rfind("OggS", 0) != 0 || at == std::string::npos || at + 16 > head.size()) return false;
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(head[at + i]); };
  channels = byte(11);
  rate = byte(12) | (byte(13) << 8) | (byte(14) << 16) | (static_cast<long>(byte(15)) << 24);
  return true;
}

struct ClipCase {
  std::string path;
  double minSeconds, maxSeconds;
};

class Clips : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    SDL_setenv("SDL_AUDIODRIVER", "dummy", 1);
    ASSERT_EQ(SDL_Init(SDL_INIT_AUDIO), 0) << SDL_GetError();
    ASSERT_EQ(Mix_OpenAudio(44100, AUDIO_S16SYS, 2, 1024), 0) << Mix_GetError();
    int channels = 0;
    Uint16 format = 0;
    Mix_QuerySpec(&rate_, &format, &channels);
    ASSERT_EQ(format, AUDIO_S16SYS);
    ASSERT_EQ(channels, 2);
  }
  static void TearDownTestSuite() {
    Mix_CloseAudio();
    SDL_Quit();
  }

  static double Seconds(const Mix_Chunk& c) { return c.alen / (rate_ * 4.0); }

  // Loudness of the part that is not silence, in dBFS.
  static double SpokenRmsDb(const Mix_Chunk& c) {
    const auto* s = reinterpret_cast<const std::int16_t*>(c.abuf);
    const std::size_t n = c.alen / 2;
    double sum = 0.0;
    std::size_t counted = 0;
    for (std::size_t i = 0; i < n; ++i) {
      const double v = s[i] / 32768.0;
      if (std::abs(v) < 0.003) continue;
      sum += v * v;
      ++counted;
    }
    return counted == 0 ? -120.0 : 10.0 * std::log10(sum / counted);
  }

  static inline int rate_ = 0;
};

TEST_F(Clips, EveryClipDecodesAt44kStereoWithItsLength) {
  std::vector<ClipCase> cases;
  for (int k = 0; k < static_cast<int>(game::kKanaCount); ++k) {
    cases.push_back({"Voice/" + std::to_string(k), 0.2, 1.5});
  }
  cases.push_back({"Sound/Bgm", 30.0, 120.0});
  cases.push_back({"Sound/Correct", 0.2, 3.0});
  cases.push_back({"Sound/Wrong", 0.2, 3.0});
  cases.push_back({"Sound/Fanfare", 1.0, 6.0});
  cases.push_back({"Sound/Tap", 0.02, 0.5});
  cases.push_back({"Sound/Howto", 3.0, 15.0});
  for (const ClipCase& c : cases) {
    SCOPED_TRACE(c.path);
    const fs::path file = kRoot / (c.path + ".ogg");
    ASSERT_TRUE(fs::exists(file));
    int channels = 0;
    long rate = 0;
    ASSERT_TRUE(VorbisFormat(file, channels, rate));
    EXPECT_EQ(channels, 2);
    EXPECT_EQ(rate, 44100);
    Chunk chunk{Mix_LoadWAV(file.c_str())};
    ASSERT_TRUE(chunk) << Mix_GetError();
    EXPECT_GE(Seconds(*chunk), c.minSeconds);
    EXPECT_LE(Seconds(*chunk), c.maxSeconds);
  }
}

// Every kana is heard about as loud as the others; ん used to come out far quieter.
TEST_F(Clips, VoicesAreEvenlyLoud) {
  std::vector<double> levels;
  for (int k = 0; k < static_cast<int>(game::kKanaCount); ++k) {
    Chunk chunk{Mix_LoadWAV((kRoot / ("Voice/" + std::to_string(k) + ".ogg")).c_str())};
    ASSERT_TRUE(chunk) << k;
    levels.push_back(SpokenRmsDb(*chunk));
  }
  std::vector<double> sorted = levels;
  std::sort(sorted.begin(), sorted.end());
  const double median = sorted[sorted.size() / 2];
  EXPECT_GT(median, -24.0);
  EXPECT_LT(median, -10.0);
  for (std::size_t k = 0; k < levels.size(); ++k) {
    EXPECT_NEAR(levels[k], median, 3.0) << "voice " << k << " (" << game::kHiragana[k] << ")";
  }
}

// Each kana is said as to a small child: drawn out but short, in a high voice, as loud as the
// others and never clipped.
TEST_F(Clips, KanaVoicesAreLongEnoughHighEvenAndUnclipped) {
  std::vector<voice_measure::Measures> all;
  for (int k = 0; k < static_cast<int>(game::kKanaCount); ++k) {
    SCOPED_TRACE("voice " + std::to_string(k) + " (" + std::string(game::kHiragana[k]) + ")");
    Chunk chunk{Mix_LoadWAV((kRoot / ("Voice/" + std::to_string(k) + ".ogg")).c_str())};
    ASSERT_TRUE(chunk) << Mix_GetError();
    const auto m = voice_measure::Measure(reinterpret_cast<const std::int16_t*>(chunk->abuf), chunk->alen / 2, 2,
                                          rate_);
    EXPECT_GE(m.seconds, 0.35);
    EXPECT_LE(m.seconds, 0.8);
    EXPECT_GE(m.medianF0, 200.0);
    EXPECT_EQ(m.clipped, 0);
    EXPECT_LT(m.peak, 0.95);
    all.push_back(m);
  }
  const auto [lo, hi] = std::minmax_element(all.begin(), all.end(), [](const auto& a, const auto& b) {
    return a.spokenRmsDb < b.spokenRmsDb;
  });
  EXPECT_LE(hi->spokenRmsDb - lo->spokenRmsDb, 1.0)
      << "loudest voice " << (hi - all.begin()) << ", quietest " << (lo - all.begin());
}

// The synthesiser's own account of what it said (written when the voices were made): the kana's
// consonant, then its vowel held. は is "h a", not the particle "w a"; を is "o"; ん a nasal.
TEST(VoiceReadings, EachVoiceSaysItsKana) {
  for (int k = 0; k < static_cast<int>(game::kKanaCount); ++k) {
    const std::string romaji(game::kRomaji[k]);
    SCOPED_TRACE("voice " + std::to_string(k) + " (" + std::string(game::kHiragana[k]) + ", " + romaji + ")");
    std::ifstream in(fs::path(MOJI_VOICE_READINGS) / (std::to_string(k) + ".txt"));
    ASSERT_TRUE(in) << "no reading recorded";
    int no = -1;
    std::string engine;
    in >> no >> engine;
    EXPECT_EQ(no, k);
    ASSERT_EQ(engine, "open_jtalk") << "made by the espeak-ng fallback: the voice package is missing "
                                       "(run scripts/install-deps)";
    std::vector<std::string> phonemes;
    for (std::string p; in >> p;) phonemes.push_back(p);
    std::string consonant = romaji.substr(0, romaji.size() - 1), vowel = romaji.substr(romaji.size() - 1);
    if (romaji == "wo") consonant = "", vowel = "o";
    if (romaji == "n") consonant = "", vowel = "N";
    std::ostringstream said;
    for (const auto& p : phonemes) said << p << ' ';
    SCOPED_TRACE("said: " + said.str());
    std::size_t i = 0;
    if (!consonant.empty()) {
      ASSERT_FALSE(phonemes.empty());
      EXPECT_EQ(phonemes[0], consonant);
      i = 1;
    }
    ASSERT_GT(phonemes.size(), i);
    for (; i < phonemes.size(); ++i) EXPECT_EQ(phonemes[i], vowel);
  }
}

// ---------------------------------------------------------------------------------------------

TEST(AssetFolder, StaysUnderSixMegabytesWithoutTheFont) {
  std::uintmax_t total = 0;
  for (const auto& entry : fs::recursive_directory_iterator(kRoot)) {
    if (!entry.is_regular_file()) continue;
    total += entry.file_size();
    EXPECT_NE(entry.path().extension(), ".ttf") << entry.path();
  }
  EXPECT_LT(total, 6u * 1024 * 1024);
}

}  // namespace
