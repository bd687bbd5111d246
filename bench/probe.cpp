// An LD_PRELOAD probe for bench/run: sees the moments a program shows its frames without any
// change to the program. It stands in front of SDL_RenderPresent (a window's frame) and
// SDL_RenderFlush (the headless frame's end: a window's renderer may flush within a frame) and, as the environment asks:
//   MOJI_PROBE_T0      CLOCK_MONOTONIC nanoseconds of the process start (bench_exec sets it just
//                      before exec, so loading and linking the program count)
//   MOJI_PROBE_OUT     file the figures are appended to, one "key value" line each
//   MOJI_PROBE_EXIT=first_present   leave the process right after its first presented frame
//   MOJI_PROBE_FRAMES=1             time each frame (the main thread's CPU between two frame ends,
//                                   and the whole process's, its other threads and the GL
//                                   driver's included) and write median, p99, max, the mean and
//                                   the count over 16 ms of each at exit;
//   MOJI_PROBE_FRAME_LOG=FILE       with it, every frame's milliseconds to FILE, one a line
//   MOJI_PROBE_SLOW_LOG=FILE        with it, one line for each frame over 16 ms of main-thread CPU:
//                                   its number and milliseconds, and what of it went to making
//                                   textures (count, sizes), filling them (count, pixels) and
//                                   presenting, to tell which frames are slow and why
//   MOJI_PROBE_SLOW_MS=MS           the slow log's threshold instead of 16 ms
// A window's program that shows nothing new in a frame does not present it; such frames (seen as
// rounds of SDL_PollEvent with no present between them) are timed apart ("unshown_frame_" lines),
// not added to the next shown frame.
// A program may call moji_probe_frame_start() (found through dlsym) to say where its first frame
// begins, so the first frame is timed as well.
#include <SDL.h>
#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace {

std::int64_t Ns(clockid_t clock) {
  timespec ts{};
  clock_gettime(clock, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

struct Probe {
  std::int64_t t0 = 0;
  std::string out;
  bool exitAtFirstPresent = false;
  bool timeFrames = false;
  std::string frameLog;  // MOJI_PROBE_FRAME_LOG: every frame's milliseconds, one a line
  bool presented = false;
  std::int64_t lastFrameEnd = -1;  // thread CPU time; -1 until the first frame boundary
  std::int64_t lastProcessEnd = -1;  // the process's CPU time at the same moment
  std::vector<double> frameMs;
  std::vector<double> processMs;
  std::vector<double> unshownMs;
  // This frame's main-thread CPU in texture making, filling and presenting (MOJI_PROBE_SLOW_LOG).
  std::string slowLog;
  std::string slowLines;
  double slowMs = 16.0;
  struct Spent {
    int count = 0;
    std::int64_t ns = 0;
    long long pixels = 0;
    std::string sizes;
  } created, filled, presentedNs;
  bool polledOut = true;  // the last SDL_PollEvent found nothing: the next one starts a frame
  bool presentedSincePoll = true;

  Probe() {
    if (const char* v = std::getenv("MOJI_PROBE_T0")) t0 = std::strtoll(v, nullptr, 10);
    if (const char* v = std::getenv("MOJI_PROBE_OUT")) out = v;
    if (const char* v = std::getenv("MOJI_PROBE_EXIT")) exitAtFirstPresent = std::strcmp(v, "first_present") == 0;
    if (const char* v = std::getenv("MOJI_PROBE_FRAMES")) timeFrames = std::strcmp(v, "1") == 0;
    if (const char* v = std::getenv("MOJI_PROBE_FRAME_LOG")) frameLog = v;
    if (const char* v = std::getenv("MOJI_PROBE_SLOW_LOG")) slowLog = v;
    if (const char* v = std::getenv("MOJI_PROBE_SLOW_MS")) slowMs = std::strtod(v, nullptr);
    // The probe measures this process only, not the programs it starts (a browser, a mailer).
    unsetenv("LD_PRELOAD");
    if (timeFrames) {
      frameMs.reserve(1 << 16);
      processMs.reserve(1 << 16);
    }
  }

  void Write(const std::string& line) const {
    if (out.empty()) return;
    if (FILE* f = std::fopen(out.c_str(), "a")) {
      std::fprintf(f, "%s\n", line.c_str());
      std::fclose(f);
    }
  }

  void FrameEnd() {
    presentedSincePoll = true;
    if (!timeFrames) return;
    const std::int64_t now = Ns(CLOCK_THREAD_CPUTIME_ID);
    const std::int64_t process = Ns(CLOCK_PROCESS_CPUTIME_ID);
    if (lastFrameEnd >= 0) {
      frameMs.push_back(static_cast<double>(now - lastFrameEnd) / 1e6);
      processMs.push_back(static_cast<double>(process - lastProcessEnd) / 1e6);
      if (!slowLog.empty() && frameMs.back() > slowMs) {
        char line[512];
        std::snprintf(line, sizeof line,
                      "frame %zu main_ms %.2f create %d %.2f ms [%s] fill %d %lld px %.2f ms present %.2f ms\n",
                      frameMs.size(), frameMs.back(), created.count, static_cast<double>(created.ns) / 1e6,
                      created.sizes.c_str(), filled.count, filled.pixels, static_cast<double>(filled.ns) / 1e6,
                      static_cast<double>(presentedNs.ns) / 1e6);
        slowLines += line;
      }
    }
    created = filled = presentedNs = Spent{};
    lastFrameEnd = now;
    lastProcessEnd = process;
  }

  // A frame begins (its first look for events). The one before it showed nothing: its CPU is
  // its own, not the next shown frame's.
  void FrameBegins() {
    if (!timeFrames) return;
    if (!presentedSincePoll && lastFrameEnd >= 0) {
      const std::int64_t now = Ns(CLOCK_THREAD_CPUTIME_ID);
      unshownMs.push_back(static_cast<double>(now - lastFrameEnd) / 1e6);
      lastFrameEnd = now;
      lastProcessEnd = Ns(CLOCK_PROCESS_CPUTIME_ID);
      created = filled = presentedNs = Spent{};  // the slow log's figures are the shown frame's own
    }
    presentedSincePoll = false;
  }

  // "PREFIXmedian_ms ..." lines of one series.
  static std::string Figures(const char* prefix, std::vector<double> v) {
    // The very first frame (the window, the renderer and the first screen made) apart.
    const double first = v.front();
    const long over16AfterFirst = std::count_if(v.begin() + 1, v.end(), [](double ms) { return ms > 16.0; });
    std::sort(v.begin(), v.end());
    const auto at = [&](double q) { return v[std::min(v.size() - 1, static_cast<std::size_t>(q * (v.size() - 1) + 0.5))]; };
    const long over16 = std::count_if(v.begin(), v.end(), [](double ms) { return ms > 16.0; });
    double sum = 0;
    for (double ms : v) sum += ms;
    char line[480];
    std::snprintf(line, sizeof line,
                  "%smedian_ms %.3f\n%sp99_ms %.3f\n%smax_ms %.3f\n%smean_ms %.3f\n%sover_16ms %ld\n%sfirst_frame_ms %.3f\n"
                  "%sover_16ms_after_first %ld",
                  prefix, at(0.5), prefix, at(0.99), prefix, v.back(), prefix, sum / static_cast<double>(v.size()), prefix,
                  over16, prefix, first, prefix, over16AfterFirst);
    return line;
  }

  void FirstPresent() {
    if (presented) return;
    presented = true;
    if (t0 > 0) {
      char line[64];
      std::snprintf(line, sizeof line, "first_present_ms %.3f", static_cast<double>(Ns(CLOCK_MONOTONIC) - t0) / 1e6);
      Write(line);
    }
    if (exitAtFirstPresent) _exit(0);
  }

  ~Probe() {
    if (!timeFrames || frameMs.empty()) return;
    if (!frameLog.empty()) {
      if (FILE* f = std::fopen(frameLog.c_str(), "w")) {
        for (double ms : frameMs) std::fprintf(f, "%.3f\n", ms);
        std::fclose(f);
      }
    }
    if (!slowLog.empty()) {
      if (FILE* f = std::fopen(slowLog.c_str(), "w")) {
        std::fputs(slowLines.c_str(), f);
        std::fclose(f);
      }
    }
    Write("frames " + std::to_string(frameMs.size()));
    Write(Figures("frame_", frameMs));
    Write(Figures("process_frame_", processMs));
    Write("unshown_frames " + std::to_string(unshownMs.size()));
    if (!unshownMs.empty()) Write(Figures("unshown_frame_", unshownMs));
  }
};

Probe& TheProbe() {
  static Probe probe;
  return probe;
}

// Made before main, so the environment is read before the program can change it.
[[maybe_unused]] const bool kEarly = (TheProbe(), true);

template <class Fn>
Fn Next(const char* name) {
  return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) void moji_probe_frame_start() {
  Probe& p = TheProbe();
  if (p.timeFrames) p.lastFrameEnd = Ns(CLOCK_THREAD_CPUTIME_ID);
}

__attribute__((visibility("default"))) void SDL_RenderPresent(SDL_Renderer* renderer) {
  static auto real = Next<void (*)(SDL_Renderer*)>("SDL_RenderPresent");
  Probe& p = TheProbe();
  const std::int64_t start = Ns(CLOCK_THREAD_CPUTIME_ID);
  real(renderer);
  p.presentedNs.ns += Ns(CLOCK_THREAD_CPUTIME_ID) - start;
  p.FrameEnd();
  p.FirstPresent();
}

__attribute__((visibility("default"))) int SDL_PollEvent(SDL_Event* event) {
  static auto real = Next<int (*)(SDL_Event*)>("SDL_PollEvent");
  Probe& p = TheProbe();
  if (p.polledOut) p.FrameBegins();
  const int r = real(event);
  p.polledOut = r == 0;
  return r;
}

__attribute__((visibility("default"))) int SDL_RenderFlush(SDL_Renderer* renderer) {
  static auto real = Next<int (*)(SDL_Renderer*)>("SDL_RenderFlush");
  const int r = real(renderer);
  if (!SDL_RenderGetWindow(renderer)) TheProbe().FrameEnd();
  return r;
}

__attribute__((visibility("default"))) SDL_Texture* SDL_CreateTexture(SDL_Renderer* renderer, Uint32 format, int access,
                                                                    int w, int h) {
  static auto real = Next<SDL_Texture* (*)(SDL_Renderer*, Uint32, int, int, int)>("SDL_CreateTexture");
  Probe& p = TheProbe();
  const std::int64_t start = Ns(CLOCK_THREAD_CPUTIME_ID);
  SDL_Texture* t = real(renderer, format, access, w, h);
  if (!p.slowLog.empty()) {
    p.created.ns += Ns(CLOCK_THREAD_CPUTIME_ID) - start;
    ++p.created.count;
    if (w * h >= 256 * 256) p.created.sizes += (p.created.sizes.empty() ? "" : " ") + std::to_string(w) + "x" + std::to_string(h);
  }
  return t;
}

__attribute__((visibility("default"))) int SDL_UpdateTexture(SDL_Texture* texture, const SDL_Rect* rect,
                                                             const void* pixels, int pitch) {
  static auto real = Next<int (*)(SDL_Texture*, const SDL_Rect*, const void*, int)>("SDL_UpdateTexture");
  Probe& p = TheProbe();
  const std::int64_t start = Ns(CLOCK_THREAD_CPUTIME_ID);
  const int r = real(texture, rect, pixels, pitch);
  if (!p.slowLog.empty()) {
    p.filled.ns += Ns(CLOCK_THREAD_CPUTIME_ID) - start;
    ++p.filled.count;
    int w = 0, h = 0;
    if (rect) {
      w = rect->w;
      h = rect->h;
    } else {
      SDL_QueryTexture(texture, nullptr, nullptr, &w, &h);
    }
    p.filled.pixels += static_cast<long long>(w) * h;
  }
  return r;
}

__attribute__((visibility("default"))) SDL_Texture* SDL_CreateTextureFromSurface(SDL_Renderer* renderer,
                                                                               SDL_Surface* surface) {
  static auto real = Next<SDL_Texture* (*)(SDL_Renderer*, SDL_Surface*)>("SDL_CreateTextureFromSurface");
  Probe& p = TheProbe();
  const std::int64_t start = Ns(CLOCK_THREAD_CPUTIME_ID);
  SDL_Texture* t = real(renderer, surface);
  if (!p.slowLog.empty() && surface) {
    p.created.ns += Ns(CLOCK_THREAD_CPUTIME_ID) - start;
    ++p.created.count;
    if (surface->w * surface->h >= 256 * 256)
      p.created.sizes += (p.created.sizes.empty() ? "s" : " s") + std::to_string(surface->w) + "x" + std::to_string(surface->h);
  }
  return t;
}

// Where a renderer uploads a streaming texture's pixels.
__attribute__((visibility("default"))) void SDL_UnlockTexture(SDL_Texture* texture) {
  static auto real = Next<void (*)(SDL_Texture*)>("SDL_UnlockTexture");
  Probe& p = TheProbe();
  const std::int64_t start = Ns(CLOCK_THREAD_CPUTIME_ID);
  real(texture);
  if (!p.slowLog.empty()) {
    p.filled.ns += Ns(CLOCK_THREAD_CPUTIME_ID) - start;
    ++p.filled.count;
  }
}

}  // extern "C"
