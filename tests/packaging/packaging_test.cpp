// The game as a user gets it: installed with `cmake --install` into a prefix of its own, and as the
// Debian package, unpacked. Each is run headless from where it landed, away from the build tree.
// The house web service as an operator gets it: its package, its systemd unit as systemd checks it.
#include <SDL.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "engine/io/CommandLine.hpp"
#include "tests/support/PictureCheck.hpp"
#include "tests/support/RefusingPort.hpp"
#include "tests/support/TempDir.hpp"

namespace fs = std::filesystem;
using eng::testsupport::RefusingPort;

namespace {

constexpr int kIconSizes[] = {16, 24, 32, 48, 64, 128, 256, 512};

struct Outcome {
  int code = -1;
  std::string out;  // standard output and error together
};

std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

Outcome Shell(const std::string& command) {
  Outcome r;
  FILE* p = popen((command + " 2>&1 </dev/null").c_str(), "r");
  if (!p) return r;
  char buf[4096];
  for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) r.out.append(buf, n);
  const int status = pclose(p);
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}


// The files a user's system gets, under `root` (a prefix, or the unpacked package's /usr).
void ExpectInstalledFiles(const fs::path& root) {
  const std::string id = MOJI_APP_ID;
  for (const fs::path& rel : {fs::path("games/mojimekuri"), fs::path("share/mojimekuri/settings.ini"),
                             fs::path("share/mojimekuri/Icon/App.png"), fs::path("share/mojimekuri/Voice/0.ogg"),
                             fs::path("share/applications") / (id + ".desktop"),
                             fs::path("share/metainfo") / (id + ".metainfo.xml"),
                             fs::path("share/man/man6/mojimekuri.6.gz"), fs::path("share/doc/mojimekuri/copyright")}) {
    EXPECT_TRUE(fs::is_regular_file(root / rel)) << (root / rel);
  }
  for (int size : kIconSizes) {
    const std::string dim = std::to_string(size) + "x" + std::to_string(size);
    eng::testsupport::ExpectDrawnPicture(root / "share/icons/hicolor" / dim / "apps" / (id + ".png"), size, size, size >= 32 ? 20 : 5);
  }
}

// Runs the game found at `root`/games for 30 frames, headless, from an unrelated working folder, and
// checks that it used the data installed beside it and drew a frame.
void ExpectRunsFrom(const fs::path& root, const TempDir& d) {
  RefusingPort closed;
  const fs::path shot = d.Root() / "shot.png";
  const std::string cmd = "cd / && env -u DISPLAY -u WAYLAND_DISPLAY " + Quote((root / "games/mojimekuri").string()) +
                          " --headless --frames 30 --seed 1 --data-dir " + Quote((d.Root() / "data").string()) +
                          " --cache-dir " + Quote((d.Root() / "cache").string()) + " --set " +
                          Quote("house.base_url=" + closed.BaseUrl()) + " --screenshot " + Quote(shot.string());
  const Outcome r = Shell(cmd);
  EXPECT_EQ(r.code, 0) << r.out;
  EXPECT_NE(r.out.find("assets " + (root / "share/mojimekuri").string() + "\n"), std::string::npos) << r.out;
  // The only errors are the refused start-up requests: every picture, sound and font was found.
  std::istringstream lines(r.out);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("[error]", 0) == 0) {
      EXPECT_NE(line.find("127.0.0.1 port " + std::to_string(closed.Port())), std::string::npos) << line;
    }
  }
  eng::testsupport::ExpectDrawnPicture(shot, 540, 960, 50);
}

}  // namespace

TEST(Install, InstalledIntoAPrefixTheGameRunsHeadlessWithItsAssets) {
  TempDir d;
  const fs::path prefix = d.Root() / "prefix";
  const Outcome install = Shell(std::string(MOJI_CMAKE) + " --install " + Quote(MOJI_BUILD_DIR) + " --prefix " +
                              Quote(prefix.string()) + " --component game");
  ASSERT_EQ(install.code, 0) << install.out;
  ExpectInstalledFiles(prefix);
  // The menu entry, the metadata and the icon as AppStream sees them together.
  const Outcome tree = Shell(std::string(MOJI_VALIDATE) + " " + MOJI_APPSTREAMCLI + " validate-tree --no-net --pedantic " +
                           Quote(prefix.string()));
  EXPECT_EQ(tree.code, 0) << tree.out;
  ExpectRunsFrom(prefix, d);
}

// The build ID a binary carries (readelf -n), or "".
std::string BuildId(const fs::path& binary) {
  const std::string notes = Shell("readelf -n " + Quote(binary.string())).out;
  const auto at = notes.find("Build ID: ");
  return at == std::string::npos ? "" : notes.substr(at + 10, notes.find_first_of(" \n", at + 10) - at - 10);
}

bool HasDebugInfo(const fs::path& binary) {
  return Shell("readelf -S " + Quote(binary.string())).out.find(".debug_info") != std::string::npos;
}

// A plain install carries no debug information (most of the unstripped binary); the debug
// component puts it apart, named by the game's build ID where gdb looks for it.
TEST(Install, TheInstalledGameIsStrippedAndItsDebugInformationInstallsApart) {
  TempDir d;
  const fs::path prefix = d.Root() / "prefix";
  for (const char* component : {"game", "debug"}) {
    const Outcome install = Shell(std::string(MOJI_CMAKE) + " --install " + Quote(MOJI_BUILD_DIR) + " --prefix " +
                                Quote(prefix.string()) + " --component " + component);
    ASSERT_EQ(install.code, 0) << install.out;
  }
  const fs::path game = prefix / "games/mojimekuri";
  EXPECT_FALSE(HasDebugInfo(game));
  const std::string id = BuildId(game);
  ASSERT_GT(id.size(), 2u);
  const fs::path debug = prefix / "lib/debug/.build-id" / id.substr(0, 2) / (id.substr(2) + ".debug");
  ASSERT_TRUE(fs::is_regular_file(debug)) << debug;
  EXPECT_TRUE(HasDebugInfo(debug));
  EXPECT_EQ(BuildId(debug), id);
}

// Hyphens as roff writes them.
std::string Hyphens(std::string_view text) {
  std::string roff;
  for (char c : text) roff += c == '-' ? std::string("\\-") : std::string(1, c);
  return roff;
}

// Every option --help lists is an entry of the manual page, and the page carries the version.
TEST(Install, TheManualPageListsEveryOptionOfTheHelpText) {
  const std::string page = ReadFile(MOJI_MANPAGE);
  ASSERT_FALSE(page.empty()) << MOJI_MANPAGE;
  EXPECT_EQ(page.rfind(".TH MOJIMEKURI 6 ", 0), 0u);
  EXPECT_NE(page.find("mojimekuri " MOJI_APP_VERSION), std::string::npos);
  const std::string usage = eng::CommandLine::Usage("mojimekuri");
  for (const eng::OptionHelp& o : eng::CommandLine::Options()) {
    SCOPED_TRACE(std::string(o.flags));
    EXPECT_NE(usage.find(std::string(o.flags)), std::string::npos);
    EXPECT_NE(page.find(".TP\n\\fB" + Hyphens(o.flags.substr(0, o.flags.find(' ')))), std::string::npos);
    EXPECT_NE(page.find("\n" + Hyphens(o.text) + "\n"), std::string::npos);
  }
}

namespace {

// The package's file list and its Depends field.
struct Package {
  fs::path file;
  std::vector<std::string> paths;
  std::string depends;
};

// Builds both packages (the game's and the house service's) and reads the one called `name`.
Package BuildPackage(const TempDir& d, const std::string& name = "mojimekuri") {
  Package p;
  const Outcome made = Shell(std::string(MOJI_CPACK) + " -G DEB --config " +
                           Quote(std::string(MOJI_BUILD_DIR) + "/CPackConfig.cmake") + " -B " +
                           Quote((d.Root() / "pkg").string()));
  EXPECT_EQ(made.code, 0) << made.out;
  std::error_code ec;
  const std::string file = name + "_" MOJI_APP_VERSION "_amd64.deb";
  for (const auto& e : fs::directory_iterator(d.Root() / "pkg", ec)) {
    if (e.path().filename() == file) p.file = e.path();
  }
  EXPECT_FALSE(p.file.empty()) << file << " not made: " << made.out;
  if (p.file.empty()) return p;
  const Outcome list = Shell(std::string(MOJI_DPKG_DEB) + " -c " + Quote(p.file.string()));
  EXPECT_EQ(list.code, 0) << list.out;
  std::istringstream lines(list.out);
  for (std::string line; std::getline(lines, line);) {
    const auto at = line.find(" ./");
    if (at != std::string::npos) p.paths.push_back(line.substr(at + 2));
  }
  p.depends = Shell(std::string(MOJI_DPKG_DEB) + " -f " + Quote(p.file.string()) + " Depends").out;
  return p;
}

bool Lists(const Package& p, const std::string& path) {
  return std::find(p.paths.begin(), p.paths.end(), path) != p.paths.end();
}

// The packages named in a Depends field, without versions.
std::set<std::string> DependedOn(const std::string& depends) {
  std::set<std::string> names;
  std::string item;
  std::istringstream in(depends);
  while (std::getline(in, item, ',')) {
    const auto b = item.find_first_not_of(" \n");
    if (b == std::string::npos) continue;
    names.insert(item.substr(b, item.find_first_of(" (\n", b) - b));
  }
  return names;
}

// Each library `binary` links to directly belongs to a package that `deps` names.
void ExpectLibrariesDeclared(const fs::path& binary, const std::set<std::string>& deps) {
  const Outcome needed = Shell("readelf -d " + Quote(binary.string()));
  ASSERT_EQ(needed.code, 0) << needed.out;
  std::istringstream lines(needed.out);
  int libraries = 0;
  for (std::string line; std::getline(lines, line);) {
    const auto open = line.find("(NEEDED)");
    if (open == std::string::npos) continue;
    const auto b = line.find('[', open), e = line.find(']', open);
    const std::string lib = line.substr(b + 1, e - b - 1);
#ifdef MOJI_SANITIZER_BUILD
    // A sanitizer build's package is for this test only; its runtime is no dependency of the program.
    if (lib.rfind("libasan.", 0) == 0 || lib.rfind("libubsan.", 0) == 0) continue;
#endif
    ++libraries;
    SCOPED_TRACE(lib);
    const Outcome owners = Shell("dpkg -S " + Quote("*/" + lib));
    ASSERT_EQ(owners.code, 0) << owners.out;
    bool declared = false;
    std::istringstream found(owners.out);
    for (std::string owner; std::getline(found, owner);) {
      const std::string names = owner.substr(0, owner.find(": "));
      std::istringstream each(names);
      for (std::string name; std::getline(each, name, ',');) {
        name = name.substr(name.find_first_not_of(' '));
        declared = declared || deps.count(name.substr(0, name.find(':')));
      }
    }
    EXPECT_TRUE(declared) << owners.out;
  }
  EXPECT_GT(libraries, 5);
}

}  // namespace

TEST(Package, TheDebianPackageHoldsTheGameItsDataAndItsMenuEntryAndRunsUnpacked) {
  TempDir d;
  const Package p = BuildPackage(d);
  ASSERT_FALSE(p.file.empty());
  const std::string id = MOJI_APP_ID;
  for (const std::string& path : std::initializer_list<std::string>{"/usr/games/mojimekuri", "/usr/share/mojimekuri/settings.ini",
                                 "/usr/share/mojimekuri/Icon/App.png", "/usr/share/applications/" + id + ".desktop",
                                 "/usr/share/metainfo/" + id + ".metainfo.xml",
                                 "/usr/share/icons/hicolor/48x48/apps/" + id + ".png",
                                 "/usr/share/man/man6/mojimekuri.6.gz", "/usr/share/doc/mojimekuri/copyright"}) {
    EXPECT_TRUE(Lists(p, path)) << path;
  }
  // Only the game: nothing outside /usr, no other program of the tree, no build-only file.
  for (const std::string& path : p.paths) {
    EXPECT_EQ(path.rfind("/usr/", 0), 0u) << path;
    EXPECT_EQ(path.find("/usr/bin/"), std::string::npos) << path;
    EXPECT_EQ(path.find("house"), std::string::npos) << path;
    EXPECT_EQ(path.find("readings"), std::string::npos) << path;
  }
  const std::set<std::string> deps = DependedOn(p.depends);
  for (const char* font : {"fonts-motoya-l-maruberi", "fonts-quicksand"}) EXPECT_TRUE(deps.count(font)) << p.depends;

  const fs::path root = d.Root() / "root";
  const Outcome unpacked = Shell(std::string("dpkg -x ") + Quote(p.file.string()) + " " + Quote(root.string()));
  ASSERT_EQ(unpacked.code, 0) << unpacked.out;
  ExpectInstalledFiles(root / "usr");

  ExpectLibrariesDeclared(root / "usr/games/mojimekuri", deps);

  ExpectRunsFrom(root / "usr", d);
}

// A real install into the system, only where that is asked for (a throw-away CI machine, as root):
// the package installs with its dependencies met, the installed game runs, and it is removed again.
TEST(Package, InstalledIntoTheSystemTheGameRunsAndIsRemovedAgain) {
  const char* wanted = std::getenv("MOJI_SYSTEM_INSTALL_TEST");
  if (geteuid() != 0 || !wanted || std::string(wanted) != "1") {
    GTEST_SKIP() << "set MOJI_SYSTEM_INSTALL_TEST=1 and run as root to install into the system";
  }
  ASSERT_NE(Shell("dpkg-query -W -f='${Status}' mojimekuri").out, "install ok installed")
      << "mojimekuri is installed already; this test installs and removes its own";
  TempDir d;
  const Package p = BuildPackage(d);
  ASSERT_FALSE(p.file.empty());
  const Outcome installed = Shell("dpkg -i " + Quote(p.file.string()));
  EXPECT_EQ(installed.code, 0) << installed.out;
  if (installed.code == 0) ExpectRunsFrom("/usr", d);
  const Outcome removed = Shell("dpkg -r mojimekuri");
  EXPECT_EQ(removed.code, 0) << removed.out;
  EXPECT_FALSE(fs::exists("/usr/games/mojimekuri"));
}

// --- the house web service's package ---------------------------------------------------------

namespace {

const char* kHouseFiles[] = {"/usr/bin/mojimekuri-house", "/etc/mojimekuri-house/house.conf",
                             "/lib/systemd/system/mojimekuri-house.service",
                             "/usr/share/doc/mojimekuri-house/server.md"};

// The unit as systemd would load it from `root`, its program where the package was unpacked.
fs::path UnitToVerify(const fs::path& root, const TempDir& d) {
  std::string unit = ReadFile(root / "lib/systemd/system/mojimekuri-house.service");
  const std::string from = "ExecStart=/usr/bin/", to = "ExecStart=" + (root / "usr/bin/").string();
  const auto at = unit.find(from);
  if (at != std::string::npos) unit.replace(at, from.size(), to);
  const fs::path out = d.Root() / "unit" / "mojimekuri-house.service";
  fs::create_directories(out.parent_path());
  std::ofstream(out) << unit;
  return out;
}

}  // namespace

TEST(Package, TheHousePackageHoldsTheServiceItsUnitAndItsSettingsAndRunsUnpacked) {
  TempDir d;
  const Package p = BuildPackage(d, "mojimekuri-house");
  ASSERT_FALSE(p.file.empty());
  for (const char* path : kHouseFiles) EXPECT_TRUE(Lists(p, path)) << path;
  for (const std::string& path : p.paths) {
    if (path.back() == '/') continue;
    EXPECT_NE(std::find(std::begin(kHouseFiles), std::end(kHouseFiles), path), std::end(kHouseFiles))
        << "unexpected file " << path;
  }
  const Outcome info = Shell(std::string(MOJI_DPKG_DEB) + " -I " + Quote(p.file.string()));
  EXPECT_EQ(info.code, 0) << info.out;
  EXPECT_NE(info.out.find("Package: mojimekuri-house\n"), std::string::npos) << info.out;
  for (const char* script : {"postinst", "prerm", "postrm", "conffiles"}) {
    EXPECT_NE(info.out.find(std::string(" ") + script + " "), std::string::npos) << script << "\n" << info.out;
  }
  const fs::path control = d.Root() / "control";
  ASSERT_EQ(Shell(std::string(MOJI_DPKG_DEB) + " -e " + Quote(p.file.string()) + " " + Quote(control.string())).code, 0);
  EXPECT_EQ(ReadFile(control / "conffiles"), "/etc/mojimekuri-house/house.conf\n");
  for (const char* script : {"postinst", "prerm", "postrm"}) {
    EXPECT_EQ(Shell("sh -n " + Quote((control / script).string())).code, 0) << script;
    EXPECT_EQ(fs::status(control / script).permissions() & fs::perms::owner_exec, fs::perms::owner_exec) << script;
  }

  const fs::path root = d.Root() / "root";
  ASSERT_EQ(Shell(std::string("dpkg -x ") + Quote(p.file.string()) + " " + Quote(root.string())).code, 0);
  ExpectLibrariesDeclared(root / "usr/bin/mojimekuri-house", DependedOn(p.depends));
  const Outcome help = Shell(Quote((root / "usr/bin/mojimekuri-house").string()) + " admin --help");
  EXPECT_EQ(help.code, 0) << help.out;
  EXPECT_NE(help.out.find("user-add NAME"), std::string::npos) << help.out;
  // The packaged settings file as the program reads it, with the store moved to a temporary folder.
  const Outcome runs = Shell(std::string(MOJI_HOUSE_RUNS) + " " + Quote((root / "usr/bin/mojimekuri-house").string()) +
                             " " + Quote((root / "etc/mojimekuri-house/house.conf").string()) + " " +
                             Quote((d.Root() / "state").string()));
  EXPECT_EQ(runs.code, 0) << runs.out;
}

// The unit as systemd checks it, and hardened: systemd's own exposure score stays low.
TEST(Package, TheHouseUnitVerifiesCleanAndIsHardened) {
  TempDir d;
  const Package p = BuildPackage(d, "mojimekuri-house");
  ASSERT_FALSE(p.file.empty());
  const fs::path root = d.Root() / "root";
  ASSERT_EQ(Shell(std::string("dpkg -x ") + Quote(p.file.string()) + " " + Quote(root.string())).code, 0);
  const fs::path unit = UnitToVerify(root, d);
  const Outcome verify =
      Shell(std::string(MOJI_VALIDATE) + " " + MOJI_SYSTEMD_ANALYZE + " verify --man=no " + Quote(unit.string()));
  EXPECT_EQ(verify.code, 0) << verify.out;
  const Outcome security = Shell(std::string(MOJI_SYSTEMD_ANALYZE) + " security --offline=yes --threshold=20 " +
                                 Quote(unit.string()));
  EXPECT_EQ(security.code, 0) << security.out;
  const std::string text = ReadFile(unit);
  for (const char* line : {"User=mojimekuri-house\n", "StateDirectory=mojimekuri-house\n", "ProtectSystem=strict\n",
                           "NoNewPrivileges=yes\n", "PrivateTmp=yes\n", "ProtectHome=yes\n",
                           "CapabilityBoundingSet=\n", "RestrictAddressFamilies=AF_INET AF_INET6 AF_UNIX\n",
                           "ExecStart=" }) {
    EXPECT_NE(text.find(std::string("\n") + line), std::string::npos) << line;
  }
  EXPECT_NE(text.find(" --config /etc/mojimekuri-house/house.conf\n"), std::string::npos) << text;
}

// A real install into the system, only where that is asked for (a throw-away CI machine, as root):
// the package makes its user and folders, the service runs (under systemd where systemd is the
// init; else the installed program as its user, with the installed settings), and it is removed.
TEST(Package, InstalledIntoTheSystemTheHouseServiceRunsAndIsRemovedAgain) {
  const char* wanted = std::getenv("MOJI_SYSTEM_INSTALL_TEST");
  if (geteuid() != 0 || !wanted || std::string(wanted) != "1") {
    GTEST_SKIP() << "set MOJI_SYSTEM_INSTALL_TEST=1 and run as root to install into the system";
  }
  ASSERT_NE(Shell("dpkg-query -W -f='${Status}' mojimekuri-house").out, "install ok installed")
      << "mojimekuri-house is installed already; this test installs and removes its own";
  const bool hadUser = Shell("getent passwd mojimekuri-house").code == 0;
  const bool hadState = fs::exists("/var/lib/mojimekuri-house");
  TempDir d;
  const Package p = BuildPackage(d, "mojimekuri-house");
  ASSERT_FALSE(p.file.empty());
  const Outcome installed = Shell("dpkg -i " + Quote(p.file.string()));
  EXPECT_EQ(installed.code, 0) << installed.out;
  if (installed.code == 0) {
    EXPECT_EQ(Shell("getent passwd mojimekuri-house").code, 0);
    EXPECT_EQ(Shell("stat -c '%a %U' /var/lib/mojimekuri-house").out, "700 mojimekuri-house\n");
    EXPECT_EQ(Shell("stat -c '%a %U:%G' /etc/mojimekuri-house/house.conf").out, "640 root:mojimekuri-house\n");
    EXPECT_NE(Shell("dpkg-query -W -f='${Conffiles}' mojimekuri-house").out.find("/etc/mojimekuri-house/house.conf"),
              std::string::npos);
    if (fs::is_directory("/run/systemd/system")) {
      Outcome active;
      for (int i = 0; i < 50 && active.out != "active\n"; ++i) {
        active = Shell("systemctl is-active mojimekuri-house.service");
        if (active.out != "active\n") usleep(100000);
      }
      EXPECT_EQ(active.out, "active\n") << Shell("journalctl -u mojimekuri-house --no-pager -n 30").out;
      Outcome health;
      for (int i = 0; i < 50 && health.out != "ok\n"; ++i) {
        health = Shell("curl -s http://127.0.0.1:8080/healthz");
        if (health.out != "ok\n") usleep(100000);
      }
      EXPECT_EQ(health.out, "ok\n");
    } else {
      std::printf("systemd is not the init here: the unit is not started; the installed program runs as its user\n");
      const Outcome runs = Shell(std::string(MOJI_HOUSE_RUNS) +
                                 " /usr/bin/mojimekuri-house /etc/mojimekuri-house/house.conf /var/lib/mojimekuri-house"
                                 " mojimekuri-house");
      EXPECT_EQ(runs.code, 0) << runs.out;
      EXPECT_TRUE(fs::exists("/var/lib/mojimekuri-house/house.sqlite"));
    }
  }
  const Outcome removed = Shell("dpkg --purge mojimekuri-house");
  EXPECT_EQ(removed.code, 0) << removed.out;
  EXPECT_FALSE(fs::exists("/usr/bin/mojimekuri-house"));
  EXPECT_FALSE(fs::exists("/lib/systemd/system/mojimekuri-house.service"));
  EXPECT_FALSE(fs::exists("/etc/mojimekuri-house/house.conf"));
  if (fs::is_directory("/run/systemd/system")) {
    EXPECT_NE(Shell("systemctl is-active mojimekuri-house.service").out, "active\n");
  }
  // The store and the user outlive a purge by design; this test leaves the machine as it found it.
  if (!hadState) {
    fs::remove_all("/var/lib/mojimekuri-house");
    fs::remove_all("/var/log/mojimekuri-house");
  }
  if (!hadUser) Shell("deluser --system mojimekuri-house");
}
