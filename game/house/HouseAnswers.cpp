#include "game/house/HouseAnswers.hpp"

#include <charconv>
#include <cstdint>

#include "engine/core/Text.hpp"
#include "engine/net/Json.hpp"
#include "game/house/HouseWire.hpp"

namespace game {

namespace {

using nlohmann::json;

bool IsContinuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

std::string_view TrimBlanks(std::string_view s) { return eng::Trim(s, " \t"); }

// A decimal integer of digits only (no sign, no blanks), within 32 bits.
std::optional<std::uint32_t> ReadDecimal(std::string_view s) {
  if (s.empty() || s.size() > 10) return std::nullopt;
  std::uint32_t v = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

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
  const auto list = eng::ParseJson(body);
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
  const json* m = eng::JsonMember(rec, key);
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
    const json* kindMember = eng::JsonMember(rec, wire::kKind);
    if (!kindMember || !kindMember->is_string()) {
      info.problems.push_back(where + "no \"Kind\" text, skipped");
      return;
    }
    const std::string& kind = kindMember->get_ref<const std::string&>();
    if (kind != wire::kIPadModel && kind != wire::kIPhoneSize) return;
    const auto data = TextForm(eng::JsonMember(rec, wire::kData));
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
      const auto parts = eng::Split(*data, ',');
      const auto w = ReadDecimal(TrimBlanks(parts[0]));
      const auto h = parts.size() >= 2 ? ReadDecimal(TrimBlanks(parts[1])) : std::nullopt;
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
    if (const json* m = eng::JsonMember(rec, wire::kMaintenance)) {
      const auto text = TextForm(m);
      r.maintenance = text ? eng::ParseBoolText(*text) : std::nullopt;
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
    if (const json* link = eng::JsonMember(rec, wire::kLinkURL); link && !link->is_null()) {
      r.link = StringField(rec, wire::kLinkURL, where, news.problems);
    }
    news.records.push_back(std::move(r));
  });
  if (!list) return std::nullopt;
  return news;
}

std::optional<std::vector<unsigned>> ReadVersion(std::string_view text) {
  std::vector<unsigned> parts;
  for (std::string_view p : eng::Split(text, '.')) {
    const auto v = ReadDecimal(p);
    if (!v) return std::nullopt;
    parts.push_back(*v);
  }
  return parts;
}

bool PublishedIsNewer(std::string_view own, std::string_view published, std::string* problem) {
  const auto ownParts = eng::Split(own, '.');
  const auto publishedParts = eng::Split(published, '.');
  for (std::size_t i = 0; i < ownParts.size(); ++i) {
    const std::optional<std::uint32_t> mine = ReadDecimal(ownParts[i]);
    if (!mine) {
      if (problem) *problem = "Version check: the app's own version is not readable: " + Clip(own, 100);
      return false;
    }
    // A published version with fewer parts decides nothing more.
    if (i >= publishedParts.size()) return false;
    const std::optional<std::uint32_t> theirs = ReadDecimal(publishedParts[i]);
    if (!theirs) {
      if (problem) *problem = "Version check: the published version is not readable";
      return false;
    }
    if (*mine < *theirs) return true;
    if (*mine > *theirs) return false;
  }
  return false;
}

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

}  // namespace game
