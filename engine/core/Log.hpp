#pragma once
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace eng {

enum class LogLevel { Info, Error };

// A text made safe to log: control bytes, C1 controls and bytes that are not UTF-8 become
// escapes (\n, \t, \xNN, \u0085), so an outside answer cannot move a terminal's cursor or forge
// a line; and the user-information part of every address ("https://user:secret@host/") is dropped.
std::string LogSafe(std::string_view text);

// One line on standard error: "[info] text" or "[error] text".
void WriteLogLine(LogLevel level, std::string_view text);

// The diagnostic log: one entry a line, kept in memory so tests can read it back, and echoed
// through the platform's log sink (standard error until the platform sets one). Every entry passes
// through LogSafe.
class Log {
 public:
  struct Entry {
    LogLevel level;
    std::string text;
  };

  void Info(std::string_view text) { Write(LogLevel::Info, text); }
  void Error(std::string_view text) { Write(LogLevel::Error, text); }
  void Write(LogLevel level, std::string_view text);

  const std::vector<Entry>& Entries() const { return entries_; }
  bool Contains(std::string_view fragment) const;
  // Index of the first entry at or after `from` that contains `fragment`, or -1.
  int Find(std::string_view fragment, int from = 0) const;
  void Clear() { entries_.clear(); }

  bool echo = true;  // hand each entry to the sink as well
  // Where echoed entries go: the platform's log. Empty: standard error, "[info] ..." / "[error] ...".
  std::function<void(LogLevel, const std::string&)> sink;

 private:
  std::vector<Entry> entries_;
};

}  // namespace eng
