// The settings file reader on arbitrary bytes: every key it keeps is a clean key, every typed read
// answers, and what it read reads back the same when written out again.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "engine/core/Log.hpp"
#include "engine/io/Settings.hpp"
#include "fuzz/FuzzCheck.hpp"

namespace {

const std::string& Folder() { return fuzz::ScratchFolder("settings"); }

void Write(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string path = Folder() + "/settings.ini";
  Write(path, std::string(reinterpret_cast<const char*>(data), size));

  eng::Log log;
  log.echo = false;
  eng::Settings s(&log);
  FUZZ_CHECK(s.Load(path, log));

  std::string written = "# written back\n";
  for (const auto& [key, value] : s.All()) {
    FUZZ_CHECK(!key.empty());
    FUZZ_CHECK(key.find('=') == std::string::npos);
    FUZZ_CHECK(key.find('\n') == std::string::npos && value.find('\n') == std::string::npos);
    FUZZ_CHECK(key.front() != '#');
    FUZZ_CHECK(key.front() != ' ' && key.back() != ' ' && key.front() != '\t' && key.back() != '\t');
    if (!value.empty()) FUZZ_CHECK(value.front() != ' ' && value.back() != ' ');
    (void)s.GetInt(key, 7);
    (void)s.GetFloat(key, 0.5f);
    (void)s.GetBool(key, true);
    written += key + "=" + value + "\n";
  }

  Write(path, written);
  eng::Settings back(&log);
  FUZZ_CHECK(back.Load(path, log));
  FUZZ_CHECK(back.All() == s.All());
  return 0;
}
