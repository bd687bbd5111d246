#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "engine/platform/sdl/SdlResources.hpp"
#include "engine/core/Random.hpp"
#include "engine/core/Scene.hpp"
#include "engine/gfx/SpriteRenderer.hpp"
#include "game/common/CmnMng.hpp"
#include "game/play/Functions.hpp"
#include "screens_harness.hpp"

namespace {

using game::Functions;

// Ten digit pictures named "0".."9" and a row of renderers; a row reads as text, units last,
// "_" for a position without a picture.
struct DigitRow {
  eng::Context ctx;
  eng::Scene scene{ctx};
  std::array<eng::PictureRef, 10> digits{};
  std::vector<eng::SpriteRenderer*> row;

  explicit DigitRow(int positions) {
    ctx.log.echo = false;
    for (int d = 0; d < 10; ++d) {
      auto p = std::make_shared<eng::Picture>();
      p->name = std::to_string(d);
      p->width = p->height = 40;
      digits[d] = p;
    }
    for (int i = 0; i < positions; ++i) row.push_back(&scene.CreateObject("Dig" + std::to_string(i)).Add<eng::SpriteRenderer>());
  }
  std::string Read() const {
    std::string text;
    for (auto it = row.rbegin(); it != row.rend(); ++it) text += (*it)->sprite ? (*it)->sprite->name : "_";
    return text;
  }
};

struct DigitCase {
  int score;
  int digit;
  int positions;
  const char* shown;      // DispNumber
  const char* zeroFilled;  // DispNumberZero
};

void PrintTo(const DigitCase& c, std::ostream* os) { *os << c.score << " in " << c.digit << " of " << c.positions; }

class DispNumberTable : public ::testing::TestWithParam<DigitCase> {};

TEST_P(DispNumberTable, DrawsRightAligned) {
  const DigitCase& c = GetParam();
  DigitRow plain(c.positions), zero(c.positions);
  Functions::DispNumber(c.score, c.digit, plain.row, plain.digits);
  Functions::DispNumberZero(c.score, c.digit, zero.row, zero.digits);
  EXPECT_EQ(plain.Read(), c.shown);
  EXPECT_EQ(zero.Read(), c.zeroFilled);
}

INSTANTIATE_TEST_SUITE_P(Cases, DispNumberTable,
                         ::testing::Values(DigitCase{0, 4, 4, "___0", "0000"},       // a single 0 in the units
                                           DigitCase{1000, 4, 4, "1000", "1000"},    // inner zeros are drawn
                                           DigitCase{105, 4, 4, "_105", "0105"},     // top position empty
                                           DigitCase{12345, 4, 4, "2345", "2345"},   // only the lowest digits
                                           DigitCase{9999, 4, 4, "9999", "9999"},    // no record yet
                                           DigitCase{7, 1, 1, "7", "7"},             // one position
                                           DigitCase{1234, 6, 6, "__1234", "001234"},
                                           DigitCase{42, 2, 4, "__42", "__42"},      // only `digit` positions drawn
                                           DigitCase{2147483647, 10, 10, "2147483647", "2147483647"}),
                         [](const auto& info) {
                           return std::to_string(info.param.score) + "_in_" + std::to_string(info.param.digit);
                         });

TEST(DispNumber, DigitZeroLeavesTheRowUntouched) {
  DigitRow row(4);
  Functions::DispNumber(1234, 4, row.row, row.digits);
  Functions::DispNumber(56, 0, row.row, row.digits);
  Functions::DispNumberZero(56, 0, row.row, row.digits);
  EXPECT_EQ(row.Read(), "1234");
}

TEST(DispNumber, RedrawingAShorterNumberClearsTheOldDigits) {
  DigitRow row(4);
  Functions::DispNumber(9999, 4, row.row, row.digits);
  Functions::DispNumber(12, 4, row.row, row.digits);
  EXPECT_EQ(row.Read(), "__12");
}

TEST(MakeUuid, TenCharactersFromTheSharedGeneratorInDrawOrder) {
  eng::Random random(1234);
  std::string id;
  Functions::makeUUID(random, id);
  EXPECT_EQ(id, "rDWb6Ugrtt");  // from the real draw with seed 1234, recorded once
  EXPECT_EQ(Functions::kIdAlphabet.size(), 62u);
  EXPECT_EQ(Functions::kIdAlphabet, "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ");
}

TEST(MakeUuid, EveryCharacterEquallyLikelyInEveryPlace) {
  eng::Random random(99);
  constexpr int kIds = 31000;  // 500 expected per character and place
  std::array<std::map<char, int>, 10> counts;
  for (int n = 0; n < kIds; ++n) {
    std::string id;
    Functions::makeUUID(random, id);
    ASSERT_EQ(id.size(), 10u);
    for (int i = 0; i < 10; ++i) {
      ASSERT_NE(Functions::kIdAlphabet.find(id[i]), std::string_view::npos) << id;
      counts[i][id[i]] += 1;
    }
  }
  for (int i = 0; i < 10; ++i) {
    ASSERT_EQ(counts[i].size(), 62u) << "place " << i;
    double chi2 = 0;
    for (const auto& [ch, n] : counts[i]) chi2 += (n - 500.0) * (n - 500.0) / 500.0;
    // 61 degrees of freedom: the 99.99th percentile is about 113. The seed is fixed.
    EXPECT_LT(chi2, 113.0) << "place " << i;
  }
}

// In the running app the platform's decoder fills the picture: it takes the image's own size and
// a texture, and a file that is no image leaves the asked size without pixels.
TEST(ReadTexture, DecodesTheFileWithThePlatformsPictureDecoder) {
  TempDir dir;
  screens_test::Launch run(dir, 540, 960, {}, {}, /*render=*/true);
  const std::string icon = std::string(MOJI_TEST_ASSETS) + "/Icon/App.png";
  const Functions::ImageDecoder& decoder = run.Session().functions.imageDecoder;
  const eng::PictureRef p = Functions::ReadTexture(decoder, icon, 2, 2);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->name, icon);
  int w = 0, h = 0;
  ASSERT_TRUE(eng::ReadPngSize(eng::FolderFiles(), icon, w, h));
  EXPECT_EQ(p->width, w);
  EXPECT_EQ(p->height, h);
  EXPECT_TRUE(p->texture);

  std::ofstream(dir.Path("not-a.png")) << "hello";
  const eng::PictureRef bad = Functions::ReadTexture(decoder, dir.Path("not-a.png"), 8, 4);
  EXPECT_EQ(bad->width, 8);
  EXPECT_EQ(bad->height, 4);
  EXPECT_FALSE(bad->texture);
}

TEST(ReadTexture, GivesAPictureOfTheAskedSizeNamedByItsPath) {
  const eng::PictureRef p = Functions::ReadTexture({}, "/nonexistent/shot.png", 64, 32);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->name, "/nonexistent/shot.png");
  EXPECT_EQ(p->width, 64);
  EXPECT_EQ(p->height, 32);
}

}  // namespace
