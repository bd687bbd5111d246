#pragma once
#include <cstdint>
#include <string>

#include "engine/platform/WebView.hpp"

namespace eng {

class Object;
class Text;

// A web view whose page area is drawn on the user-interface layer: a white sheet over the frame
// with one line saying where the page went, in the device's language, hidden until Show. The
// desktop's view hands the address to the system browser; the browser's view lays its own frame
// over the sheet and writes on the sheet only when the page could not be framed.
class DrawnWebView : public WebView {
  ENG_COMPONENT(DrawnWebView)
 public:
  enum class Page {
    Empty,      // nothing loaded
    Loading,    // an address is on its way
    InBrowser,  // the page went to the browser
    NotOpened,  // the page could not be shown nor handed to the browser
    Framed,     // the page shows in a frame over the sheet
  };

  void OnAdded() override;
  void Show(bool fade, bool slide, float duration) override;
  void SetSpinner(bool on) override;

  Page Showing() const { return page_; }
  // The sheet's line for a state: "ブラウザで ひらきました" and its kin, or their English.
  static std::string Line(Page page, bool japanese);

 protected:
  void SetPage(Page page);

 private:
  void Refresh();

  Object* sheet_ = nullptr;
  Text* text_ = nullptr;
  Page page_ = Page::Empty;
};

// The desktop's: the address goes to the system browser the frame after Load.
class DesktopWebView : public DrawnWebView {
  ENG_COMPONENT(DesktopWebView)
 public:
  void Load(const std::string& url) override;
  void Update() override;

 private:
  bool handOver_ = false;
  std::uint64_t handOverFrame_ = 0;
};

}  // namespace eng
