/*
 * Installs the desktop share sheet, URL opener and frame capture into the context's service table
 * and withdraws them when the Platform component dies. The component owns the three objects, while
 * the table holds plain pointers to them. The context must therefore outlive the component, whose
 * destructor still reads it.
 */
#include "design/Platform.hpp"

#include <string>

#include "design/HouseOverlay.hpp"
#include "engine/backend/App.hpp"
#include "engine/core/Object.hpp"
#include "engine/core/Scene.hpp"
#include "engine/services/ScreenCapture.hpp"
#include "engine/services/ShareSheet.hpp"
#include "engine/services/UrlOpener.hpp"

namespace design {

namespace {
// The app's own frame capture (the last drawn frame).
class AppScreenCapture : public eng::ScreenCapture {
 public:
  explicit AppScreenCapture(eng::App& app) : app_(app) {}
  bool Capture(const std::string& path) override { return app_.SaveScreenshot(path); }

 private:
  eng::App& app_;
};

template <class T>
void Forget(T*& entry, const std::unique_ptr<T>& mine) {
  // An entry that someone has replaced since is left alone.
  if (entry == mine.get()) entry = nullptr;
}
}  // namespace

Platform::~Platform() {
  if (!ctx_ || !ctx_->services) return;
  eng::Services& s = *ctx_->services;
  Forget(s.share, share);
  Forget(s.urls, urls);
  Forget(s.capture, capture);
  // The table is a member and dies with this component, so the context must not keep pointing at
  // it.
  if (ctx_->services == &table) ctx_->services = nullptr;
}

Platform& InstallPlatform(eng::App& app) {
  eng::Context& ctx = app.Ctx();
  Platform& p = app.GetScene().CreateObject("Platform").Add<Platform>();
  p.ctx_ = &ctx;
  // A table the app already has is kept, and only its entries are overwritten below.
  if (!ctx.services) ctx.services = &p.table;
  eng::Services& s = *ctx.services;

  p.share = std::make_unique<eng::DesktopShareSheet>(ctx.log);
  p.urls = std::make_unique<eng::DesktopUrlOpener>(ctx.log);
  p.capture = std::make_unique<AppScreenCapture>(app);
  s.share = p.share.get();
  s.urls = p.urls.get();
  s.capture = p.capture.get();
  // House client: web view, consent service, ad platform, tracking and store review.
  InstallHouseServices(app, p.Owner());
  return p;
}

}  // namespace design
