// What every platform's facilities share: the address rule of the URL opener, the names of the
// facilities' answers, and the web view's frame.
#include <algorithm>
#include <cctype>

#include "engine/core/Object.hpp"
#include "engine/platform/Review.hpp"
#include "engine/platform/Tracking.hpp"
#include "engine/platform/UrlOpener.hpp"
#include "engine/platform/WebView.hpp"
#include "engine/ui/RectTransform.hpp"

namespace eng {

namespace {
// Only the address is lower-cased, so the scheme must be passed in lower case. The length test
// keeps the index in range and also demands something after the colon: "mailto:" has 7 characters
// and is refused, "mailto:a" passes.
bool HasScheme(std::string_view url, std::string_view scheme) {
  if (url.size() <= scheme.size() + 1 || url[scheme.size()] != ':') return false;
  return std::equal(scheme.begin(), scheme.end(), url.begin(), [](char a, char b) {
    return a == std::tolower(static_cast<unsigned char>(b));
  });
}

bool HasControlChars(std::string_view url) {
  return std::any_of(url.begin(), url.end(), [](char c) {
    // Where char is signed, bytes from 0x80 up are negative and would count as below 0x20 without
    // this cast, so UTF-8 text would be refused.
    const auto u = static_cast<unsigned char>(c);
    return u < 0x20 || u == 0x7f;
  });
}
}  // namespace

bool IsOpenableUrl(std::string_view url) {
  if (HasControlChars(url)) return false;
  if (HasScheme(url, "http") || HasScheme(url, "https")) {
    const std::size_t colon = url.find(':');
    return url.substr(colon + 1).starts_with("//") && url.size() > colon + 3;
  }
  return HasScheme(url, "mailto");
}

void LogRefusedUrl(Log& log, const std::string& url) {
  // Only the scheme part is safe to echo in full; the rest may carry anything.
  log.Error("Refused to open an address that is not http, https or mailto: " + url.substr(0, 200));
}

const char* TrackingStatusName(TrackingStatus s) {
  switch (s) {
    case TrackingStatus::NotSupported: return "NotSupported";
    case TrackingStatus::NotDetermined: return "NotDetermined";
    case TrackingStatus::Restricted: return "Restricted";
    case TrackingStatus::Denied: return "Denied";
    case TrackingStatus::Authorized: return "Authorized";
  }
  // Reached only by a value outside the enumerators, such as one cast from an integer.
  return "NotSupported";
}

const char* ReviewErrorName(ReviewErrorCode e) {
  switch (e) {
    case ReviewErrorCode::NoError: return "NoError";
    case ReviewErrorCode::PlayStoreNotFound: return "PlayStoreNotFound";
    case ReviewErrorCode::ErrorRequestingFlow: return "ErrorRequestingFlow";
    case ReviewErrorCode::ErrorLaunchingFlow: return "ErrorLaunchingFlow";
  }
  return "NoError";
}

// Reuses the object's RectTransform or adds one, then overwrites anchors, pivot, offset and size,
// so nothing of an earlier layout survives.
RectTransform& WebView::FillParent(Object& o) {
  auto* r = o.Find<RectTransform>();
  if (!r) r = &o.Add<RectTransform>();
  r->anchorMin = {0, 0};
  r->anchorMax = {1, 1};
  r->pivot = {0.5f, 0.5f};
  r->anchoredPosition = {0, 0};
  r->sizeDelta = {0, 0};
  return *r;
}

void WebView::SetFrame(RectTransform& rect) {
  frame_ = &rect;
  Object& self = Owner();
  // Reparents only when the frame's object is not the parent already, so a repeated call for the
  // same rectangle just resets the layout. frame_ is a plain pointer and does not keep the
  // rectangle alive.
  if (self.Parent() != &rect.Owner()) self.SetParent(&rect.Owner(), false);
  FillParent(self);
}

void WebView::Load(const std::string& url) { url_ = url; }

// The base version ignores the transitions and only sets the flag that Shown() reports, just as
// Load only records the address for Url().
void WebView::Show(bool /*fade*/, bool /*slide*/, float /*duration*/) { shown_ = true; }

void WebViewFactory::Destroy(WebView& view) { view.Owner().Destroy(); }

}  // namespace eng
