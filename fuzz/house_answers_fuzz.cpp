// The house answer readers on arbitrary bodies, and the laws of the version comparison.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/FuzzCheck.hpp"
#include "protocol/Answers.hpp"
#include "protocol/Version.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);

  if (const auto country = protocol::ReadCountry(body)) FUZZ_CHECK(protocol::PrintableLength(*country) == 2u);

  if (const auto info = protocol::ReadCommonInfo(body)) {
    // Models go into a logged list: printable text only.
    for (const std::string& m : info->models) FUZZ_CHECK(protocol::PrintableLength(m).has_value());
    for (const auto& [w, h] : info->sizes) FUZZ_CHECK(w >= 0 && h >= 0);
  }
  if (const auto property = protocol::ReadProperty(body, "Android")) {
    for (const protocol::PropertyRecord& r : property->records) {
      if (r.version) FUZZ_CHECK(protocol::ReadVersion(*r.version).has_value());
      if (r.serviceWide) FUZZ_CHECK(!r.id && !r.version && !r.reviewVersion);
    }
  }
  if (const auto news = protocol::ReadNews(body)) (void)news->records.size();

  // The version laws over two texts cut from the input at its first line break.
  const std::size_t cut = body.find('\n');
  const std::string a(body.substr(0, cut));
  const std::string b(cut == std::string_view::npos ? std::string_view() : body.substr(cut + 1));
  FUZZ_CHECK(!protocol::PublishedIsNewer(a, a));
  FUZZ_CHECK(!protocol::PublishedIsNewer(b, b));
  const bool ab = protocol::PublishedIsNewer(a, b);
  const bool ba = protocol::PublishedIsNewer(b, a);
  FUZZ_CHECK(!(ab && ba));
  // Equal texts in other buffers give the same answer.
  const std::string a2 = a, b2 = b;
  FUZZ_CHECK(protocol::PublishedIsNewer(a2, b2) == ab);
  // A newer published version differs from the app's own.
  if (ab) FUZZ_CHECK(a != b);
  // The clean-up never grows a text past its bound by more than its note, nor cuts a character.
  const std::string clipped = protocol::Clip(body, 64);
  if (size <= 64) FUZZ_CHECK(clipped == body);
  if (protocol::PrintableLength(body)) {
    FUZZ_CHECK(protocol::PrintableLength(clipped).has_value());
  }
  return 0;
}
