#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace eng {

// One file opened for reading, used by one thread at a time.
class AssetFile {
 public:
  enum class From { Start, Here, End };
  virtual ~AssetFile() = default;
  // Up to `size` bytes into `out`; how many came (fewer only at the end or on a failure).
  virtual std::size_t Read(void* out, std::size_t size) = 0;
  // Moves the reading position; false, the position unchanged, when that is outside the file.
  virtual bool Seek(std::int64_t offset, From from) = 0;
  virtual std::int64_t Tell() = 0;
  // The file's size in bytes; negative when it is not known.
  virtual std::int64_t Size() = 0;
};

// Where the game's files are read from: its assets folder on the desktop, the app's package on a
// platform that packs them (an Android APK), memory in a test. A path under the assets is
// relative, with '/' ("TextH/12.png", "settings.ini"); an absolute path names a file of the
// device's own (a system font). Every member may be called from any thread.
class FileAccess {
 public:
  virtual ~FileAccess() = default;
  // Null when there is no such file.
  virtual std::unique_ptr<AssetFile> Open(const std::string& path) const = 0;
  // A file (not a folder) is there.
  virtual bool Exists(const std::string& path) const = 0;
  // The names of the files and folders directly in `folder` ("" is the top), in no set order;
  // nullopt when there is no such folder.
  virtual std::optional<std::vector<std::string>> List(const std::string& folder) const = 0;
  // The plain file that holds `path`, where it is one (a font is then mapped rather than read);
  // empty where it sits in a package or in memory.
  virtual std::string PlainPath(const std::string& path) const {
    (void)path;
    return {};
  }
  // Where `path` is looked for, for log lines.
  virtual std::string Where(const std::string& path) const { return path; }

  // The whole file; nullopt when it cannot be read.
  std::optional<std::vector<unsigned char>> ReadWhole(const std::string& path) const;
};

// A folder of the device's file system (the desktop's and the browser's assets; with an empty
// root, paths as they are).
class FolderFiles : public FileAccess {
 public:
  explicit FolderFiles(std::string root = {}) : root_(std::move(root)) {}
  std::unique_ptr<AssetFile> Open(const std::string& path) const override;
  bool Exists(const std::string& path) const override;
  std::optional<std::vector<std::string>> List(const std::string& folder) const override;
  std::string PlainPath(const std::string& path) const override { return Where(path); }
  std::string Where(const std::string& path) const override;

 private:
  std::string root_;
};

}  // namespace eng
