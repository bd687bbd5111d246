#pragma once
// The admin page as a browser uses it: cookies kept between requests, forms posted.
#include <httplib.h>

#include <map>
#include <regex>
#include <string>
#include <vector>

namespace servertest {

// The admin page as a browser uses it, through cookies and forms.
class AdminClient {
 public:
  explicit AdminClient(int port) : c_("127.0.0.1", port) {}

  httplib::Result Get(const std::string& path) { return Keep(c_.Get(path.c_str(), Cookies())); }
  httplib::Result PostForm(const std::string& path, const httplib::Params& fields) {
    return Keep(c_.Post(path.c_str(), Cookies(), fields));
  }
  bool Login(const std::string& user, const std::string& password, int* status = nullptr) {
    auto page = Get("/login");
    if (!page) return false;
    std::smatch m;
    const std::string body = page->body;
    if (!std::regex_search(body, m, std::regex("name=\"login_token\" value=\"([0-9a-f]+)\""))) return false;
    auto r = PostForm("/login", {{"login_token", m[1]}, {"user", user}, {"password", password}});
    if (status) *status = r ? r->status : -1;
    retryAfter = r ? r->get_header_value("Retry-After") : std::string();
    return r && r->status == 303;
  }
  std::string Csrf() {
    auto r = Get("/");
    std::smatch m;
    const std::string body = r ? r->body : std::string();
    return std::regex_search(body, m, std::regex("name=\"csrf\" value=\"([0-9a-f]+)\"")) ? m[1].str() : std::string();
  }
  std::map<std::string, std::string> cookies;
  std::vector<std::string> setCookies;
  httplib::Headers extra;  // sent with every request (X-Forwarded-For behind a proxy)
  std::string retryAfter;  // of the last login's answer

 private:
  httplib::Headers Cookies() {
    std::string h;
    for (const auto& [k, v] : cookies) h += (h.empty() ? "" : "; ") + k + "=" + v;
    httplib::Headers out = extra;
    if (!h.empty()) out.emplace("Cookie", h);
    return out;
  }
  httplib::Result Keep(httplib::Result r) {
    if (!r) return r;
    for (const auto& [k, v] : r->headers) {
      if (k != "Set-Cookie") continue;
      setCookies.push_back(v);
      const auto eq = v.find('='), semi = v.find(';');
      const std::string name = v.substr(0, eq), value = v.substr(eq + 1, semi - eq - 1);
      if (value.empty()) {
        cookies.erase(name);
      } else {
        cookies[name] = value;
      }
    }
    return r;
  }
  httplib::Client c_;
};

}  // namespace servertest
