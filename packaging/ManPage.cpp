// Writes the game's manual page (roff, section 6): mojimekuri-manpage VERSION OUT. It comes from
// the same option table as --help, so the two never disagree. Run at build time by
// packaging/CMakeLists.txt.
#include <cstdio>
#include <fstream>
#include <string>
#include <string_view>

#include "engine/io/CommandLine.hpp"

namespace {

// Backslashes and hyphens as roff wants them; a leading dot or quote would start a request.
std::string Roff(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '\\') {
      out += "\\e";
    } else if (c == '-') {
      out += "\\-";
    } else {
      out += c;
    }
  }
  if (!out.empty() && (out[0] == '.' || out[0] == '\'')) out.insert(0, "\\&");
  return out;
}

// "--seed N" as bold flags and italic values: \fB\-\-seed\fR \fIN\fR.
std::string Flags(std::string_view flags) {
  std::string out;
  std::size_t at = 0;
  while (at < flags.size()) {
    std::size_t end = flags.find(' ', at);
    if (end == std::string_view::npos) end = flags.size();
    const std::string_view word = flags.substr(at, end - at);
    if (!out.empty()) out += ' ';
    out += (word[0] == '-' ? "\\fB" : "\\fI") + Roff(word) + "\\fR";
    at = end + 1;
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: mojimekuri-manpage VERSION OUT\n", stderr);
    return 2;
  }
  const std::string version = argv[1];
  std::string page;
  page += ".TH MOJIMEKURI 6 \"\" \"mojimekuri " + Roff(version) + "\" \"Games\"\n";
  page += ".SH NAME\nmojimekuri \\- kana reading game for young children\n";
  page += ".SH SYNOPSIS\n.B mojimekuri\n[\\fIoptions\\fR]\n";
  page +=
      ".SH DESCRIPTION\n"
      "A game that trains the reading of the Japanese kana, for children of three to seven.\n"
      "The child picks hiragana or katakana and 5 or 10 questions.\n"
      "Each question shows a kana card hidden under pictures; the child drags them away\n"
      "and taps the one of four round buttons that bears the same kana.\n"
      "The time of the whole game is the score, and the best time of each mode is kept.\n"
      ".PP\n"
      "Escape quits at once.\n";
  page += ".SH OPTIONS\n";
  for (const eng::OptionHelp& o : eng::CommandLine::Options()) {
    page += ".TP\n" + Flags(o.flags) + "\n" + Roff(o.text) + "\n";
  }
  page +=
      ".SH ENVIRONMENT\n"
      ".TP\n.B LANGUAGE\\fR, \\fBLC_ALL\\fR, \\fBLC_MESSAGES\\fR, \\fBLANG\n"
      "The system language (Japanese or English), in this order; \\fB\\-\\-lang\\fR overrides them.\n"
      ".TP\n.B XDG_DATA_HOME\\fR, \\fBXDG_CACHE_HOME\n"
      "Where the best times and the cache are kept (in a folder \\fImojimekuri\\fR).\n"
      "With \\fB\\-\\-headless\\fR none of these is read: English, and the folder\n"
      "\\fImojimekuri-headless\\fR of the temporary folder unless \\fB\\-\\-data\\-dir\\fR names one.\n"
      ".SH FILES\n"
      ".TP\n.I share/mojimekuri/\n"
      "The pictures and sounds, beside the game's folder (\\fI../share/mojimekuri\\fR from it).\n"
      ".TP\n.I share/mojimekuri/settings.ini\n"
      "The settings (\\fIkey\\fR=\\fIvalue\\fR); \\fB\\-\\-set\\fR overrides one.\n"
      ".SH EXIT STATUS\n"
      "0 when the run ends normally; 1 when a screenshot or the scene dump cannot be written;\n"
      "2 on a bad command line or without the pictures or the font;\n"
      "3 when \\fB\\-\\-autoplay\\fR cannot go on (an update or maintenance notice).\n";
  std::ofstream out(argv[2], std::ios::binary);
  out << page;
  out.close();
  if (!out) {
    std::fprintf(stderr, "mojimekuri-manpage: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
