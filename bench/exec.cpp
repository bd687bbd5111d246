// bench_exec PROGRAM ARGS...: runs PROGRAM in place of itself with MOJI_PROBE_T0 set to the
// monotonic clock of this moment, so the probe and the bench drivers measure from the process
// start (exec, loading and linking of the program included) rather than from main(). With
// MOJI_PROBE_LIB set, PROGRAM runs with that probe preloaded (the launcher itself runs without).
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s PROGRAM [ARGS...]\n", argv[0]);
    return 2;
  }
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  const long long ns = static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
  setenv("MOJI_PROBE_T0", std::to_string(ns).c_str(), 1);
  if (const char* probe = std::getenv("MOJI_PROBE_LIB"); probe && *probe) setenv("LD_PRELOAD", probe, 1);
  execvp(argv[1], argv + 1);
  std::perror(argv[1]);
  return 127;
}
