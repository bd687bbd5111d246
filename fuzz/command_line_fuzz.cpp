// The game's command line on arbitrary arguments: NUL bytes separate them.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/Log.hpp"
#include "engine/io/CommandLine.hpp"
#include "engine/io/Settings.hpp"
#include "fuzz/FuzzCheck.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> args;
  std::string current;
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      args.push_back(current);
      current.clear();
    } else {
      current.push_back(static_cast<char>(data[i]));
    }
  }
  args.push_back(current);

  const eng::CommandLine cl = eng::CommandLine::Parse(args);
  // The same arguments the way main() gets them, after the program's name.
  std::vector<const char*> argv{"mojimekuri"};
  for (const std::string& a : args) argv.push_back(a.c_str());
  const eng::CommandLine again = eng::CommandLine::Parse(static_cast<int>(argv.size()), argv.data());
  FUZZ_CHECK(again.error == cl.error);
  FUZZ_CHECK(again.settings == cl.settings);
  if (!cl.Ok()) return 0;

  if (cl.screen) {
    FUZZ_CHECK(cl.screen->width > 0 && cl.screen->height > 0);
    FUZZ_CHECK(cl.screen->width <= 16384 && cl.screen->height <= 16384);
  }
  if (cl.frames) FUZZ_CHECK(*cl.frames >= 0);
  if (cl.lang) FUZZ_CHECK(*cl.lang == "ja" || *cl.lang == "en");
  for (const auto& [key, value] : cl.settings) FUZZ_CHECK(!key.empty());

  eng::Log log;
  log.echo = false;
  eng::Settings settings(&log);
  cl.ApplyTo(settings);
  // The last override of a key wins.
  for (const auto& [key, value] : cl.settings) FUZZ_CHECK(settings.Has(key));
  if (!cl.settings.empty()) {
    const auto& [key, value] = cl.settings.back();
    FUZZ_CHECK(settings.Get(key) == value);
  }
  (void)eng::CommandLine::Usage(argv[0]);
  return 0;
}
