// mojimekuri-house: the house web service (serve, the default) and its admin command.
#include <pthread.h>
#include <signal.h>

#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "server/AdminCli.hpp"
#include "server/Config.hpp"
#include "server/Service.hpp"

namespace {

constexpr const char* kUsage = R"(usage: mojimekuri-house [serve] [--config FILE] [--set KEY=VALUE]...
       mojimekuri-house admin [--config FILE] [--set KEY=VALUE]... COMMAND (see: mojimekuri-house admin help)
Serves the start-up paths on `listen` (default 127.0.0.1:8080) and the admin page on `admin_listen`
(default 127.0.0.1:8081); port 0 lets the system choose. Prints "house URL" and "admin URL" when ready.
)";

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  std::string mode = "serve";
  if (!args.empty() && (args[0] == "serve" || args[0] == "admin")) {
    mode = args[0];
    args.erase(args.begin());
  }
  house::Config config;
  std::vector<std::string> rest;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--help" || a == "-h") {
      std::cout << (mode == "admin" ? house::kAdminUsage : kUsage);
      return 0;
    }
    if ((a == "--config" || a == "--set") && i + 1 < args.size()) {
      std::string error;
      const std::string v = args[++i];
      bool ok = true;
      if (a == "--config") {
        ok = house::LoadConfigFile(config, v, error);
      } else {
        const auto eq = v.find('=');
        ok = eq != std::string::npos && house::ApplySetting(config, v.substr(0, eq), v.substr(eq + 1), error);
        if (eq == std::string::npos) error = "--set needs KEY=VALUE";
      }
      if (!ok) {
        std::cerr << "mojimekuri-house: " << error << "\n";
        return 2;
      }
      continue;
    }
    rest.push_back(a);
  }
  house::FinishConfig(config);
  if (mode == "admin") return house::RunAdmin(config, rest, std::cin, std::cout, std::cerr);
  if (!rest.empty()) {
    std::cerr << "mojimekuri-house: unknown argument " << rest[0] << "\n" << kUsage;
    return 2;
  }

  // Blocked before any thread exists, so that only sigwait below receives them.
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGINT);
  sigaddset(&stop, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);
  signal(SIGPIPE, SIG_IGN);

  try {
    house::Service service(config);
    service.Start();
    std::printf("house %s\nadmin %s\n", service.HouseUrl().c_str(), service.AdminUrl().c_str());
    std::fflush(stdout);
    std::fprintf(stderr, "mojimekuri-house: store %s, house %s, admin %s\n", service.GetStore().Kind().c_str(),
                 service.HouseUrl().c_str(), service.AdminUrl().c_str());
    int received = 0;
    sigwait(&stop, &received);
    std::fprintf(stderr, "mojimekuri-house: stopping on signal %d\n", received);
    service.Stop();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "mojimekuri-house: %s\n", e.what());
    return 1;
  }
  return 0;
}
