#include "engine/io/Settings.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace eng {

namespace {

std::string_view Trim(std::string_view s) {
  constexpr std::string_view kSpace = " \t\r\n\f\v";
  const auto first = s.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return {};
  const auto last = s.find_last_not_of(kSpace);
  return s.substr(first, last - first + 1);
}

std::string Lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

template <class T>
bool ParseWhole(std::string_view text, T& out) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return false;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, out);
  return ec == std::errc() && ptr == end;
}

}  // namespace

bool Settings::Load(const std::string& path, Log& log) {
  if (!log_) log_ = &log;
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) {
    log.Info("Settings: no file at " + path + "; using the defaults");
    return false;
  }
  std::ifstream in(path, std::ios::binary);
  if (!std::filesystem::is_regular_file(path, ec) || !in) {
    log.Error("Settings: cannot read " + path);
    return false;
  }
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    std::string_view text = line;
    if (number == 1 && text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);  // a UTF-8 mark
    text = Trim(text);
    if (text.empty() || text.front() == '#') continue;
    const auto eq = text.find('=');
    const std::string_view key = eq == std::string_view::npos ? std::string_view() : Trim(text.substr(0, eq));
    if (key.empty()) {
      log.Error("Settings: " + path + " line " + std::to_string(number) + ": expected key=value, got '" +
                std::string(text) + "'; skipped");
      continue;
    }
    Set(key, Trim(text.substr(eq + 1)));
  }
  return true;
}

void Settings::Set(std::string_view key, std::string_view value) {
  auto it = values_.find(key);
  if (it == values_.end()) {
    values_.emplace(std::string(key), std::string(value));
  } else {
    it->second = value;
  }
}

void Settings::Apply(const std::vector<std::pair<std::string, std::string>>& overrides) {
  for (const auto& [key, value] : overrides) Set(key, value);
}

const std::string* Settings::Find(std::string_view key) const {
  auto it = values_.find(key);
  return it == values_.end() ? nullptr : &it->second;
}

bool Settings::Has(std::string_view key) const { return Find(key) != nullptr; }

std::string Settings::Get(std::string_view key, std::string_view fallback) const {
  const std::string* v = Find(key);
  return v ? *v : std::string(fallback);
}

void Settings::ReportBad(std::string_view key, const std::string& value, std::string_view wanted,
                         const std::string& fallback) const {
  if (!log_) return;
  log_->Error("Settings: " + std::string(key) + "='" + value + "' is not " + std::string(wanted) + "; using " +
              fallback);
}

int Settings::GetInt(std::string_view key, int fallback) const {
  const std::string* v = Find(key);
  if (!v || v->empty()) return fallback;
  int out = 0;
  if (ParseWhole(*v, out)) return out;
  ReportBad(key, *v, "a whole number", std::to_string(fallback));
  return fallback;
}

float Settings::GetFloat(std::string_view key, float fallback) const {
  const std::string* v = Find(key);
  if (!v || v->empty()) return fallback;
  float out = 0.0f;
  if (ParseWhole(*v, out)) return out;
  ReportBad(key, *v, "a number", std::to_string(fallback));
  return fallback;
}

bool Settings::GetBool(std::string_view key, bool fallback) const {
  const std::string* v = Find(key);
  if (!v || v->empty()) return fallback;
  const std::string word = Lower(*v);
  if (word == "true" || word == "1" || word == "yes") return true;
  if (word == "false" || word == "0" || word == "no") return false;
  ReportBad(key, *v, "true/false, 1/0 or yes/no", fallback ? "true" : "false");
  return fallback;
}

}  // namespace eng
