// The house web service stand-in as a program, for running the game against it by hand:
// prints its port on standard output, logs each request on standard error, serves until killed.
#include <nlohmann/json.hpp>

#include <pthread.h>
#include <signal.h>

#include <cstdio>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/HouseTestServer.hpp"

using eng::testsupport::HouseTestServer;

namespace {

constexpr const char* kUsage = R"(usage: house_test_server [options]
  --port N               listen on 127.0.0.1:N (default: a free port)
  --country CODE         country check answer (default JP)
  --common-json JSON     CommonInfo answer (default [])
  --property-json JSON   Property answer (default: maintenance off, version 1.0.0)
  --news-json JSON       Nortification answer (default null)
  --version V            store version of the app's entry in Property (AndroidVer)
  --review-version V     version under review in Property (ReviewVer)
  --bundle NAME          bundle name of the app's entry in Property
  --android-id ID        package identifier of the app's entry in Property
  --maintenance          Property says the service is under maintenance
  --status WHAT=CODE     HTTP status of an answer
  --delay WHAT=MS        answer after MS milliseconds
  --hang WHAT            accept and never answer
WHAT is one of country, common, property, news (or CommonInfo, Property, Nortification).
)";

std::optional<std::string> AnswerName(const std::string& what) {
  static const std::map<std::string, std::string> names = {
      {"country", "country"},   {"common", "CommonInfo"},        {"CommonInfo", "CommonInfo"},
      {"property", "Property"}, {"Property", "Property"},        {"news", "Nortification"},
      {"Nortification", "Nortification"}, {"notification", "Nortification"},
  };
  auto it = names.find(what);
  if (it == names.end()) return std::nullopt;
  return it->second;
}

struct Options {
  int port = 0;
  std::map<std::string, std::string> bodies;
  std::map<std::string, int> statuses;
  std::map<std::string, int> delays;
  std::vector<std::string> hangs;
  std::map<std::string, std::string> appEntry;  // members to set on the app's Property entry
  bool maintenance = false;
};

bool Fail(const std::string& message) {
  std::cerr << "house_test_server: " << message << "\n" << kUsage;
  return false;
}

bool ParseNumber(const std::string& text, int& out) {
  try {
    std::size_t used = 0;
    out = std::stoi(text, &used);
    return used == text.size();
  } catch (const std::exception&) {
    return false;
  }
}

// WHAT=NUMBER
bool ParseAssignment(const std::string& text, std::map<std::string, int>& out) {
  const auto eq = text.find('=');
  if (eq == std::string::npos) return false;
  const auto name = AnswerName(text.substr(0, eq));
  int n = 0;
  if (!name || !ParseNumber(text.substr(eq + 1), n)) return false;
  out[*name] = n;
  return true;
}

bool ParseArgs(int argc, char** argv, Options& o) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::cout << kUsage;
      std::exit(0);
    }
    if (arg == "--maintenance") {
      o.maintenance = true;
      continue;
    }
    if (i + 1 >= argc) return Fail("missing value after " + arg);
    const std::string v = argv[++i];
    if (arg == "--port") {
      if (!ParseNumber(v, o.port) || o.port < 0 || o.port > 65535) return Fail("bad port " + v);
    } else if (arg == "--country") {
      o.bodies["country"] = v;
    } else if (arg == "--common-json") {
      o.bodies["CommonInfo"] = v;
    } else if (arg == "--property-json") {
      o.bodies["Property"] = v;
    } else if (arg == "--news-json") {
      o.bodies["Nortification"] = v;
    } else if (arg == "--version") {
      o.appEntry["AndroidVer"] = v;
    } else if (arg == "--review-version") {
      o.appEntry["ReviewVer"] = v;
    } else if (arg == "--bundle") {
      o.appEntry["Bundle"] = v;
    } else if (arg == "--android-id") {
      o.appEntry["AndroidID"] = v;
    } else if (arg == "--status") {
      if (!ParseAssignment(v, o.statuses)) return Fail("bad --status " + v);
    } else if (arg == "--delay") {
      if (!ParseAssignment(v, o.delays)) return Fail("bad --delay " + v);
    } else if (arg == "--hang") {
      const auto name = AnswerName(v);
      if (!name) return Fail("bad --hang " + v);
      o.hangs.push_back(*name);
    } else {
      return Fail("unknown option " + arg);
    }
  }
  return true;
}

// Applies --version, --maintenance and the like to the Property answer, keeping its member order.
bool EditProperty(const Options& o, std::string& body) {
  if (o.appEntry.empty() && !o.maintenance) return true;
  auto j = nlohmann::ordered_json::parse(body, nullptr, false);
  if (j.is_discarded() || !j.is_array()) return Fail("the Property answer is no JSON array");
  nlohmann::ordered_json* all = nullptr;
  nlohmann::ordered_json* app = nullptr;
  for (auto& e : j) {
    if (!e.is_object()) continue;
    const bool isAll = e.contains("Bundle") && e["Bundle"] == "All";
    if (isAll && !all) all = &e;
    if (!isAll && !app) app = &e;
  }
  if (o.maintenance) {
    if (!all) return Fail("the Property answer has no \"All\" entry");
    (*all)["Maintenance"] = "True";
  }
  if (!o.appEntry.empty()) {
    if (!app) return Fail("the Property answer has no app entry");
    for (const auto& [key, value] : o.appEntry) (*app)[key] = value;
  }
  body = j.dump();
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (!ParseArgs(argc, argv, o)) return 2;
  if (!o.bodies.count("Property")) o.bodies["Property"] = HouseTestServer::kDefaultProperty;
  if (!EditProperty(o, o.bodies["Property"])) return 2;

  // Blocked here, before the server's threads exist, so that only sigwait below receives them
  // and the server is stopped cleanly.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  std::optional<HouseTestServer> house;
  try {
    house.emplace(o.port);
  } catch (const std::exception& e) {
    std::cerr << "house_test_server: " << e.what() << "\n";
    return 1;
  }
  for (const char* what : {"country", "CommonInfo", "Property", "Nortification"}) {
    HouseTestServer::Answer a = house->Get(what);
    if (auto it = o.bodies.find(what); it != o.bodies.end()) a.body = it->second;
    if (auto it = o.statuses.find(what); it != o.statuses.end()) a.status = it->second;
    if (auto it = o.delays.find(what); it != o.delays.end()) a.delayMs = it->second;
    house->Set(what, a.status, a.body, a.delayMs);
  }
  for (const auto& what : o.hangs) house->Hang(what);
  house->OnRequest([](const HouseTestServer::Request& r) {
    std::string line = r.method + " " + r.path;
    for (const auto& [name, value] : r.fields) line += " " + name + "=" + value;
    std::fprintf(stderr, "%s\n", line.c_str());
  });

  std::printf("%d\n", house->Port());
  std::fflush(stdout);
  std::fprintf(stderr, "house test server on %s\n", house->BaseUrl().c_str());

  int received = 0;
  sigwait(&stopSignals, &received);
  std::fprintf(stderr, "house test server: stopping on signal %d\n", received);
  return 0;
}
