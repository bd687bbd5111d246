#include "engine/io/CommandLine.hpp"

#include <algorithm>
#include <charconv>
#include <system_error>

#include "engine/core/Text.hpp"
#include "engine/io/Settings.hpp"

namespace eng {

namespace {

constexpr int kMaxScreenSide = 16384;

bool IsOption(std::string_view token) { return token.size() > 2 && token.substr(0, 2) == "--"; }

bool AllDigits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

template <class T>
bool ParseNumber(std::string_view s, T& out) {
  if (!AllDigits(s)) return false;
  const auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc() && ptr == s.data() + s.size();
}


class Parser {
 public:
  Parser(const std::vector<std::string>& args, CommandLine& out) : args_(args), out_(out) {}

  void Run() {
    while (i_ < args_.size() && out_.Ok()) One(args_[i_++]);
  }

 private:
  void Fail(std::string text) {
    if (out_.Ok()) out_.error = std::move(text) + " (see --help)";
  }

  // The option's value: the next token, unless there is none or it is another option.
  std::optional<std::string> Value(std::string_view option, std::string_view what) {
    if (i_ >= args_.size() || IsOption(args_[i_])) {
      Fail(std::string(option) + " needs " + std::string(what));
      return std::nullopt;
    }
    return args_[i_++];
  }

  void Text(std::string_view option, std::optional<std::string>& field, std::string_view what) {
    if (auto v = Value(option, what)) field = std::move(*v);
  }

  void Folder(std::string_view option, std::optional<std::string>& field, const char* settingKey) {
    if (auto v = Value(option, "a folder")) {
      out_.settings.emplace_back(settingKey, *v);
      field = std::move(*v);
    }
  }

  template <class T>
  void Number(std::string_view option, std::optional<T>& field) {
    auto v = Value(option, "a number");
    if (!v) return;
    T n{};
    if (!ParseNumber(*v, n)) return Fail(std::string(option) + " needs a whole number, got '" + *v + "'");
    field = n;
  }

  void One(const std::string& token) {
    if (token == "--headless") {
      out_.headless = true;
    } else if (token == "--realtime") {
      out_.realtime = true;
    } else if (token == "--help" || token == "-h") {
      out_.help = true;
    } else if (token == "--version") {
      out_.version = true;
    } else if (token == "--seed") {
      Number(token, out_.seed);
    } else if (token == "--frames") {
      Number(token, out_.frames);
    } else if (token == "--data-dir") {
      Folder(token, out_.dataDir, "data_dir");
    } else if (token == "--cache-dir") {
      Folder(token, out_.cacheDir, "cache_dir");
    } else if (token == "--lang") {
      auto v = Value(token, "ja or en");
      if (!v) return;
      if (*v != "ja" && *v != "en") return Fail("--lang needs ja or en, got '" + *v + "'");
      out_.settings.emplace_back("lang", *v);
      out_.lang = std::move(*v);
    } else if (token == "--screen") {
      Screen();
    } else if (token == "--set") {
      auto v = Value(token, "key=value");
      if (!v) return;
      const std::string_view pair = *v;
      const auto eq = pair.find('=');
      const std::string_view key = eq == std::string_view::npos ? std::string_view() : Trim(pair.substr(0, eq));
      if (key.empty()) return Fail("--set needs key=value, got '" + *v + "'");
      out_.settings.emplace_back(std::string(key), std::string(Trim(pair.substr(eq + 1))));
    } else if (token == "--screenshot") {
      Text(token, out_.screenshot, "a file");
    } else if (token == "--screenshots") {
      Text(token, out_.screenshots, "a folder");
    } else if (token == "--dump-scene") {
      Text(token, out_.dumpScene, "a file");
    } else if (token == "--play") {
      Text(token, out_.play, "a mode");
    } else if (token == "--autoplay") {
      // The mode is optional, so only a token that can be one is taken.
      if (i_ < args_.size() && (AllDigits(args_[i_]) || args_[i_] == "all")) {
        out_.autoplay = args_[i_++];
      } else {
        out_.autoplay = "";
      }
    } else if (IsOption(token)) {
      Fail("unknown option '" + token + "'");
    } else {
      Fail("unexpected argument '" + token + "'");
    }
  }

  void Screen() {
    auto v = Value("--screen", "a size WxH");
    if (!v) return;
    const auto x = v->find_first_of("xX");
    ScreenSize size;
    const bool ok = x != std::string::npos && ParseNumber(std::string_view(*v).substr(0, x), size.width) &&
                    ParseNumber(std::string_view(*v).substr(x + 1), size.height) && size.width > 0 &&
                    size.height > 0 && size.width <= kMaxScreenSide && size.height <= kMaxScreenSide;
    if (!ok) return Fail("--screen needs a size like 540x960, got '" + *v + "'");
    out_.screen = size;
  }

  const std::vector<std::string>& args_;
  CommandLine& out_;
  std::size_t i_ = 0;
};

}  // namespace

void CommandLine::ApplyTo(Settings& target) const { target.Apply(settings); }

CommandLine CommandLine::Parse(int argc, const char* const* argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i] ? argv[i] : "");
  return Parse(args);
}

CommandLine CommandLine::Parse(const std::vector<std::string>& args) {
  CommandLine out;
  Parser(args, out).Run();
  return out;
}

namespace {

// One table for --help and the manual page.
constexpr OptionHelp kOptions[] = {
    {"--headless", "run without a window on fixed device facts (off-screen drawing, silent audio)"},
    {"--realtime", "headless: pace frames to the wall clock"},
    {"--seed N", "seed the shared random generator"},
    {"--data-dir DIR", "persistent data folder (setting data_dir)"},
    {"--cache-dir DIR", "cache folder (setting cache_dir)"},
    {"--lang ja|en", "system language (setting lang)"},
    {"--screen WxH", "window or off-screen size in pixels"},
    {"--frames N", "stop after N frames"},
    {"--set key=value", "override a setting (repeatable, later wins)"},
    {"--screenshot FILE", "save the last frame as PNG"},
    {"--screenshots DIR", "save pictures of each screen into DIR"},
    {"--dump-scene FILE", "write the object tree as JSON"},
    {"--play MODE", "start straight into a game mode"},
    {"--autoplay [MODE|all]", "play through by itself"},
    {"-h, --help", "show this text"},
    {"--version", "show the app's version"},
};
constexpr std::size_t kFlagColumn = 23;

}  // namespace

std::span<const OptionHelp> CommandLine::Options() { return kOptions; }

std::string CommandLine::Usage(std::string_view program) {
  std::string text = "usage: " + std::string(program) + " [options]\n";
  for (const OptionHelp& o : kOptions) {
    std::string flags(o.flags);
    flags.resize(std::max(flags.size() + 1, kFlagColumn), ' ');
    text += "  " + flags + std::string(o.text) + "\n";
  }
  return text;
}

}  // namespace eng
