#include "protocol/Answers.hpp"

#include <algorithm>
#include <cstdint>
#include <nlohmann/json.hpp>

#include "protocol/Version.hpp"
#include "protocol/Wire.hpp"

namespace protocol {

namespace {

using nlohmann::json;

// Answers are a few levels deep. Text nested deeper is no answer: building a value per level of a
// hostile body nested 100000 deep costs the frame loop seconds on a slow device.
constexpr int kMaxJsonDepth = 64;

bool TooDeep(std::string_view text) {
  int depth = 0;
  bool inString = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (inString) {
      if (c == '\\') ++i;
      else if (c == '"') inString = false;
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      if (++depth > kMaxJsonDepth) return true;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return false;
}

std::optional<json> ParseJson(std::string_view text) {
  if (TooDeep(text)) return std::nullopt;
  json j = json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
  if (j.is_discarded()) return std::nullopt;
  return j;
}

const json* Member(const json& j, std::string_view key) {
  if (!j.is_object()) return nullptr;
  const auto it = j.find(key);
  return it == j.end() ? nullptr : &*it;
}

// "True" / "False" in any letter case.
std::optional<bool> BoolText(std::string_view text) {
  auto is = [text](std::string_view word) {
    return text.size() == word.size() && std::equal(text.begin(), text.end(), word.begin(), [](char a, char b) {
             return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b;
           });
  };
  if (is("true")) return true;
  if (is("false")) return false;
  return std::nullopt;
}

std::string_view TrimBlanks(std::string_view s) {
  const auto first = s.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

bool IsContinuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// The text form of a scalar: a string as it stands, a number or boolean as JSON writes it. Null,
// lists and maps have none.
std::optional<std::string> TextForm(const json* m) {
  if (!m) return std::nullopt;
  if (m->is_string()) return m->get<std::string>();
  if (m->is_boolean() || m->is_number()) return m->dump();
  return std::nullopt;
}

std::string Where(std::string_view answer, std::size_t index) {
  return std::string(answer) + " record " + std::to_string(index + 1) + ": ";
}

// Calls read(record, where) for each key-value map of an answer that is a JSON list; any other
// entry is noted and skipped. False when the body is no list at all.
template <class Read>
bool EachRecord(std::string_view body, std::string_view answer, std::vector<std::string>& problems, Read read) {
  const auto list = ParseJson(body);
  if (!list || !list->is_array()) return false;
  for (std::size_t i = 0; i < list->size(); ++i) {
    const json& rec = (*list)[i];
    const std::string where = Where(answer, i);
    if (rec.is_object()) {
      read(rec, where);
    } else {
      problems.push_back(where + "not a key-value map, skipped");
    }
  }
  return true;
}

// A string member that the answer format gives as text. Absent: none, silently; present as
// something else: none, with a problem line.
std::optional<std::string> StringField(const json& rec, const std::string& key, const std::string& where,
                                       std::vector<std::string>& problems) {
  const json* m = Member(rec, key);
  if (!m) return std::nullopt;
  if (!m->is_string()) {
    problems.push_back(where + "\"" + key + "\" is not a text");
    return std::nullopt;
  }
  return m->get<std::string>();
}

}  // namespace

std::optional<std::string> ReadCountry(std::string_view body) {
  const auto length = PrintableLength(body);
  if (!length || *length != 2) return std::nullopt;
  return std::string(body);
}

std::optional<CommonInfoAnswer> ReadCommonInfo(std::string_view body) {
  CommonInfoAnswer info;
  const bool list = EachRecord(body, wire::kModeCommonInfo, info.problems, [&](const json& rec, const std::string& where) {
    const json* kindMember = Member(rec, wire::kKind);
    if (!kindMember || !kindMember->is_string()) {
      info.problems.push_back(where + "no \"Kind\" text, skipped");
      return;
    }
    const std::string& kind = kindMember->get_ref<const std::string&>();
    if (kind != wire::kIPadModel && kind != wire::kIPhoneSize) return;
    const auto data = TextForm(Member(rec, wire::kData));
    if (!data) {
      info.problems.push_back(where + "no \"Data\" of " + kind);
      return;
    }
    if (kind == wire::kIPadModel) {
      // The model goes into a list that is logged; control bytes have no place in a model name.
      if (!PrintableLength(*data)) {
        info.problems.push_back(where + "the iPadModel is not printable text");
        return;
      }
      info.models.push_back(*data);
    } else {
      const std::string_view text(*data);
      const std::size_t comma = text.find(',');
      const auto w = ReadDecimal(TrimBlanks(text.substr(0, comma)));
      std::optional<std::uint32_t> h;
      if (comma != std::string_view::npos) {
        const std::string_view rest = text.substr(comma + 1);
        h = ReadDecimal(TrimBlanks(rest.substr(0, rest.find(','))));
      }
      if (!w || !h) {
        info.problems.push_back(where + "the iPhoneSize is not two integers joined by \",\"");
        return;
      }
      info.sizes.emplace_back(static_cast<float>(*w), static_cast<float>(*h));
    }
  });
  if (!list) return std::nullopt;
  return info;
}

std::optional<PropertyAnswer> ReadProperty(std::string_view body, std::string_view os) {
  PropertyAnswer answer;
  const bool list = EachRecord(body, wire::kModeProperty, answer.problems, [&](const json& rec, const std::string& where) {
    // Whose record it is decides every other field's meaning.
    const auto bundle = StringField(rec, wire::kBundle, where, answer.problems);
    if (!bundle) {
      answer.problems.push_back(where + "no \"Bundle\" text, skipped");
      return;
    }
    PropertyRecord r;
    r.serviceWide = *bundle == wire::kServiceWide;
    if (const json* m = Member(rec, wire::kMaintenance)) {
      const auto text = TextForm(m);
      r.maintenance = text ? BoolText(*text) : std::nullopt;
      if (!r.maintenance) answer.problems.push_back(where + "\"Maintenance\" is not True or False");
    }
    if (!r.serviceWide) {
      r.id = StringField(rec, std::string(os) + wire::kIdSuffix, where, answer.problems);
      const std::string versionKey = std::string(os) + wire::kVerSuffix;
      r.version = StringField(rec, versionKey, where, answer.problems);
      if (r.version && !ReadVersion(*r.version)) {
        answer.problems.push_back(where + "\"" + versionKey + "\" is not dot-separated integers");
        r.version.reset();
      }
      r.reviewVersion = StringField(rec, wire::kReviewVer, where, answer.problems);
    }
    answer.records.push_back(std::move(r));
  });
  if (!list) return std::nullopt;
  return answer;
}

std::optional<NewsAnswer> ReadNews(std::string_view body) {
  NewsAnswer news;
  const bool list = EachRecord(body, wire::kModeNortification, news.problems, [&](const json& rec, const std::string& where) {
    NewsRecord r;
    r.jp = StringField(rec, wire::kDiscriptJP, where, news.problems);
    r.en = StringField(rec, wire::kDiscriptEN, where, news.problems);
    if (const json* link = Member(rec, wire::kLinkURL); link && !link->is_null()) {
      r.link = StringField(rec, wire::kLinkURL, where, news.problems);
    }
    news.records.push_back(std::move(r));
  });
  if (!list) return std::nullopt;
  return news;
}

bool IsRefusal(std::string_view body) { return body.find(wire::kRefusal) != std::string_view::npos; }

std::optional<std::size_t> PrintableLength(std::string_view s) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    std::size_t n = 0;
    if (c < 0x20 || c == 0x7F) return std::nullopt;
    if (c < 0x80) n = 1;
    else if ((c & 0xE0) == 0xC0 && c >= 0xC2) n = 2;
    else if ((c & 0xF0) == 0xE0) n = 3;
    else if ((c & 0xF8) == 0xF0 && c <= 0xF4) n = 4;
    else return std::nullopt;
    if (i + n > s.size()) return std::nullopt;
    for (std::size_t k = 1; k < n; ++k) {
      if (!IsContinuation(s[i + k])) return std::nullopt;
    }
    i += n;
    ++count;
  }
  return count;
}

std::string Clip(std::string_view text, std::size_t maxBytes) {
  if (text.size() <= maxBytes) return std::string(text);
  std::size_t cut = maxBytes;
  while (cut > 0 && IsContinuation(text[cut])) --cut;
  return std::string(text.substr(0, cut)) + "… (" + std::to_string(text.size()) + " bytes)";
}

std::string WithoutTrailingSlash(std::string s) {
  while (!s.empty() && s.back() == '/') s.pop_back();
  return s;
}

}  // namespace protocol
