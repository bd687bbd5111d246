#include "server/AdminCli.hpp"

#include <unistd.h>

#include <cstdlib>
#include <istream>
#include <map>
#include <ostream>
#include <set>

#include "server/Answers.hpp"
#include "server/Store.hpp"
#include "server/Util.hpp"

namespace house {

const char* kAdminUsage = R"(usage: mojimekuri-house admin [--config FILE] [--set KEY=VALUE]... COMMAND
Changes what the service publishes, straight on the store named by the settings (the same
--config file as the service's); running instances pick the change up by themselves. A change
command publishes at once; after "draft" it goes into the draft that the admin page shows.
commands:
  help, --help                  this text
  user-add NAME                 create a user or set a new password (read from standard input);
                                the user's sessions end
  hash-password                 print the hash of a password read from standard input, for the
                                initial_admin_password_hash setting
  maintenance on|off            maintenance for every app
  app BUNDLE [--maintenance on|off] [--review-ver V]
  version BUNDLE OS STORE_ID VERSION    publish the newest version (OS: Android or iPhone)
  version-rm BUNDLE OS
  app-rm BUNDLE
  news-add --jp TEXT --en TEXT [--link URL] [--bundle BUNDLE] [--os OS]
  news-rm ID
  common-add iPadModel|iPhoneSize DATA
  common-rm ID
  show                          everything published, with the ids
  preview BUNDLE [OS]           the bodies a device of that app receives
  audit [N]                     the last N changes (default 20)
  draft CHANGE...               put a change (maintenance, app, version, version-rm, app-rm,
                                news-add, news-rm, common-add, common-rm) into the draft instead
  draft [show]                  the changes in the draft, with their ids and its revision
  draft drop ID                 takes one change out of the draft
  draft preview BUNDLE [OS]     the bodies a device would receive once the draft is published
  publish [REVISION]            publishes the draft in one transaction (only if it is still at
                                REVISION, when given)
  discard [REVISION]            drops the whole draft
passwords (user-add, hash-password): one line on standard input, at least 10 characters (a
character is one Unicode code point; spaces count; a final carriage return is dropped); user
names have 1 to 64 bytes. Stored as Argon2id hashes, never in the clear.
exit status: 0 done, 1 refused or failed, 2 bad usage.
)";

namespace {

std::string CliUser() {
  const char* u = std::getenv("USER");
  return "cli:" + std::string(u && *u ? u : std::to_string(getuid()));
}

// --name value pairs after the positional arguments.
bool Options(const std::vector<std::string>& a, std::size_t from, std::map<std::string, std::string>& o,
             std::ostream& err) {
  for (std::size_t i = from; i < a.size(); i += 2) {
    if (a[i].rfind("--", 0) != 0 || i + 1 >= a.size()) {
      err << "mojimekuri-house admin: expected --option value at " << a[i] << "\n";
      return false;
    }
    o[a[i].substr(2)] = a[i + 1];
  }
  return true;
}

}  // namespace

int RunAdmin(const Config& config, const std::vector<std::string>& all, std::istream& in, std::ostream& out,
             std::ostream& err) {
  if (all.empty()) {
    err << kAdminUsage;
    return 2;
  }
  if (all[0] == "help" || all[0] == "--help" || all[0] == "-h") {
    out << kAdminUsage;
    return 0;
  }
  if (!CryptoInit()) {
    err << "mojimekuri-house admin: libsodium cannot start\n";
    return 1;
  }
  auto usage = [&] {
    err << kAdminUsage;
    return 2;
  };
  auto readPassword = [&](std::string& password) {
    std::getline(in, password);
    if (!password.empty() && password.back() == '\r') password.pop_back();
    std::size_t characters = 0;  // code points: the bytes that do not continue one
    for (const unsigned char b : password) characters += (b & 0xC0) != 0x80;
    if (characters >= 10) return true;
    err << "refused: the password must have at least 10 characters\n";
    return false;
  };
  if (all[0] == "hash-password") {
    std::string password;
    if (!readPassword(password)) return 1;
    out << HashPassword(password) << "\n";
    return 0;
  }
  std::unique_ptr<Store> store;
  try {
    store = OpenStore(config.store, 1);
  } catch (const std::exception& e) {
    err << "mojimekuri-house admin: " << e.what() << "\n";
    return 1;
  }
  // "draft CHANGE...": the change command that follows goes into the draft.
  static const std::set<std::string> kDraftable = {"maintenance", "app",    "version",    "version-rm", "app-rm",
                                                  "news-add",    "news-rm", "common-add", "common-rm"};
  const bool drafting = all[0] == "draft" && all.size() > 1 && kDraftable.count(all[1]);
  const std::vector<std::string> a = drafting ? std::vector<std::string>(all.begin() + 1, all.end()) : all;
  const std::string& cmd = a[0];
  const std::string user = CliUser();
  auto apply = [&](const Change& c) {
    if (const std::string why = Validate(c); !why.empty()) {
      err << "refused: " << why << "\n";
      return 1;
    }
    try {
      if (drafting) {
        const auto rev = store->AddToDraft(c, user);
        out << "drafted: " << ActionName(c.kind) << " " << Describe(c) << " (draft revision " << rev << ")\n";
      } else {
        const auto rev = store->Apply(c, user);
        out << "saved: " << ActionName(c.kind) << " " << Describe(c) << " (revision " << rev << ")\n";
      }
      return 0;
    } catch (const std::exception& e) {
      err << "refused: " << e.what() << "\n";
      return 1;
    }
  };
  auto id = [](const std::string& s) {
    try {
      return std::stoll(s);
    } catch (const std::exception&) {
      return 0LL;
    }
  };
  try {
    if (cmd == "user-add") {
      if (a.size() != 2 || a[1].empty() || a[1].size() > 64 || !CleanText(a[1])) return usage();
      std::string password;
      if (!readPassword(password)) return 1;
      store->PutUser(a[1], HashPassword(password), user);
      out << "saved: user " << a[1] << "\n";
      return 0;
    }
    if (cmd == "maintenance") {
      if (a.size() != 2 || (a[1] != "on" && a[1] != "off")) return usage();
      Change c;
      c.kind = Change::Kind::ServiceMaintenance;
      c.flag = a[1] == "on";
      return apply(c);
    }
    if (cmd == "app") {
      std::map<std::string, std::string> o;
      if (a.size() < 2 || !Options(a, 2, o, err)) return usage();
      Change c;
      c.kind = Change::Kind::PutApp;
      c.bundle = a[1];
      // Unnamed settings keep what the app has now (in the draft, when drafting).
      Published p = drafting ? store->LoadDrafted() : store->Load(&c.bundle);
      std::erase_if(p.apps, [&](const AppRecord& r) { return r.bundle != c.bundle; });
      c.reviewVer = p.apps.empty() ? "0.0.0" : p.apps[0].reviewVer;
      c.flag = !p.apps.empty() && p.apps[0].maintenance;
      if (o.count("maintenance")) c.flag = o["maintenance"] == "on";
      if (o.count("review-ver")) c.reviewVer = o["review-ver"];
      return apply(c);
    }
    if (cmd == "version") {
      if (a.size() != 5) return usage();
      Change c;
      c.kind = Change::Kind::PutVersion;
      c.bundle = a[1];
      c.os = a[2];
      c.storeId = a[3];
      c.version = a[4];
      return apply(c);
    }
    if (cmd == "version-rm" || cmd == "app-rm") {
      if (a.size() != (cmd == "app-rm" ? 2u : 3u)) return usage();
      Change c;
      c.kind = cmd == "app-rm" ? Change::Kind::RemoveApp : Change::Kind::RemoveVersion;
      c.bundle = a[1];
      if (a.size() > 2) c.os = a[2];
      return apply(c);
    }
    if (cmd == "news-add") {
      std::map<std::string, std::string> o;
      if (!Options(a, 1, o, err)) return usage();
      Change c;
      c.kind = Change::Kind::AddNews;
      c.jp = o["jp"];
      c.en = o["en"];
      c.link = o["link"];
      c.bundle = o["bundle"];
      c.os = o["os"];
      return apply(c);
    }
    if (cmd == "news-rm" || cmd == "common-rm") {
      if (a.size() != 2) return usage();
      Change c;
      c.kind = cmd == "news-rm" ? Change::Kind::RemoveNews : Change::Kind::RemoveCommon;
      c.id = id(a[1]);
      return apply(c);
    }
    if (cmd == "common-add") {
      if (a.size() != 3) return usage();
      Change c;
      c.kind = Change::Kind::AddCommon;
      c.commonKind = a[1];
      c.commonData = a[2];
      return apply(c);
    }
    if (cmd == "draft" && a.size() >= 3 && a.size() <= 4 && a[1] == "preview") {
      const std::string os = a.size() > 3 ? a[3] : "Android";
      const Published p = store->LoadDrafted();
      out << "CommonInfo: " << CommonInfoAnswer(p) << "\nProperty: " << PropertyAnswer(p, a[2])
          << "\nNortification: " << NotificationAnswer(p, os, a[2]) << "\n";
      return 0;
    }
    if (cmd == "draft" && a.size() == 3 && a[1] == "drop") {
      const auto rev = store->DropFromDraft(id(a[2]));
      out << "dropped: " << a[2] << " (draft revision " << rev << ")\n";
      return 0;
    }
    if (cmd == "draft" && (a.size() == 1 || (a.size() == 2 && a[1] == "show"))) {
      const Draft d = store->LoadDraft();
      out << "draft revision " << d.revision << "\n";
      for (const DraftEntry& e : d.entries) {
        out << "change " << e.id << " " << e.time << " " << e.user << " " << ActionName(e.change.kind) << " "
            << Describe(e.change) << "\n";
      }
      return 0;
    }
    if ((cmd == "publish" || cmd == "discard") && a.size() <= 2) {
      std::int64_t revision = store->LoadDraft().revision;
      if (a.size() == 2) {
        revision = id(a[1]);
        if (revision <= 0) return usage();
      }
      try {
        if (cmd == "publish") {
          out << "published: the draft (revision " << store->PublishDraft(revision, user) << ")\n";
        } else {
          store->DiscardDraft(revision, user);
          out << "discarded: the draft\n";
        }
      } catch (const StoreError& e) {
        err << "refused: " << e.what() << "\n";
        return 1;
      }
      return 0;
    }
    if (cmd == "show") {
      const Published p = store->Load();
      out << "revision " << p.revision << "\nmaintenance " << (p.maintenance ? "on" : "off") << "\n";
      for (const auto& app : p.apps) {
        out << "app " << app.bundle << " maintenance " << (app.maintenance ? "on" : "off") << " review " << app.reviewVer
            << "\n";
      }
      for (const auto& v : p.versions) out << "version " << v.bundle << " " << v.os << " " << v.storeId << " " << v.version << "\n";
      for (const auto& n : p.news) {
        out << "news " << n.id << " [" << (n.bundle.empty() ? "*" : n.bundle) << " " << (n.os.empty() ? "*" : n.os)
            << "] " << n.en << (n.link.empty() ? "" : " <" + n.link + ">") << "\n";
      }
      for (const auto& c : p.common) out << "common " << c.id << " " << c.kind << " " << c.data << "\n";
      return 0;
    }
    if (cmd == "preview") {
      if (a.size() < 2 || a.size() > 3) return usage();
      const std::string os = a.size() > 2 ? a[2] : "Android";
      const Published p = store->Load();
      out << "CommonInfo: " << CommonInfoAnswer(p) << "\nProperty: " << PropertyAnswer(p, a[1])
          << "\nNortification: " << NotificationAnswer(p, os, a[1]) << "\n";
      return 0;
    }
    if (cmd == "audit") {
      const int n = a.size() > 1 ? static_cast<int>(id(a[1])) : 20;
      for (const auto& e : store->Audit(n > 0 ? n : 20)) {
        out << e.time << " " << e.user << " " << e.action << " " << e.detail << "\n";
      }
      return 0;
    }
  } catch (const std::exception& e) {
    err << "mojimekuri-house admin: " << e.what() << "\n";
    return 1;
  }
  return usage();
}

}  // namespace house
