#include "engine/io/Settings.hpp"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <optional>
#include <system_error>

#include "engine/core/Text.hpp"
#include "engine/io/FileAccess.hpp"

namespace eng {

namespace {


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

// strtof rather than from_chars: some standard libraries (the web build's) lack the float
// overload. The program keeps the "C" locale, so the decimal point is '.'; what strtof takes
// beyond from_chars (leading space, hexadecimal) is refused, so both read the same texts.
bool ParseWhole(std::string_view text, float& out) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty() || std::isspace(static_cast<unsigned char>(text.front())) ||
      text.find_first_of("xX") != std::string_view::npos) {
    return false;
  }
  const std::string copy(text);  // strtof wants a terminated string
  char* end = nullptr;
  errno = 0;
  const float v = std::strtof(copy.c_str(), &end);
  if (errno == ERANGE || end != copy.c_str() + copy.size()) return false;
  out = v;
  return true;
}

}  // namespace

bool Settings::Load(const std::string& path, Log& log) { return Load(FolderFiles(), path, log); }

bool Settings::Load(const FileAccess& files, const std::string& path, Log& log) {
  if (!log_) log_ = &log;
  const std::string where = files.Where(path);
  if (!files.Exists(path)) {
    log.Info("Settings: no file at " + where + "; using the defaults");
    return false;
  }
  const std::optional<std::vector<unsigned char>> bytes = files.ReadWhole(path);
  if (!bytes) {
    log.Error("Settings: cannot read " + where);
    return false;
  }
  const std::string_view all(reinterpret_cast<const char*>(bytes->data()), bytes->size());
  int number = 0;
  for (std::size_t at = 0; at < all.size();) {
    const std::size_t end = std::min(all.find('\n', at), all.size());
    std::string_view text = all.substr(at, end - at);
    at = end + 1;
    ++number;
    if (number == 1 && text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);  // a UTF-8 mark
    text = Trim(text);
    if (text.empty() || text.front() == '#') continue;
    const auto eq = text.find('=');
    const std::string_view key = eq == std::string_view::npos ? std::string_view() : Trim(text.substr(0, eq));
    if (key.empty()) {
      log.Error("Settings: " + where + " line " + std::to_string(number) + ": expected key=value, got '" +
                std::string(text) + "'; skipped");
      continue;
    }
    Set(key, Trim(text.substr(eq + 1)));
    shipped_.insert_or_assign(std::string(key), std::string(Trim(text.substr(eq + 1))));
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

const std::string* Settings::FindShipped(std::string_view key) const {
  auto it = shipped_.find(key);
  return it == shipped_.end() || it->second.empty() ? nullptr : &it->second;
}

// A value typed wrong on the command line must not silently take the component's built-in
// default (house.timeout=abc once meant a minute's wait): the shipped file's value is what the
// app was tested with.
template <class T, class ParseFn, class ShowFn>
T Settings::Typed(std::string_view key, T fallback, std::string_view wanted, ParseFn parse, ShowFn show) const {
  const std::string* v = Find(key);
  if (!v || v->empty()) return fallback;
  T out{};
  if (parse(*v, out)) return out;
  std::string used;
  const std::string* shipped = FindShipped(key);
  if (shipped && *shipped != *v && parse(*shipped, out)) {
    used = show(out) + ", the shipped value";
  } else {
    out = fallback;
    used = show(fallback);
  }
  if (log_) log_->Error("Settings: " + std::string(key) + "='" + *v + "' is not " + std::string(wanted) + "; using " + used);
  return out;
}

int Settings::GetInt(std::string_view key, int fallback) const {
  return Typed<int>(key, fallback, "a whole number", [](const std::string& t, int& o) { return ParseWhole(t, o); },
                    [](int x) { return std::to_string(x); });
}

float Settings::GetFloat(std::string_view key, float fallback) const {
  return Typed<float>(key, fallback, "a number", [](const std::string& t, float& o) { return ParseWhole(t, o); },
                      [](float x) { return std::to_string(x); });
}

bool Settings::GetBool(std::string_view key, bool fallback) const {
  return Typed<bool>(
      key, fallback, "true/false, 1/0 or yes/no",
      [](const std::string& t, bool& o) {
        const std::string word = Lower(t);
        o = word == "true" || word == "1" || word == "yes";
        return o || word == "false" || word == "0" || word == "no";
      },
      [](bool x) { return std::string(x ? "true" : "false"); });
}

}  // namespace eng
