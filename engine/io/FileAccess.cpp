#include "engine/io/FileAccess.hpp"

#include <cstdio>
#include <filesystem>
#include <system_error>

namespace eng {

namespace fs = std::filesystem;

std::optional<std::vector<unsigned char>> FileAccess::ReadWhole(const std::string& path) const {
  std::unique_ptr<AssetFile> file = Open(path);
  if (!file) return std::nullopt;
  std::vector<unsigned char> bytes;
  // One read where the size is known (the voices are read at launch, many side by side).
  if (const std::int64_t size = file->Size(); size > 0) {
    bytes.resize(static_cast<std::size_t>(size));
    bytes.resize(file->Read(bytes.data(), bytes.size()));
    if (bytes.size() < static_cast<std::size_t>(size)) return std::nullopt;
  }
  unsigned char more[16384];
  for (std::size_t n; (n = file->Read(more, sizeof more)) > 0;) bytes.insert(bytes.end(), more, more + n);
  return bytes;
}

namespace {

// Through stdio, whose buffer serves the small reads of libpng and libvorbisfile.
class StdioFile : public AssetFile {
 public:
  explicit StdioFile(std::FILE* f) : f_(f) {}
  ~StdioFile() override { std::fclose(f_); }
  StdioFile(const StdioFile&) = delete;
  StdioFile& operator=(const StdioFile&) = delete;
  std::size_t Read(void* out, std::size_t size) override { return std::fread(out, 1, size, f_); }
  bool Seek(std::int64_t offset, From from) override {
    const int whence = from == From::Start ? SEEK_SET : from == From::Here ? SEEK_CUR : SEEK_END;
    const long at = std::ftell(f_);
    if (std::fseek(f_, static_cast<long>(offset), whence) != 0) return false;
    if (std::ftell(f_) > Size()) {  // stdio seeks past the end; a file has no bytes there
      std::fseek(f_, at, SEEK_SET);
      return false;
    }
    return true;
  }
  std::int64_t Tell() override { return std::ftell(f_); }
  std::int64_t Size() override {
    if (size_ < 0) {
      const long at = std::ftell(f_);
      if (std::fseek(f_, 0, SEEK_END) == 0) size_ = std::ftell(f_);
      std::fseek(f_, at, SEEK_SET);
    }
    return size_;
  }

 private:
  std::FILE* f_;
  std::int64_t size_ = -1;
};

}  // namespace

std::string FolderFiles::Where(const std::string& path) const {
  if (root_.empty() || (!path.empty() && path.front() == '/')) return path;
  return path.empty() ? root_ : root_ + "/" + path;
}

std::unique_ptr<AssetFile> FolderFiles::Open(const std::string& path) const {
  const std::string file = Where(path);
  std::error_code ec;
  if (!fs::is_regular_file(file, ec)) return nullptr;
  std::FILE* f = std::fopen(file.c_str(), "rb");
  if (!f) return nullptr;
  return std::make_unique<StdioFile>(f);
}

bool FolderFiles::Exists(const std::string& path) const {
  std::error_code ec;
  return fs::is_regular_file(Where(path), ec);
}

std::optional<std::vector<std::string>> FolderFiles::List(const std::string& folder) const {
  std::error_code ec;
  fs::directory_iterator it(Where(folder), ec);
  if (ec) return std::nullopt;
  std::vector<std::string> names;
  for (const fs::directory_entry& entry : it) names.push_back(entry.path().filename().string());
  return names;
}

}  // namespace eng
