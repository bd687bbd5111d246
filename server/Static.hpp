#pragma once
// The game's web build as static files: types, the best encoding the client accepts (the build's
// .br or .gz copy beside a file, else gzip made once and kept), validators and caching headers
// (hashed names kept for good), and nothing outside the root.
#include <filesystem>
#include <map>
#include <mutex>
#include <string>

#include "server/Http.hpp"

namespace house {

class StaticFiles {
 public:
  StaticFiles(const std::string& root, int maxAgeSeconds);
  // Answers GET and HEAD under the root; false when the path is not a file there.
  bool Serve(const HttpRequest& req, HttpResponse& res);
  static std::string TypeOf(const std::string& extension);

 private:
  struct Entry {
    std::filesystem::file_time_type mtime;
    std::uintmax_t size = 0;
    std::string plain, gzip;
  };
  // The file's bytes, or their gzip, read (and compressed) once while it stays unchanged.
  std::string Read(const std::filesystem::path& file, std::filesystem::file_time_type mtime, std::uintmax_t size,
                   bool gzip);
  std::filesystem::path root_;
  int maxAge_;
  std::mutex mutex_;
  std::map<std::string, Entry> cache_;
};

std::string Gzip(const std::string& data);
std::string Gunzip(const std::string& data);

}  // namespace house
