#include "engine/core/Log.hpp"

#include <cstdio>

namespace eng {

namespace {

// Length of the well-formed UTF-8 sequence at s[i] (shortest form, no surrogates, at most
// U+10FFFF), or 0.
std::size_t Utf8Length(std::string_view s, std::size_t i, char32_t& cp) {
  const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char c = b(i);
  std::size_t n = 0;
  if (c < 0x80) {
    cp = c;
    return 1;
  }
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2;
    cp = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3;
    cp = c & 0x0F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4;
    cp = c & 0x07;
  } else {
    return 0;
  }
  if (i + n > s.size()) return 0;
  for (std::size_t k = 1; k < n; ++k) {
    if ((b(i + k) & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b(i + k) & 0x3F);
  }
  if ((n == 3 && cp < 0x800) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF)) || (cp >= 0xD800 && cp <= 0xDFFF))
    return 0;
  return n;
}

void AppendHex(std::string& out, const char* prefix, unsigned value, int digits) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  out += prefix;
  for (int d = digits - 1; d >= 0; --d) out += kHex[(value >> (4 * d)) & 0xF];
}

// Drops "user:password@" from every "scheme://user:password@host" in the text.
std::string WithoutUserInfo(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t sep = text.find("://", i);
    if (sep == std::string_view::npos) break;
    const std::size_t authority = sep + 3;
    std::size_t end = authority;
    while (end < text.size() && std::string_view("/?#\\ \t\r\n\"'<>").find(text[end]) == std::string_view::npos) ++end;
    const std::size_t at = text.substr(authority, end - authority).rfind('@');
    out.append(text.substr(i, authority - i));
    i = at == std::string_view::npos ? authority : authority + at + 1;
  }
  out.append(text.substr(i));
  return out;
}

}  // namespace

std::string LogSafe(std::string_view raw) {
  const std::string text = WithoutUserInfo(raw);
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    char32_t cp = 0;
    const std::size_t n = Utf8Length(text, i, cp);
    if (n == 0) {
      AppendHex(out, "\\x", static_cast<unsigned char>(text[i]), 2);
      i += 1;
      continue;
    }
    if (cp == '\n') {
      out += "\\n";
    } else if (cp == '\t') {
      out += "\\t";
    } else if (cp == '\r') {
      out += "\\r";
    } else if (cp < 0x20 || cp == 0x7F) {
      AppendHex(out, "\\x", static_cast<unsigned>(cp), 2);
    } else if (cp >= 0x80 && cp <= 0x9F) {
      AppendHex(out, "\\u", static_cast<unsigned>(cp), 4);
    } else {
      out.append(text, i, n);
    }
    i += n;
  }
  return out;
}

void WriteLogLine(LogLevel level, std::string_view text) {
  std::string line;
  line.reserve(text.size() + 9);
  line += level == LogLevel::Info ? "[info] " : "[error] ";
  line += text;
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stderr);
}

void Log::Write(LogLevel level, std::string_view text) {
  // Every entry is exactly one line of printable text: line breaks and outside bytes are escaped.
  std::string safe = LogSafe(text);
  if (echo && sink) {
    sink(level, safe);
  } else if (echo) {
    WriteLogLine(level, safe);
  }
  entries_.push_back({level, std::move(safe)});
}

bool Log::Contains(std::string_view fragment) const { return Find(fragment) >= 0; }

int Log::Find(std::string_view fragment, int from) const {
  for (int i = from < 0 ? 0 : from; i < static_cast<int>(entries_.size()); ++i) {
    if (entries_[i].text.find(fragment) != std::string::npos) return i;
  }
  return -1;
}

}  // namespace eng
