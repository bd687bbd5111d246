// Cost of preference reads and writes on a real file. The store lives under $BENCH_DIR when set
// (point it at the disk the game's data folder is on: a tmpfs hides the cost of syncing), else
// under the system's temporary folder.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "engine/io/Prefs.hpp"

namespace {

class StoreFolder {
 public:
  StoreFolder() {
    const char* base = std::getenv("BENCH_DIR");
    std::string pattern =
        ((base && *base) ? std::filesystem::path(base) : std::filesystem::temp_directory_path()) / "prefs-bench-XXXXXX";
    if (mkdtemp(pattern.data())) path_ = pattern;
  }
  ~StoreFolder() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  std::string File() const { return path_ + "/prefs.db"; }
  bool Ok() const { return !path_.empty(); }

 private:
  std::string path_;
};

struct Fixture {
  StoreFolder folder;
  eng::Log log;
  eng::Prefs prefs;
  Fixture() : prefs((log.echo = false, folder.File()), log) {
    for (int i = 0; i < 50; ++i) prefs.SetInt("key" + std::to_string(i), i);  // a store of realistic size
    prefs.SetFloat("volume", 0.5f);
  }
  bool Usable(benchmark::State& state) {
    if (folder.Ok() && !prefs.InMemory()) return true;
    state.SkipWithError("no writable folder for the store");
    return false;
  }
};

void BM_SetFloat(benchmark::State& state) {
  Fixture f;
  if (!f.Usable(state)) return;
  float v = 0.0f;
  for (auto _ : state) {
    f.prefs.SetFloat("volume", v);
    v += 0.25f;
  }
  if (!f.log.Entries().empty()) state.SkipWithError(f.log.Entries().front().text.c_str());
}
BENCHMARK(BM_SetFloat)->Unit(benchmark::kMicrosecond);

void BM_GetFloat(benchmark::State& state) {
  Fixture f;
  if (!f.Usable(state)) return;
  for (auto _ : state) benchmark::DoNotOptimize(f.prefs.GetFloat("volume"));
}
BENCHMARK(BM_GetFloat)->Unit(benchmark::kMicrosecond);

// The flush after a write: the stall Save() costs where it is called.
void BM_SetFloatThenSave(benchmark::State& state) {
  Fixture f;
  if (!f.Usable(state)) return;
  float v = 0.0f;
  for (auto _ : state) {
    f.prefs.SetFloat("volume", v);
    f.prefs.Save();
    v += 0.25f;
  }
}
BENCHMARK(BM_SetFloatThenSave)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
