#pragma once
// The game binary as a child process: its standard output read line by line as it comes, with
// the time each line arrived, and a SIGKILL at a chosen moment.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace faulttest {

// A whole number from the environment (run sizes for nightly runs), or `fallback`.
inline int EnvInt(const char* name, int fallback) {
  const char* v = std::getenv(name);
  return v && *v ? std::atoi(v) : fallback;
}

// A file's whole contents, or nothing when it cannot be read.
inline std::string ReadFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

struct Line {
  std::string text;
  double at = 0;  // seconds after the launch
};

struct Finished {
  bool killed = false;   // our SIGKILL ended it
  int code = -1;         // exit status when it exited by itself; -1 after a signal
  int signal = 0;
  std::vector<Line> lines;  // complete lines of standard output
  double seconds = 0;
};

class GameProcess {
 public:
  // `args` follow the program; standard error goes to `errFile`.
  GameProcess(const std::string& binary, const std::vector<std::string>& args, const std::string& errFile) {
    int fds[2];
    if (pipe(fds) != 0) return;
    began_ = std::chrono::steady_clock::now();
    pid_ = fork();
    if (pid_ == 0) {
      dup2(fds[1], STDOUT_FILENO);
      const int err = open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (err >= 0) dup2(err, STDERR_FILENO);
      const int in = open("/dev/null", O_RDONLY);
      if (in >= 0) dup2(in, STDIN_FILENO);
      close(fds[0]);
      close(fds[1]);
      std::vector<char*> argv;
      argv.push_back(const_cast<char*>(binary.c_str()));
      for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execv(binary.c_str(), argv.data());
      _exit(127);
    }
    close(fds[1]);
    out_ = fds[0];
  }
  ~GameProcess() {
    if (pid_ > 0 && !reaped_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) close(out_);
  }
  GameProcess(const GameProcess&) = delete;
  GameProcess& operator=(const GameProcess&) = delete;

  bool Started() const { return pid_ > 0 && out_ >= 0; }

  // Reads output until the process ends by itself, or until `killAfter` seconds (then SIGKILL);
  // `killAfterLine` (if given) instead kills it `killDelay` seconds after that many lines arrived.
  // A run that is neither killed nor ended within `limit` seconds is killed and reported so.
  Finished Run(std::optional<double> killAfter, double limit, std::optional<int> killAfterLine = std::nullopt,
               double killDelay = 0) {
    Finished f;
    std::optional<double> deadline = killAfter;
    while (true) {
      const double now = Elapsed();
      if (killAfterLine && !deadline && static_cast<int>(f.lines.size()) >= *killAfterLine) deadline = now + killDelay;
      const double until = deadline ? *deadline : limit;
      if (now >= until) {
        kill(pid_, SIGKILL);
        f.killed = true;
        break;
      }
      pollfd p{out_, POLLIN, 0};
      const int waitMs = static_cast<int>((until - now) * 1000);
      const int r = poll(&p, 1, waitMs < 1 ? 1 : waitMs);
      if (r > 0 && !ReadSome(f)) break;  // end of output: the process is ending by itself
    }
    int status = 0;
    waitpid(pid_, &status, 0);
    reaped_ = true;
    f.seconds = Elapsed();
    // What it wrote before it ended is still in the pipe.
    while (ReadSome(f)) {
    }
    if (WIFEXITED(status)) f.code = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) f.signal = WTERMSIG(status);
    if (f.signal != SIGKILL) f.killed = false;
    return f;
  }

 private:
  double Elapsed() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - began_).count();
  }
  // False at the end of the output.
  bool ReadSome(Finished& f) {
    pollfd p{out_, POLLIN, 0};
    if (poll(&p, 1, 0) <= 0 && !(p.revents & POLLHUP)) return false;
    char buf[4096];
    const ssize_t n = read(out_, buf, sizeof buf);
    if (n <= 0) return false;
    partial_.append(buf, static_cast<std::size_t>(n));
    for (std::size_t nl; (nl = partial_.find('\n')) != std::string::npos;) {
      f.lines.push_back({partial_.substr(0, nl), Elapsed()});
      partial_.erase(0, nl + 1);
    }
    return true;
  }

  pid_t pid_ = -1;
  int out_ = -1;
  bool reaped_ = false;
  std::string partial_;
  std::chrono::steady_clock::time_point began_;
};

}  // namespace faulttest
