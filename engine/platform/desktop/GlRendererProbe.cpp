#include "engine/platform/desktop/GlRendererProbe.hpp"

#include <SDL.h>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <memory>

#include "engine/platform/sdl/WindowRenderer.hpp"

namespace eng {

namespace {

constexpr int kWaitMs = 3000;
constexpr std::size_t kMaxAnswer = 512;

int Threads() {
  DIR* dir = opendir("/proc/self/task");
  if (!dir) return 0;
  int n = 0;
  while (const dirent* e = readdir(dir)) n += e->d_name[0] != '.' ? 1 : 0;
  closedir(dir);
  return n;
}

long NowMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

[[noreturn]] void Child(int out) {
  // The probe is the child's child, left to the system to reap when it ends: the game waits for
  // neither, and counts neither's memory as its own. It gives up by itself if the driver hangs.
  if (const pid_t probe = fork(); probe != 0) _exit(probe < 0 ? 1 : 0);
  alarm(kWaitMs / 1000 + 2);
  // The driver's own complaints, if any, are the game's to print when it draws with it.
  if (const int null = open("/dev/null", O_WRONLY); null >= 0) {
    dup2(null, STDOUT_FILENO);
    dup2(null, STDERR_FILENO);
  }
  std::string answer;
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) {
    if (SDL_Window* w = SDL_CreateWindow("", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, 1, 1,
                                         SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN)) {
      if (SDL_GL_CreateContext(w)) answer = CurrentGlRenderer();
    }
  }
  for (std::size_t done = 0; done < answer.size();) {
    const ssize_t n = write(out, answer.data() + done, answer.size() - done);
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  _exit(0);  // nothing of the parent's to flush or tear down
}

// The read end of the probe's pipe, and what came through it.
struct Probe {
  int fd = -1;
  bool asked = false;
  std::string answer;

  ~Probe() {
    if (fd >= 0) close(fd);
  }

  void Finish(int waitMs) {
    if (fd < 0) return;
    const long end = NowMs() + waitMs;
    bool ended = false;  // the probe closed its end: its answer is whole
    char buf[256];
    for (;;) {
      const long left = end - NowMs();
      pollfd p{fd, POLLIN, 0};
      if (left <= 0 || poll(&p, 1, static_cast<int>(left)) <= 0) break;
      const ssize_t n = read(fd, buf, sizeof buf);
      if (n <= 0) {
        ended = n == 0;
        break;
      }
      if (answer.size() < kMaxAnswer) answer.append(buf, static_cast<std::size_t>(n));
    }
    close(fd);
    fd = -1;
    if (!ended) answer.clear();  // no answer in time
  }
};

}  // namespace

std::function<std::string()> StartChildGlProbe(Log& log) {
  if (Threads() != 1) return {};
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return {};
  const pid_t pid = fork();
  if (pid < 0) {
    close(fds[0]);
    close(fds[1]);
    return {};
  }
  if (pid == 0) {
    close(fds[0]);
    Child(fds[1]);
  }
  close(fds[1]);
  waitpid(pid, nullptr, 0);  // it leaves as soon as the probe is on its way
  auto probe = std::make_shared<Probe>();
  probe->fd = fds[0];
  return [probe, &log] {
    if (!probe->asked) {
      probe->asked = true;
      probe->Finish(kWaitMs);
      if (probe->answer.empty()) log.Info("The GL driver could not be told from a child process");
    }
    return probe->answer;
  };
}

}  // namespace eng
