// The assets served by a platform that keeps them out of the file system (an app package): the
// game reaches its title screen with every picture, clip, font and setting read through the
// platform's file access.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "engine/io/FileAccess.hpp"
#include "engine/platform/desktop/DesktopFontLookup.hpp"
#include "engine/io/Settings.hpp"
#include "game/play/DataMng.hpp"
#include "screens_harness.hpp"
#include "tests/support/PictureCheck.hpp"

namespace screens_test {
namespace {

namespace fs = std::filesystem;

// A package in memory: its files have no path on the device, so only what reads through the file
// access finds them. Notes every file it was asked to open.
class MemoryPackage : public eng::FileAccess {
 public:
  void Add(const std::string& path, std::vector<unsigned char> bytes) { files_[path] = std::move(bytes); }

  std::unique_ptr<eng::AssetFile> Open(const std::string& path) const override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      opened_.insert(path);
    }
    auto it = files_.find(path);
    return it == files_.end() ? nullptr : std::make_unique<File>(it->second);
  }
  bool Exists(const std::string& path) const override { return files_.count(path) > 0; }
  std::optional<std::vector<std::string>> List(const std::string& folder) const override {
    const std::string prefix = folder.empty() ? "" : folder + "/";
    std::set<std::string> names;
    for (const auto& [path, bytes] : files_) {
      if (path.compare(0, prefix.size(), prefix) != 0) continue;
      const std::string rest = path.substr(prefix.size());
      names.insert(rest.substr(0, rest.find('/')));
    }
    if (names.empty()) return std::nullopt;
    return std::vector<std::string>(names.begin(), names.end());
  }
  std::string Where(const std::string& path) const override { return "package:" + path; }

  bool WasOpened(const std::string& path) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return opened_.count(path) > 0;
  }
  std::size_t OpenedEnding(const std::string& suffix) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<std::size_t>(std::count_if(opened_.begin(), opened_.end(), [&](const std::string& p) {
      return p.size() >= suffix.size() && p.compare(p.size() - suffix.size(), suffix.size(), suffix) == 0;
    }));
  }

 private:
  class File : public eng::AssetFile {
   public:
    explicit File(const std::vector<unsigned char>& bytes) : bytes_(bytes) {}
    std::size_t Read(void* out, std::size_t size) override {
      const std::size_t n = std::min(size, bytes_.size() - at_);
      std::copy_n(bytes_.data() + at_, n, static_cast<unsigned char*>(out));
      at_ += n;
      return n;
    }
    bool Seek(std::int64_t offset, From from) override {
      const std::int64_t base = from == From::Start ? 0 : from == From::Here ? static_cast<std::int64_t>(at_) : Size();
      if (base + offset < 0 || base + offset > Size()) return false;
      at_ = static_cast<std::size_t>(base + offset);
      return true;
    }
    std::int64_t Tell() override { return static_cast<std::int64_t>(at_); }
    std::int64_t Size() override { return static_cast<std::int64_t>(bytes_.size()); }

   private:
    const std::vector<unsigned char>& bytes_;
    std::size_t at_ = 0;
  };

  std::map<std::string, std::vector<unsigned char>> files_;
  mutable std::mutex mutex_;
  mutable std::set<std::string> opened_;
};

std::vector<unsigned char> FileBytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<unsigned char> Text(const std::string& s) { return {s.begin(), s.end()}; }

struct TitleRun {
  std::vector<Uint32> loading, title;  // the loading screen (its version text) and the title
  float musicLength = -1;
  std::map<std::string, std::string, std::less<>> settings;
};

TitleRun ToTitleAndShoot(Launch& run, const TempDir& dir) {
  TitleRun out;
  const auto shoot = [&](const std::string& name) {
    const std::string shot = dir.Path() + "/" + name + ".png";
    EXPECT_TRUE(run.app->SaveScreenshot(shot));
    eng::testsupport::ExpectDrawnPicture(shot, 540, 960);
    return eng::testsupport::ReadPixels(shot);
  };
  EXPECT_TRUE(run.WaitForStart());
  out.loading = shoot("loading");
  run.ToTitle();
  out.title = shoot("title");
  const eng::AudioSource* music = run.Session().data.mainBgm;
  if (music && music->clip) out.musicLength = music->clip->length;
  out.settings = run.App().GetSettings().All();
  EXPECT_FALSE(run.Log().Contains("Missing")) << "something was not found";
  return out;
}

// The same loading and title screens, pixel for pixel, from the folder and from the package: the
// pictures, the music, the faces and the settings all came through the package.
TEST(Package, TheTitleScreenComesFromAPackageAsFromTheAssetsFolder) {
  const std::vector<std::string> fonts = eng::FindFontFiles({"MotoyaLMaru", "Quicksand Medium"});
  ASSERT_EQ(fonts.size(), 2u);
  ASSERT_FALSE(fonts[0].empty());
  ASSERT_FALSE(fonts[1].empty());

  TitleRun fromFolder;
  {
    TempDir dir;
    Launch run(dir, 540, 960, {{"font.path", fonts[0]}, {"font.latin_path", fonts[1]}}, {}, /*render=*/true,
               /*audio=*/true);
    fromFolder = ToTitleAndShoot(run, dir);
  }

  auto package = std::make_shared<MemoryPackage>();
  const fs::path assets = MOJI_TEST_ASSETS;
  for (const auto& entry : fs::recursive_directory_iterator(assets)) {
    if (entry.is_regular_file()) package->Add(fs::relative(entry.path(), assets).generic_string(), FileBytes(entry.path()));
  }
  // The faces travel in the package too, named by its own paths in its own settings.
  package->Add("Fonts/kana.ttf", FileBytes(fonts[0]));
  package->Add("Fonts/latin.ttf", FileBytes(fonts[1]));
  std::vector<unsigned char> settings = FileBytes(assets / "settings.ini");
  const std::vector<unsigned char> faces = Text("\nfont.path=Fonts/kana.ttf\nfont.latin_path=Fonts/latin.ttf\n");
  settings.insert(settings.end(), faces.begin(), faces.end());
  package->Add("settings.ini", settings);

  TitleRun fromPackage;
  {
    TempDir dir;
    Launch run(dir, 540, 960, {}, {}, /*render=*/true, /*audio=*/true, {}, package);
    fromPackage = ToTitleAndShoot(run, dir);
  }

  EXPECT_TRUE(fromPackage.loading == fromFolder.loading) << "the loading screen differs";
  EXPECT_TRUE(fromPackage.title == fromFolder.title) << "the title screen differs";
  EXPECT_GT(fromPackage.musicLength, 1.0f);
  EXPECT_EQ(fromPackage.musicLength, fromFolder.musicLength);
  EXPECT_EQ(fromPackage.settings.at("font.path"), "Fonts/kana.ttf");
  for (const char* key : {"house.timeout", "ads.init_frames"}) {
    ASSERT_TRUE(fromFolder.settings.count(key)) << key;
    EXPECT_EQ(fromPackage.settings.at(key), fromFolder.settings.at(key)) << key;
  }
  for (const char* path : {"settings.ini", "Fonts/kana.ttf", "Fonts/latin.ttf"}) {
    EXPECT_TRUE(package->WasOpened(path)) << path;
  }
  EXPECT_GT(package->OpenedEnding(".png"), 10u);
  EXPECT_GT(package->OpenedEnding(".ogg"), 0u);
}

}  // namespace
}  // namespace screens_test
