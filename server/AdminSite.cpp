// The admin page: login, the published state with a form for each change (each goes into the
// draft), the draft with publish and discard, the preview of the draft beside what is published
// (the bodies a device receives, and the game's web build in a phone-shaped frame), and the audit
// log. Plain server-rendered HTML; no script of its own.
#include <cstdio>
#include <sstream>

#include "server/Service.hpp"
#include "server/Util.hpp"

namespace house {

namespace {

const char* kSessionCookie = "mh_session";
const char* kLoginCookie = "mh_login";
// A browser that has logged in as a user before, and has made no failed attempt since, keeps
// this cookie (30 days, sent to /login only). Its holder's password is checked even when its
// address or its user name is over the limit: whoever shares the admin's address, or guesses at
// the admin's name, cannot lock the admin out. The service keeps its hash beside the sessions;
// the hash is taken with a prefix, so that it can never be presented as a session token, and
// the record's CSRF field holds kKnownMark. A failed attempt with it deletes it.
const char* kKnownCookie = "mh_known";
const char* kKnownMark = "known-browser";
constexpr int kKnownDays = 30;

const char* kStyle = R"(body{font-family:sans-serif;margin:0;background:#f6f4ef;color:#222}
header{background:#2b5d8a;color:#fff;padding:.6em 1em;display:flex;justify-content:space-between;align-items:center}
header h1{font-size:1.2em;margin:0}main{padding:1em;max-width:70em}
section{background:#fff;border:1px solid #ddd;border-radius:6px;padding:.8em 1em;margin:0 0 1em}
h2{font-size:1.05em;margin:.2em 0 .6em}table{border-collapse:collapse;margin:.3em 0}
td,th{border:1px solid #ddd;padding:.25em .5em;text-align:left;vertical-align:top}
label{display:inline-block;margin:.2em .8em .2em 0}input[type=text],input[type=password],textarea{font:inherit}
textarea{width:30em;height:3.5em}pre{background:#f0f0f0;padding:.5em;white-space:pre-wrap;word-break:break-all}
.msg{padding:.5em 1em;border-radius:4px;margin:0 0 1em}.ok{background:#dff0d8}.err{background:#f2dede}
form.inline{display:inline}button{font:inherit;cursor:pointer}.muted{color:#666}
.sides{display:flex;gap:1.5em;flex-wrap:wrap}.side{flex:0 0 auto;width:414px}.side pre{max-height:12em;overflow:auto}
.phone{width:390px;height:844px;border:12px solid #222;border-radius:36px;overflow:hidden;background:#fdf6e3}
.phone iframe{border:0;display:block;width:390px;height:844px})";

// How long a preview frame's token lets its game read the draft (and never past its session).
constexpr int kPreviewSeconds = 15 * 60;

std::string Page(const std::string& title, const std::string& body) {
  return "<!doctype html><html lang=\"en\"><head><meta charset=\"utf-8\"><title>" + HtmlEscape(title) +
         "</title><meta name=\"viewport\" content=\"width=device-width\"><style>" + kStyle + "</style></head><body>" +
         body + "</body></html>";
}

// `frames`: the origin whose pages the page may show in a frame (the web build's), or none.
void Html(HttpResponse& res, int status, std::string html, const std::string& frames = "") {
  res.status = status;
  res.contentType = "text/html; charset=utf-8";
  res.body = std::move(html);
  res.Add("Cache-Control", "no-store");
  res.Add("Content-Security-Policy",
          "default-src 'none'; style-src 'unsafe-inline'; img-src 'self'; form-action 'self'; frame-ancestors 'none'; "
          "base-uri 'none'" +
              (frames.empty() ? std::string() : "; frame-src " + frames));
  res.Add("X-Frame-Options", "DENY");
  res.Add("Referrer-Policy", "no-referrer");
}

void Redirect(HttpResponse& res, const std::string& to) {
  res.status = 303;
  res.body.clear();
  res.Add("Location", to);
  res.Add("Cache-Control", "no-store");
}

std::string Hidden(const std::string& csrf) {
  return "<input type=\"hidden\" name=\"csrf\" value=\"" + HtmlEscape(csrf) + "\">";
}

std::string QueryValue(const std::string& query, const std::string& name) {
  const auto form = ParseForm(query, FormLimits{32, 64, 512});
  if (!form) return {};
  const auto it = form->find(name);
  return it == form->end() ? std::string() : it->second;
}

std::string OsSelect(const std::string& name, bool allowAny, const std::string& chosen = "Android") {
  std::string s = "<select name=\"" + name + "\">";
  if (allowAny) s += std::string("<option value=\"\"") + (chosen.empty() ? " selected" : "") + ">every platform</option>";
  for (const char* os : {"Android", "iPhone"}) {
    s += std::string("<option") + (chosen == os ? " selected" : "") + ">" + os + "</option>";
  }
  return s + "</select>";
}

}  // namespace

std::string Service::CookieAttributes(const HttpRequest& req) const {
  return std::string("; Path=/; HttpOnly; SameSite=Strict") + (req.tls ? "; Secure" : "");
}

std::optional<Service::Session> Service::CurrentSession(const HttpRequest& req) {
  const std::string token = CookieValue(req.Header("cookie"), kSessionCookie);
  if (token.size() != 64) return std::nullopt;
  const std::string hash = TokenHash(token);
  const auto s = store_->GetSession(hash, UnixNow());
  if (!s || s->csrf == kKnownMark) return std::nullopt;
  return Session{hash, s->user, s->csrf};
}

void Service::LoginPage(const HttpRequest& req, HttpResponse& res, int status, const std::string& message) {
  const std::string token = RandomHex(16);
  res.Add("Set-Cookie", std::string(kLoginCookie) + "=" + token + CookieAttributes(req) + "; Max-Age=3600");
  std::string body = "<header><h1>mojimekuri house service</h1></header><main><section><h2>Log in</h2>";
  if (!message.empty()) body += "<p class=\"msg err\" id=\"message\">" + HtmlEscape(message) + "</p>";
  if (store_->UserCount() == 0) {
    body += "<p class=\"msg err\">No admin user exists yet. Create one on the server with "
            "<code>mojimekuri-house admin user-add NAME</code>.</p>";
  }
  body += "<form method=\"post\" action=\"/login\"><input type=\"hidden\" name=\"login_token\" value=\"" + token +
          "\"><label>User <input type=\"text\" name=\"user\" id=\"user\" autocomplete=\"username\" required></label>"
          "<label>Password <input type=\"password\" name=\"password\" id=\"password\" "
          "autocomplete=\"current-password\" required></label><button type=\"submit\" id=\"login\">Log in</button>"
          "</form></section></main>";
  Html(res, status, Page("Log in - mojimekuri house service", body));
}

std::string Service::KnownBrowser(const HttpRequest& req, const std::string& user) {
  const std::string token = CookieValue(req.Header("cookie"), kKnownCookie);
  if (token.size() != 64) return {};
  const std::string hash = TokenHash(std::string(kKnownCookie) + "\n" + token);
  const auto s = store_->GetSession(hash, UnixNow());
  return s && s->csrf == kKnownMark && s->user == user ? hash : std::string();
}

void Service::Login(const HttpRequest& req, HttpResponse& res) {
  const auto form = ParseForm(req.body, FormLimits{8, 64, 1024});
  const std::string client = ClientAddress(req);
  if (!form) {
    log_->Event("admin", client, "refused a login form that is malformed or not UTF-8 text");
    LoginPage(req, res, 400, "The form could not be read.");
    return;
  }
  auto get = [&](const char* n) {
    const auto it = form->find(n);
    return it == form->end() ? std::string() : it->second;
  };
  if (!SameSecret(get("login_token"), CookieValue(req.Header("cookie"), kLoginCookie))) {
    LoginPage(req, res, 403, "The login form has expired or did not come from this page; try again.");
    return;
  }
  const std::string user = get("user");
  const std::string known = KnownBrowser(req, user);
  if (known.empty()) {
    if (const int wait = accounts_.Wait(user); wait > 0) {
      res.Add("Retry-After", std::to_string(wait));
      log_->Event("admin", client, "login refused: the user name waits after failed logins");
      LoginPage(req, res, 429, "Too many failed logins for this user; try again in " + std::to_string(wait) + " s.");
      return;
    }
    if (!logins_.Allow(client)) {
      res.Add("Retry-After", "60");
      LoginPage(req, res, 429, "Too many login attempts; wait a minute.");
      return;
    }
  }
  // What the browser gets when no check can start now; the check, once started, replaces it.
  res.Add("Retry-After", "5");
  LoginPage(req, res, 503, "The service is busy checking other logins; try again in a few seconds.");
  const std::string password = get("password");
  res.later = [this, &req, &res, client, user, password, known](std::function<void()> resume) {
    const bool counted = known.empty();
    const bool started = hashes_->TrySubmit([this, &req, &res, client, user, password, known, counted, resume] {
      FinishLogin(req, res, client, user, password, known, counted);
      resume();
    });
    if (!started) {
      if (counted) logins_.Refund(client);
      log_->Event("admin", client, "login refused: too many password checks waiting");
    }
    return started;
  };
}

void Service::FinishLogin(const HttpRequest& req, HttpResponse& res, const std::string& client, const std::string& user,
                          const std::string& password, const std::string& knownHash, bool countedForAddress) {
  res = HttpResponse{};
  try {
    const auto hash = store_->UserHash(user);
    // An unknown user costs as much as a wrong password.
    std::call_once(dummyOnce_, [this] { dummyHash_ = HashPassword(RandomHex(16)); });
    const bool ok = CheckPassword(hash ? *hash : dummyHash_, password) && hash;
    if (!ok) {
      accounts_.Failed(user);
      if (!knownHash.empty()) {
        store_->DeleteSession(knownHash);
        res.Add("Set-Cookie", std::string(kKnownCookie) + "=; Path=/login; HttpOnly; SameSite=Strict" +
                                  (req.tls ? "; Secure" : "") + "; Max-Age=0");
      }
      log_->Event("admin", client, "login refused");
      LoginPage(req, res, 401, "Wrong user name or password.");
      return;
    }
    accounts_.Succeeded(user);
    if (countedForAddress) logins_.Refund(client);  // the address limit counts failures
    const std::string token = RandomHex(32);
    SessionRecord s{user, RandomHex(32), UnixNow() + config_.sessionHours * 3600LL};
    store_->PutSession(TokenHash(token), s);
    if (!knownHash.empty()) store_->DeleteSession(knownHash);
    const std::string knownToken = RandomHex(32);
    store_->PutSession(TokenHash(std::string(kKnownCookie) + "\n" + knownToken),
                       SessionRecord{user, kKnownMark, UnixNow() + kKnownDays * 86400LL});
    log_->Event("admin", client, "login " + user);
    res.Add("Set-Cookie", std::string(kSessionCookie) + "=" + token + CookieAttributes(req) +
                              "; Max-Age=" + std::to_string(config_.sessionHours * 3600));
    res.Add("Set-Cookie", std::string(kLoginCookie) + "=" + CookieAttributes(req) + "; Max-Age=0");
    res.Add("Set-Cookie", std::string(kKnownCookie) + "=" + knownToken + "; Path=/login; HttpOnly; SameSite=Strict" +
                              (req.tls ? "; Secure" : "") + "; Max-Age=" + std::to_string(kKnownDays * 86400));
    Redirect(res, "/");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "mojimekuri-house: login failed: %s\n", OneLine(e.what()).c_str());
    res = HttpResponse{};
    res.Text(503, "Error: the store is unavailable; see the service's log\n");
  }
}

void Service::HandleAdmin(const HttpRequest& req, HttpResponse& res) {
  if (!rate_.Allow("admin " + ClientAddress(req))) {
    res.Add("Retry-After", "1");
    res.Text(429, "Error: too many requests\n");
    return;
  }
  try {
    if (req.path == "/login") {
      if (req.method == "POST") {
        Login(req, res);
      } else {
        LoginPage(req, res, 200, "");
      }
      return;
    }
    const auto session = CurrentSession(req);
    if (!session) {
      if (req.method == "GET" && (req.path == "/" || req.path == "/preview")) {
        Redirect(res, "/login");
      } else {
        res.Text(401, "Error: log in first\n");
      }
      return;
    }
    if (req.method == "GET" && req.path == "/") {
      const std::string saved = QueryValue(req.query, "saved");
      const char* message = saved == "draft"       ? "Added to the draft: devices get it once the draft is published."
                            : saved == "published" ? "Published."
                            : saved == "discarded" ? "The draft is discarded."
                            : saved == "dropped"   ? "Taken out of the draft."
                            : saved.empty()        ? ""
                                                   : "Saved.";
      Dashboard(req, res, *session, 200, message, false);
      return;
    }
    if (req.method == "POST" && req.path == "/logout") {
      const auto form = ParseForm(req.body, FormLimits{8, 64, 256});
      if (!form || !form->count("csrf") || !SameSecret(form->at("csrf"), session->csrf)) {
        res.Text(403, "Error: the form has no valid CSRF token; reload the page\n");
        return;
      }
      store_->DeleteSession(session->tokenHash);
      res.Add("Set-Cookie", std::string(kSessionCookie) + "=" + CookieAttributes(req) + "; Max-Age=0");
      Redirect(res, "/login");
      return;
    }
    if (req.method == "POST" && req.path.rfind("/change/", 0) == 0) {
      ChangeRequest(req, res, *session, req.path.substr(8));
      return;
    }
    if (req.method == "POST" && req.path.rfind("/draft/", 0) == 0) {
      DraftRequest(req, res, *session, req.path.substr(7));
      return;
    }
    res.Text(404, "Error: not found\n");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "mojimekuri-house: admin request failed: %s\n", OneLine(e.what()).c_str());
    res = HttpResponse{};
    res.Text(503, "Error: the store is unavailable; see the service's log\n");
  }
}

void Service::ChangeRequest(const HttpRequest& req, HttpResponse& res, const Session& s, const std::string& action) {
  const auto form = ParseForm(req.body, FormLimits{32, 64, config_.fieldBytes});
  if (!form) {
    log_->Event("admin", req.client, "refused a change form that is malformed or not UTF-8 text");
    Dashboard(req, res, s, 400, "The form could not be read.", true);
    return;
  }
  auto get = [&](const char* n) {
    const auto it = form->find(n);
    return it == form->end() ? std::string() : it->second;
  };
  if (!SameSecret(get("csrf"), s.csrf)) {
    log_->Event("admin", req.peer, "change without a valid CSRF token refused");
    res.Text(403, "Error: the form has no valid CSRF token; reload the page\n");
    return;
  }
  auto id = [&] {
    try {
      return std::stoll(get("id"));
    } catch (const std::exception&) {
      return 0LL;
    }
  };
  Change c;
  c.bundle = get("bundle");
  c.os = get("os");
  if (action == "maintenance") {
    c.kind = Change::Kind::ServiceMaintenance;
    c.flag = get("maintenance") == "on";
  } else if (action == "app") {
    c.kind = Change::Kind::PutApp;
    c.flag = get("maintenance") == "on";
    c.reviewVer = get("review_ver").empty() ? "0.0.0" : get("review_ver");
  } else if (action == "version") {
    c.kind = Change::Kind::PutVersion;
    c.storeId = get("store_id");
    c.version = get("version");
  } else if (action == "version-remove") {
    c.kind = Change::Kind::RemoveVersion;
  } else if (action == "app-remove") {
    c.kind = Change::Kind::RemoveApp;
  } else if (action == "news") {
    c.kind = Change::Kind::AddNews;
    c.jp = get("jp");
    c.en = get("en");
    c.link = get("link");
  } else if (action == "news-remove") {
    c.kind = Change::Kind::RemoveNews;
    c.id = id();
  } else if (action == "common") {
    c.kind = Change::Kind::AddCommon;
    c.commonKind = get("kind");
    c.commonData = get("data");
  } else if (action == "common-remove") {
    c.kind = Change::Kind::RemoveCommon;
    c.id = id();
  } else {
    res.Text(404, "Error: no such change\n");
    return;
  }
  const std::string refused = AddToDraft(c, s.user);
  if (!refused.empty()) {
    Dashboard(req, res, s, 400, refused, true);
    return;
  }
  Redirect(res, "/?saved=draft");
}

void Service::DraftRequest(const HttpRequest& req, HttpResponse& res, const Session& s, const std::string& action) {
  const auto form = ParseForm(req.body, FormLimits{8, 64, 256});
  if (!form || !form->count("csrf") || !SameSecret(form->at("csrf"), s.csrf)) {
    log_->Event("admin", req.peer, "draft request without a valid CSRF token refused");
    res.Text(403, "Error: the form has no valid CSRF token; reload the page\n");
    return;
  }
  auto number = [&](const char* n) -> std::int64_t {
    try {
      return form->count(n) ? std::stoll(form->at(n)) : -1;
    } catch (const std::exception&) {
      return -1;
    }
  };
  std::string refused;
  const char* saved = "";
  if (action == "publish") {
    refused = PublishDraft(number("draft"), s.user);
    saved = "published";
  } else if (action == "discard") {
    refused = DiscardDraft(number("draft"), s.user);
    saved = "discarded";
  } else if (action == "drop") {
    refused = DropFromDraft(number("id"));
    saved = "dropped";
  } else {
    res.Text(404, "Error: no such draft action\n");
    return;
  }
  if (!refused.empty()) {
    Dashboard(req, res, s, 400, refused, true);
    return;
  }
  Redirect(res, "/?saved=" + std::string(saved));
}

void Service::Dashboard(const HttpRequest& req, HttpResponse& res, const Session& s, int status,
                        const std::string& message, bool error) {
  const Published p = store_->Load();
  const Draft draft = store_->LoadDraft();
  // What publishing the draft would leave; the published state while the draft cannot apply.
  Published d = p;
  std::string draftProblem;
  if (!draft.entries.empty()) {
    try {
      d = store_->LoadDrafted();
    } catch (const StoreError& e) {
      const std::string what = e.what();
      draftProblem = what.rfind("no ", 0) == 0 ? "The draft no longer applies: not found: " + what.substr(3) +
                                                     ". Drop that change or discard the draft."
                                               : "The draft cannot be applied; see the service's log.";
      if (what.rfind("no ", 0) != 0) {
        std::fprintf(stderr, "mojimekuri-house: cannot apply the draft: %s\n", OneLine(what).c_str());
      }
    }
  }
  const std::string csrf = Hidden(s.csrf);
  std::ostringstream b;
  b << "<header><h1>mojimekuri house service</h1><div>" << HtmlEscape(s.user)
    << " <form class=\"inline\" method=\"post\" action=\"/logout\">" << csrf
    << "<button type=\"submit\" id=\"logout\">Log out</button></form></div></header><main>";
  if (!message.empty()) {
    b << "<p class=\"msg " << (error ? "err" : "ok") << "\" id=\"message\">" << HtmlEscape(message) << "</p>";
  }

  b << "<section id=\"draft\"><h2>Draft</h2>";
  if (draft.entries.empty()) {
    b << "<p class=\"muted\" id=\"draft-empty\">No change is waiting. The changes made below go into the draft; "
         "devices get them when it is published.</p>";
  } else {
    b << "<p>Waiting to be published, in this order; devices get what is published until then.</p><table "
         "id=\"draft-changes\"><tr><th>#</th><th>Time (UTC)</th><th>User</th><th>Change</th><th>Detail</th><th></th>"
         "</tr>";
    for (const DraftEntry& e : draft.entries) {
      b << "<tr><td>" << e.id << "</td><td>" << HtmlEscape(e.time) << "</td><td>" << HtmlEscape(e.user) << "</td><td>"
        << ActionName(e.change.kind) << "</td><td>" << HtmlEscape(Describe(e.change))
        << "</td><td><form class=\"inline\" method=\"post\" action=\"/draft/drop\">" << csrf
        << "<input type=\"hidden\" name=\"id\" value=\"" << e.id << "\"><button type=\"submit\">Drop</button></form>"
        << "</td></tr>";
    }
    b << "</table>";
    if (!draftProblem.empty()) b << "<p class=\"msg err\" id=\"draft-problem\">" << HtmlEscape(draftProblem) << "</p>";
    const std::string revision = "<input type=\"hidden\" name=\"draft\" value=\"" + std::to_string(draft.revision) + "\">";
    b << "<form class=\"inline\" method=\"post\" action=\"/draft/publish\">" << csrf << revision
      << "<button type=\"submit\" id=\"publish-draft\">Publish " << draft.entries.size()
      << (draft.entries.size() == 1 ? " change" : " changes") << "</button></form> "
      << "<form class=\"inline\" method=\"post\" action=\"/draft/discard\">" << csrf << revision
      << "<button type=\"submit\" id=\"discard-draft\">Discard the draft</button></form>";
  }
  b << "</section>";

  b << "<section id=\"service\"><h2>Service</h2><p>Maintenance for every app: <strong id=\"service-maintenance\">"
    << (p.maintenance ? "on" : "off") << "</strong>";
  if (d.maintenance != p.maintenance) {
    b << " (in the draft: <strong id=\"draft-maintenance\">" << (d.maintenance ? "on" : "off") << "</strong>)";
  }
  b << "</p><form method=\"post\" action=\"/change/maintenance\">" << csrf
    << "<input type=\"hidden\" name=\"maintenance\" value=\"" << (d.maintenance ? "off" : "on") << "\">"
    << "<button type=\"submit\" id=\"toggle-maintenance\">Switch maintenance " << (d.maintenance ? "off" : "on")
    << "</button></form></section>";

  b << "<section id=\"apps\"><h2>Apps and versions (published)</h2><table><tr><th>App key</th><th>Maintenance</th>"
       "<th>Review version</th><th>Platform</th><th>Store identifier</th><th>Version</th><th></th></tr>";
  for (const AppRecord& a : p.apps) {
    bool any = false;
    for (const VersionRecord& v : p.versions) {
      if (v.bundle != a.bundle) continue;
      any = true;
      b << "<tr><td>" << HtmlEscape(a.bundle) << "</td><td>" << (a.maintenance ? "on" : "off") << "</td><td>"
        << HtmlEscape(a.reviewVer) << "</td><td>" << HtmlEscape(v.os) << "</td><td>" << HtmlEscape(v.storeId)
        << "</td><td>" << HtmlEscape(v.version) << "</td><td><form class=\"inline\" method=\"post\" "
        << "action=\"/change/version-remove\">" << csrf << "<input type=\"hidden\" name=\"bundle\" value=\""
        << HtmlEscape(a.bundle) << "\"><input type=\"hidden\" name=\"os\" value=\"" << HtmlEscape(v.os)
        << "\"><button type=\"submit\">Withdraw</button></form></td></tr>";
    }
    if (!any) {
      b << "<tr><td>" << HtmlEscape(a.bundle) << "</td><td>" << (a.maintenance ? "on" : "off") << "</td><td>"
        << HtmlEscape(a.reviewVer) << "</td><td colspan=\"3\" class=\"muted\">no version published: devices get the "
        << "service-wide record only</td><td><form class=\"inline\" method=\"post\" action=\"/change/app-remove\">"
        << csrf << "<input type=\"hidden\" name=\"bundle\" value=\"" << HtmlEscape(a.bundle)
        << "\"><button type=\"submit\">Remove</button></form></td></tr>";
    }
  }
  b << "</table><form method=\"post\" action=\"/change/version\" id=\"version-form\">" << csrf
    << "<h3>A new version</h3><label>App key <input type=\"text\" name=\"bundle\" required></label>"
    << "<label>Platform " << OsSelect("os", false) << "</label><label>Store identifier "
    << "<input type=\"text\" name=\"store_id\" required></label><label>Version <input type=\"text\" name=\"version\" "
    << "placeholder=\"1.2.0\" required></label><button type=\"submit\" id=\"add-version\">Add to the draft</button>"
    << "</form><form method=\"post\" action=\"/change/app\" id=\"app-form\">" << csrf
    << "<h3>App settings</h3><label>App key <input type=\"text\" name=\"bundle\" required></label>"
    << "<label><input type=\"checkbox\" name=\"maintenance\" value=\"on\"> maintenance for this app</label>"
    << "<label>Review version <input type=\"text\" name=\"review_ver\" value=\"0.0.0\"></label>"
    << "<button type=\"submit\" id=\"save-app\">Add to the draft</button></form></section>";

  b << "<section id=\"news\"><h2>News (published)</h2><table><tr><th>#</th><th>App</th><th>Platform</th>"
       "<th>Japanese</th><th>English</th><th>Link</th><th></th></tr>";
  for (const NewsItem& n : p.news) {
    b << "<tr><td>" << n.id << "</td><td>" << (n.bundle.empty() ? "every app" : HtmlEscape(n.bundle)) << "</td><td>"
      << (n.os.empty() ? "every platform" : HtmlEscape(n.os)) << "</td><td>" << HtmlEscape(n.jp) << "</td><td>"
      << HtmlEscape(n.en) << "</td><td>" << HtmlEscape(n.link) << "</td><td><form class=\"inline\" method=\"post\" "
      << "action=\"/change/news-remove\">" << csrf << "<input type=\"hidden\" name=\"id\" value=\"" << n.id
      << "\"><button type=\"submit\">Withdraw</button></form></td></tr>";
  }
  b << "</table><form method=\"post\" action=\"/change/news\" id=\"news-form\">" << csrf
    << "<label>App key <input type=\"text\" name=\"bundle\" placeholder=\"empty: every app\"></label><label>Platform "
    << OsSelect("os", true, "") << "</label><br><label>Japanese<br><textarea name=\"jp\" id=\"news-jp\" required>"
    << "</textarea></label><label>English<br><textarea name=\"en\" id=\"news-en\" required></textarea></label><br>"
    << "<label>Link <input type=\"text\" name=\"link\" id=\"news-link\" size=\"50\" placeholder=\"https://...\">"
    << "</label><button type=\"submit\" id=\"add-news\">Add news to the draft</button></form></section>";

  b << "<section id=\"common\"><h2>Device lists (published)</h2><table><tr><th>#</th><th>Kind</th><th>Data</th>"
       "<th></th></tr>";
  for (const CommonItem& c : p.common) {
    b << "<tr><td>" << c.id << "</td><td>" << HtmlEscape(c.kind) << "</td><td>" << HtmlEscape(c.data)
      << "</td><td><form class=\"inline\" method=\"post\" action=\"/change/common-remove\">" << csrf
      << "<input type=\"hidden\" name=\"id\" value=\"" << c.id << "\"><button type=\"submit\">Remove</button></form>"
      << "</td></tr>";
  }
  b << "</table><form method=\"post\" action=\"/change/common\">" << csrf
    << "<label>Kind <select name=\"kind\"><option>iPadModel</option><option>iPhoneSize</option></select></label>"
    << "<label>Data <input type=\"text\" name=\"data\" placeholder=\"iPad8 or 1125,2436\" required></label>"
    << "<button type=\"submit\">Add to the draft</button></form></section>";

  // The preview: exactly the bodies a device gets, from the same functions that answer it, for
  // the draft and for what is published; and the game itself as a phone draws it from them.
  std::string pb = QueryValue(req.query, "bundle");
  std::string pos = QueryValue(req.query, "os");
  std::string pver = QueryValue(req.query, "version");
  std::string plang = QueryValue(req.query, "lang");
  if (pb.empty() && !d.apps.empty()) pb = d.apps.front().bundle;
  if (pos != "iPhone") pos = "Android";
  if (pver.empty()) pver = "1.0.0";
  if (plang != "en") plang = "ja";
  b << "<section id=\"preview\"><h2>Preview</h2><form method=\"get\" action=\"/\"><label>App key "
    << "<input type=\"text\" name=\"bundle\" value=\"" << HtmlEscape(pb) << "\"></label><label>Platform "
    << OsSelect("os", false, pos) << "</label><label>App version <input type=\"text\" name=\"version\" value=\""
    << HtmlEscape(pver) << "\" size=\"8\"></label><label>Language <select name=\"lang\"><option"
    << (plang == "ja" ? " selected" : "") << ">ja</option><option" << (plang == "en" ? " selected" : "")
    << ">en</option></select></label><button type=\"submit\" id=\"preview-button\">Preview</button></form>";

  // The game runs in the frames on the web build's own origin, never this page's: a frame of
  // this origin could act as the admin. Sandboxed besides: no navigating this page, no forms,
  // no dialogs.
  std::string frames;
  std::string noFrames;
  const std::string web = WebOrigin();
  const std::string* host = req.Header("host");
  if (!static_) {
    noFrames = "Set web_root to the game's web build to see the game here as a phone draws it.";
  } else if (host && web == std::string(req.tls ? "https://" : "http://") + *host) {
    noFrames = "web_url is this page's own address: the game is not shown here, since it could then act as the admin.";
  } else {
    frames = web;
  }
  std::string token;
  if (!frames.empty()) {
    token = RandomHex(32);
    store_->PutPreviewToken(TokenHash(token), s.tokenHash, UnixNow() + kPreviewSeconds);
  }
  if (!noFrames.empty()) b << "<p class=\"muted\" id=\"no-frames\">" << HtmlEscape(noFrames) << "</p>";
  if (!frames.empty()) {
    b << "<p class=\"muted\">The game of this service's web build, started as a phone with the language above "
         "(its own app key and version, on Android), against the draft's answers and against the published ones."
         "</p>";
  }
  b << "<div class=\"sides\">";
  for (const bool drafted : {true, false}) {
    const Published& state = drafted ? d : p;
    const std::string side = drafted ? "draft" : "live";
    b << "<div class=\"side\" id=\"" << side << "-side\"><h3>" << (drafted ? "Draft" : "Published") << "</h3>";
    if (!frames.empty()) {
      const std::string where = drafted ? "preview=" + token : std::string("house=live");
      b << "<div class=\"phone\"><iframe id=\"" << side << "-frame\" name=\"" << side << "-frame\" title=\""
        << (drafted ? "The draft" : "What is published") << " as a phone draws it\" src=\""
        << HtmlEscape(web + "/index.html#" + where + "&lang=" + plang)
        << "\" sandbox=\"allow-scripts allow-same-origin\" referrerpolicy=\"no-referrer\"></iframe></div>";
    }
    const NoticePreview notice = PreviewNotice(state, pb, pos, pver, plang == "ja");
    b << "<p>A device shows: <strong id=\"" << side << "-notice\">" << notice.notice << "</strong>";
    if (notice.notice == "news") {
      b << " &ldquo;<span id=\"" << side << "-news\">" << HtmlEscape(notice.newsText) << "</span>&rdquo;";
      if (!notice.newsLink.empty()) {
        b << " with the link <span id=\"" << side << "-link\">" << HtmlEscape(notice.newsLink) << "</span>";
      }
    }
    b << "</p><h4>CommonInfo</h4><pre id=\"" << side << "-common\">" << HtmlEscape(CommonInfoAnswer(state))
      << "</pre><h4>Property</h4><pre id=\"" << side << "-property\">" << HtmlEscape(PropertyAnswer(state, pb))
      << "</pre><h4>Nortification</h4><pre id=\"" << side << "-notification\">"
      << HtmlEscape(NotificationAnswer(state, pos, pb)) << "</pre></div>";
  }
  b << "</div></section>";

  b << "<section id=\"audit\"><h2>Changes</h2><table><tr><th>Time (UTC)</th><th>User</th><th>Change</th>"
       "<th>Detail</th></tr>";
  for (const AuditEntry& a : store_->Audit(30)) {
    b << "<tr><td>" << HtmlEscape(a.time) << "</td><td>" << HtmlEscape(a.user) << "</td><td>" << HtmlEscape(a.action)
      << "</td><td>" << HtmlEscape(a.detail) << "</td></tr>";
  }
  b << "</table></section></main>";
  Html(res, status, Page("mojimekuri house service", b.str()), frames);
}

}  // namespace house
