#pragma once
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

// A tiny file system of its own at `at`, so that a test can fill it or make it read-only.
// Mounting needs root; elsewhere Mounted() is false and WhyNot() says why, for GTEST_SKIP.
class SmallDisk {
 public:
  explicit SmallDisk(std::string at) : path_(std::move(at)) {
    std::filesystem::create_directories(path_);
    if (geteuid() != 0) {
      why_ = "mounting a small file system needs root";
      return;
    }
    if (mount("moji-test", path_.c_str(), "tmpfs", 0, kOptions) != 0) {
      why_ = std::string("cannot mount a tmpfs: ") + std::strerror(errno);
      return;
    }
    mounted_ = true;
  }
  ~SmallDisk() {
    if (mounted_) umount2(path_.c_str(), MNT_DETACH);
  }
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;

  bool Mounted() const { return mounted_; }
  const std::string& WhyNot() const { return why_; }
  std::string Path(const std::string& name) const { return path_ + "/" + name; }

  // Takes every free block, as a full phone does.
  void Fill() {
    std::ofstream out(Path("filler"), std::ios::binary);
    const std::string block(4096, '\0');
    while (out.write(block.data(), static_cast<std::streamsize>(block.size())) && out.flush()) {
    }
  }
  void Free() { std::filesystem::remove(Path("filler")); }
  bool SetReadOnly(bool readOnly) {
    const unsigned long flags = MS_REMOUNT | (readOnly ? MS_RDONLY : 0);
    return mount("moji-test", path_.c_str(), "tmpfs", flags, kOptions) == 0;
  }

 private:
  static constexpr const char* kOptions = "size=256k,mode=0777";
  std::string path_;
  std::string why_;
  bool mounted_ = false;
};
