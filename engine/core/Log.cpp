#include "engine/core/Log.hpp"

#include <cstdio>

namespace eng {

void Log::Write(LogLevel level, std::string_view text) {
  // A multi-line message stays one entry; on the stream its line breaks are escaped so that
  // every entry is exactly one line.
  if (echo) {
    std::string line;
    line.reserve(text.size() + 8);
    line += level == LogLevel::Info ? "[info] " : "[error] ";
    for (char c : text) {
      if (c == '\n') {
        line += "\\n";
      } else if (c != '\r') {
        line += c;
      }
    }
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stderr);
  }
  entries_.push_back({level, std::string(text)});
}

bool Log::Contains(std::string_view fragment) const { return Find(fragment) >= 0; }

int Log::Find(std::string_view fragment, int from) const {
  for (int i = from < 0 ? 0 : from; i < static_cast<int>(entries_.size()); ++i) {
    if (entries_[i].text.find(fragment) != std::string::npos) return i;
  }
  return -1;
}

}  // namespace eng
