#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace eng {

class Settings;

struct ScreenSize {
  int width = 0;
  int height = 0;
  bool operator==(const ScreenSize&) const = default;
};

// One option as --help and the manual page describe it: "--seed N", "seed the shared ...".
struct OptionHelp {
  std::string_view flags;
  std::string_view text;
};

// The game's command line. Parse never fails loudly: on an unknown option or a bad value it
// leaves `error` set and the caller prints it and exits with status 2.
struct CommandLine {
  bool headless = false;
  bool realtime = false;
  bool help = false;     // --help or -h
  bool version = false;  // --version
  std::optional<std::uint32_t> seed;
  std::optional<std::string> dataDir;
  std::optional<std::string> cacheDir;
  std::optional<std::string> lang;  // "ja" or "en"
  std::optional<ScreenSize> screen;
  std::optional<int> frames;
  std::optional<std::string> screenshot;
  std::optional<std::string> screenshots;
  std::optional<std::string> dumpScene;
  std::optional<std::string> play;
  std::optional<std::string> autoplay;  // a mode, "all", or "" when given bare
  // Setting overrides in the order given: every --set, and --data-dir, --cache-dir and --lang as
  // data_dir, cache_dir and lang.
  std::vector<std::pair<std::string, std::string>> settings;
  std::string error;

  bool Ok() const { return error.empty(); }
  void ApplyTo(Settings& target) const;

  // argv[0] is the program and is skipped.
  static CommandLine Parse(int argc, const char* const* argv);
  static CommandLine Parse(const std::vector<std::string>& args);
  static std::string Usage(std::string_view program);
  static std::span<const OptionHelp> Options();
};

}  // namespace eng
