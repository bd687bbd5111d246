// The draft and its preview: admin changes wait in the store's draft until it is published as a
// whole, and the start-up paths under /preview/TOKEN/ answer from the draft for the game that the
// admin page shows in a phone-shaped frame. Devices only ever ask the published paths.
#include <cctype>
#include <cstdio>

#include "server/Service.hpp"
#include "server/Util.hpp"

namespace house {

namespace {

// The page gets the plain reason of a missing entry; the store's own words stay in the log.
std::string Refusal(const StoreError& e, const char* what) {
  std::fprintf(stderr, "mojimekuri-house: %s refused by the store: %s\n", what, OneLine(e.what()).c_str());
  const std::string text = e.what();
  if (text.rfind("no ", 0) == 0) return "Not found: " + text.substr(3) + ".";
  return "The change could not be saved; see the service's log.";
}

bool PreviewToken(const std::string& t) {
  if (t.size() != 64) return false;
  for (const char c : t) {
    if (!std::isxdigit(static_cast<unsigned char>(c)) || std::isupper(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

}  // namespace

std::string Service::AddToDraft(const Change& change, const std::string& user) {
  if (std::string why = Validate(change); !why.empty()) return why;
  try {
    store_->AddToDraft(change, user);
  } catch (const StoreError& e) {
    return Refusal(e, "a change to the draft");
  }
  return {};
}

std::string Service::DropFromDraft(std::int64_t id) {
  try {
    store_->DropFromDraft(id);
  } catch (const StoreError& e) {
    return Refusal(e, "dropping a change of the draft");
  }
  return {};
}

std::string Service::PublishDraft(std::int64_t draftRevision, const std::string& user) {
  try {
    store_->PublishDraft(draftRevision, user);
  } catch (const DraftChanged&) {
    return "The draft changed after this page was made: look at it again, then publish.";
  } catch (const StoreError& e) {
    const std::string why = Refusal(e, "publishing the draft");
    return why.rfind("Not found", 0) == 0 ? "The draft no longer applies. " + why + " Drop that change or discard the draft."
                                          : why;
  }
  try {
    cache_->Reload();
  } catch (const std::exception& e) {
    // Published all the same; the cache's watcher brings the answers up to date.
    std::fprintf(stderr, "mojimekuri-house: cannot reload the published state: %s\n", OneLine(e.what()).c_str());
  }
  return {};
}

std::string Service::DiscardDraft(std::int64_t draftRevision, const std::string& user) {
  try {
    store_->DiscardDraft(draftRevision, user);
  } catch (const DraftChanged&) {
    return "The draft changed after this page was made: look at it again.";
  } catch (const StoreError& e) {
    return Refusal(e, "discarding the draft");
  }
  return {};
}

std::string Service::WebOrigin() const {
  if (!config_.webUrl.empty()) return config_.webUrl;
  return HouseUrl();
}

void Service::PreviewHouse(const HttpRequest& req, HttpResponse& res) {
  res.Add("Cache-Control", "no-store");
  const std::string rest = req.path.substr(std::string_view(kPreviewPrefix).size());
  const auto slash = rest.find('/');
  const std::string token = rest.substr(0, slash);
  const std::string path = slash == std::string::npos ? std::string() : rest.substr(slash);
  if (path != kCountryPath && path != kDataPath) {
    res.Text(404, "Error: not found\n");
    return;
  }
  try {
    if (!PreviewToken(token) || !store_->PreviewTokenValid(TokenHash(token), UnixNow())) {
      // A refusal as the devices know it: the game shows its no-network notice, and nothing of
      // the draft is told.
      log_->Event("house", req.client, "refused a preview without a valid token");
      res.Text(403, "Error: this preview has expired; reload the admin page\n");
      return;
    }
    if (path == kCountryPath) {
      Country(req, res);
      return;
    }
    const Published draft = store_->LoadDrafted();
    Data(req, res, &draft);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "mojimekuri-house: cannot answer a preview: %s\n", OneLine(e.what()).c_str());
    res = HttpResponse{};
    res.Add("Cache-Control", "no-store");
    res.Text(503, "Error: service unavailable\n");
  }
}

}  // namespace house
