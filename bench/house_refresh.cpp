// How long a change takes to reach another instance of the house service: for each of N changes,
// runs the admin command (a writer beside the instances) and times from its exit, when the change
// is committed, to the first answer of the watched instance that carries it. Each wait is bounded.
// usage: bench_house_refresh HOUSE_BIN STORE PORT [CHANGES]   (bench/house_refresh.sh runs it)
#include <httplib.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s HOUSE_BIN STORE PORT [CHANGES]\n", argv[0]);
    return 2;
  }
  const std::string bin = argv[1], store = argv[2];
  const int port = std::atoi(argv[3]);
  const int changes = argc > 4 ? std::atoi(argv[4]) : 50;
  using Clock = std::chrono::steady_clock;
  httplib::Client watched("127.0.0.1", port);
  watched.set_keep_alive(true);
  watched.set_tcp_nodelay(true);  // the head and the body otherwise wait on a delayed ACK
  std::vector<double> ms;
  int missed = 0;
  const std::string tag = std::to_string(::getpid());
  for (int i = 0; i < changes; ++i) {
    const std::string text = "refresh " + tag + " " + std::to_string(i);
    const std::string cmd = Quote(bin) + " admin --set " + Quote("store=" + store) + " news-add --jp て --en " +
                            Quote(text) + " >/dev/null";
    const int rc = std::system(cmd.c_str());
    if (!WIFEXITED(rc) || WEXITSTATUS(rc) != 0) {
      std::fprintf(stderr, "the admin command failed: %s\n", cmd.c_str());
      return 1;
    }
    const auto start = Clock::now();
    bool seen = false;
    while (Clock::now() - start < std::chrono::seconds(5)) {
      auto r = watched.Post("/appli/AppProperty/mysql_GetData.php", "Mode=Nortification&OS=Android&Bundle=b",
                            "application/x-www-form-urlencoded");
      if (r && r->body.find(text) != std::string::npos) {
        seen = true;
        break;
      }
      std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    if (!seen) ++missed;
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    // Changes spread evenly over a second, so that a poll's phase does not follow them in step.
    std::this_thread::sleep_for(std::chrono::milliseconds((i * 389) % 1000));
  }
  std::sort(ms.begin(), ms.end());
  const double median = ms.size() % 2 ? ms[ms.size() / 2] : (ms[ms.size() / 2 - 1] + ms[ms.size() / 2]) / 2;
  std::printf("%d changes: median %.1f ms, max %.1f ms, min %.1f ms, not seen within 5 s: %d\n", changes, median,
              ms.back(), ms.front(), missed);
  return missed == 0 ? 0 : 1;
}
