// The assets folder as the file access serves it: relative paths under its root, a device file
// by its absolute path, folders neither opened nor counted as files, reads bounded by the file.
#include "engine/io/FileAccess.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/TempDir.hpp"

namespace {

struct FolderFilesTest : ::testing::Test {
  TempDir dir;
  void Write(const std::string& path, const std::string& text) {
    std::filesystem::create_directories(std::filesystem::path(dir.Path(path)).parent_path());
    std::ofstream(dir.Path(path), std::ios::binary) << text;
  }
};

TEST_F(FolderFilesTest, ServesFilesUnderItsRootAndDeviceFilesByTheirAbsolutePath) {
  Write("assets/Bg/Title.png", "title");
  Write("assets/empty.ini", "");
  Write("font.ttf", "face");
  std::filesystem::create_directories(dir.Path("assets/Stage1"));
  const eng::FolderFiles files(dir.Path("assets"));
  struct Case {
    std::string path;
    bool exists;
    std::optional<std::string> bytes;
  };
  for (const Case& c : {Case{"Bg/Title.png", true, "title"}, Case{"empty.ini", true, ""},
                        Case{dir.Path("font.ttf"), true, "face"}, Case{"Stage1", false, std::nullopt},
                        Case{"Bg/None.png", false, std::nullopt}, Case{"font.ttf", false, std::nullopt}}) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(files.Exists(c.path), c.exists);
    EXPECT_EQ(files.Open(c.path) != nullptr, c.bytes.has_value());
    const auto read = files.ReadWhole(c.path);
    ASSERT_EQ(read.has_value(), c.bytes.has_value());
    if (read) {
      EXPECT_EQ(std::string(read->begin(), read->end()), *c.bytes);
    }
  }
  EXPECT_EQ(files.PlainPath("Bg/Title.png"), dir.Path("assets") + "/Bg/Title.png");
}

TEST_F(FolderFilesTest, ListsAFoldersFilesAndFoldersAndTellsAMissingFolder) {
  Write("assets/Stage3/a.png", "a");
  Write("assets/Stage3/b@2x.png", "b");
  Write("assets/Stage3/Sub/x.png", "x");
  const eng::FolderFiles files(dir.Path("assets"));
  auto names = files.List("Stage3");
  ASSERT_TRUE(names);
  std::sort(names->begin(), names->end());
  EXPECT_EQ(*names, (std::vector<std::string>{"Sub", "a.png", "b@2x.png"}));
  EXPECT_FALSE(files.List("NoFolder"));
}

TEST_F(FolderFilesTest, SeeksStayInsideTheFile) {
  Write("clip.ogg", "0123456789");
  const auto file = eng::FolderFiles(dir.Path()).Open("clip.ogg");
  ASSERT_TRUE(file);
  EXPECT_EQ(file->Size(), 10);
  using From = eng::AssetFile::From;
  EXPECT_TRUE(file->Seek(-3, From::End));
  char got[8] = {};
  EXPECT_EQ(file->Read(got, sizeof got), 3u);
  EXPECT_EQ(std::string(got, 3), "789");
  EXPECT_TRUE(file->Seek(4, From::Start));
  EXPECT_FALSE(file->Seek(7, From::Here));  // past the end
  EXPECT_FALSE(file->Seek(-1, From::Start));
  EXPECT_EQ(file->Tell(), 4);
  EXPECT_TRUE(file->Seek(0, From::End));
  EXPECT_EQ(file->Read(got, sizeof got), 0u);
}

}  // namespace
