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
