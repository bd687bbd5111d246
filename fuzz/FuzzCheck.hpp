#pragma once
// A broken law found by a fuzz target: say which, then abort so libFuzzer keeps the input.
#include <cstdio>
#include <cstdlib>

#define FUZZ_CHECK(cond)                                                                   \
  do {                                                                                     \
    if (!(cond)) {                                                                         \
      std::fprintf(stderr, "%s:%d: law broken: %s\n", __FILE__, __LINE__, #cond);         \
      std::abort();                                                                        \
    }                                                                                      \
  } while (0)

// One scratch folder for the whole run of a target, removed at exit. In memory where there is such
// a folder: the runs are many and the files small.
#include <filesystem>
#include <string>

#include <stdlib.h>

namespace fuzz {

inline const std::string& ScratchFolder(const char* name) {
  struct Scratch {
    std::string path;
    explicit Scratch(const char* n) {
      std::string pattern = std::filesystem::is_directory("/dev/shm") ? "/dev/shm/" : "/tmp/";
      pattern += std::string(n) + "-fuzz-XXXXXX";
      const char* made = mkdtemp(pattern.data());
      if (!made) std::abort();
      path = made;
    }
    ~Scratch() {
      std::error_code ec;
      std::filesystem::remove_all(path, ec);
    }
  };
  static const Scratch scratch(name);
  return scratch.path;
}

}  // namespace fuzz
