#pragma once
// Reading the house web service's answers: plain functions over the body text that return small
// values. Every answer is untrusted: nothing here throws, a field of an unexpected shape fails only
// what depends on it, and a body that is not a JSON list at all is refused as a whole (the
// functions return none).
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace protocol {

// The country answer: exactly two characters of printable UTF-8, or none.
std::optional<std::string> ReadCountry(std::string_view body);

struct CommonInfoAnswer {
  std::vector<std::string> models;               // "iPadModel" data, in list order
  std::vector<std::pair<float, float>> sizes;    // "iPhoneSize" data (width, height), in list order
  std::vector<std::string> problems;             // one log line per record that could not be used
};
std::optional<CommonInfoAnswer> ReadCommonInfo(std::string_view body);

struct PropertyRecord {
  bool serviceWide = false;              // "Bundle" is "All"
  std::optional<bool> maintenance;       // none: absent or not a boolean text
  std::optional<std::string> id;         // the store identifier, under the platform name + "ID"
  std::optional<std::string> version;    // the published version, under the platform name + "Ver"
  std::optional<std::string> reviewVersion;
};
struct PropertyAnswer {
  std::vector<PropertyRecord> records;   // in list order, records of no known owner left out
  std::vector<std::string> problems;
};
// `os` is the platform name that prefixes the identifier and version keys.
std::optional<PropertyAnswer> ReadProperty(std::string_view body, std::string_view os);

struct NewsRecord {
  std::optional<std::string> jp, en;     // the description in each language
  std::optional<std::string> link;       // present and not null
};
struct NewsAnswer {
  std::vector<NewsRecord> records;
  std::vector<std::string> problems;
};
// For a body other than "null" and without "Error" (IsRefusal and wire::kNoNews tell those apart).
std::optional<NewsAnswer> ReadNews(std::string_view body);

// A data answer that refuses: "Error" anywhere in it.
bool IsRefusal(std::string_view body);

// Text clean-up for outside text ---------------------------------------------------------------

// Number of characters of well-formed UTF-8 without control characters; none otherwise.
std::optional<std::size_t> PrintableLength(std::string_view s);
// At most `maxBytes` of `text`, cut at a character boundary, with the full size noted.
std::string Clip(std::string_view text, std::size_t maxBytes);
// An address without its trailing slashes, so that a path can follow.
std::string WithoutTrailingSlash(std::string s);

}  // namespace protocol
