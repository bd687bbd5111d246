#pragma once
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/core/Log.hpp"

namespace eng {

class FileAccess;

// Text settings by key: the `key=value` file shipped with the assets, then command-line
// overrides on top. A typed read whose text does not parse says so with the key and falls back to
// the shipped file's value for that key, and only when that does not parse either to the caller's
// default; an empty value counts as not given.
class Settings {
 public:
  explicit Settings(Log* log = nullptr) : log_(log) {}

  // Reads the file (through the platform's file access: the assets may sit in a package) over
  // what is already set, so load it before applying overrides. A missing file
  // is normal (an info line); malformed lines are logged with their number and skipped. Returns
  // whether the file was read.
  bool Load(const FileAccess& files, const std::string& path, Log& log);
  // A file of the device's own, by its path.
  bool Load(const std::string& path, Log& log);
  void Set(std::string_view key, std::string_view value);
  // Applied in order, so a later pair wins.
  void Apply(const std::vector<std::pair<std::string, std::string>>& overrides);

  bool Has(std::string_view key) const;
  std::string Get(std::string_view key, std::string_view fallback = {}) const;
  int GetInt(std::string_view key, int fallback) const;
  float GetFloat(std::string_view key, float fallback) const;
  // true/false, 1/0, yes/no in any letter case.
  bool GetBool(std::string_view key, bool fallback) const;

  const std::map<std::string, std::string, std::less<>>& All() const { return values_; }

 private:
  const std::string* Find(std::string_view key) const;
  const std::string* FindShipped(std::string_view key) const;
  template <class T, class ParseFn, class ShowFn>
  T Typed(std::string_view key, T fallback, std::string_view wanted, ParseFn parse, ShowFn show) const;

  std::map<std::string, std::string, std::less<>> values_;
  std::map<std::string, std::string, std::less<>> shipped_;  // as the settings file gave them
  Log* log_;
};

}  // namespace eng
