#include "engine/platform/headless/HeadlessPlatform.hpp"

#include <filesystem>
#include <system_error>

#include "engine/app/App.hpp"
#include "engine/io/FileAccess.hpp"
#include "engine/net/Http.hpp"
#include "engine/platform/ProgramFolder.hpp"
#include "engine/platform/desktop/DesktopFacilities.hpp"
#include "engine/platform/headless/HeadlessDevice.hpp"

namespace eng {

namespace {

class HeadlessPlatform : public Platform {
 public:
  // No display to fit: the off-screen output takes the size asked for.
  void FitWindow(int&, int&, Log&) override {}

  bool ScriptPointer(SDL_Window*, const PointerEvent&, Vec2) override { return false; }

  // As the desktop's: the build tree's or the installed tree's (the package tests run it there).
  std::string AssetsFolder(const AppIdentity& identity) override { return ProgramAssetsFolder(identity.installName); }

  std::unique_ptr<Device> MakeDevice(const Settings& settings, const AppIdentity& identity, Log& log) override {
    return std::make_unique<HeadlessDevice>(settings, identity.version, &log);
  }

  std::shared_ptr<const FileAccess> Assets(const std::string& folder) override {
    return std::make_shared<FolderFiles>(folder);
  }

  // No lookup by family: each face is the file its package installs, where that file is.
  std::function<std::vector<std::string>()> StartFontLookup(const std::vector<FontFace>& faces) override {
    std::vector<std::string> files;
    for (const FontFace& face : faces) {
      std::error_code ec;
      const bool there = !face.file.empty() && std::filesystem::is_regular_file(face.file, ec);
      files.push_back(there ? face.file : std::string());
    }
    return [files] { return files; };
  }

  std::unique_ptr<HttpClient> MakeHttp(Log& log) override { return std::make_unique<HttpClient>(log); }

  void FillFacilities(Services& services, const ServicesDef& own, Context& ctx, const Settings& settings,
                      const std::function<std::shared_ptr<ScreenCapture>()>& capture) override {
    FillDesktopFacilities(services, own, ctx, settings, capture);
  }
};

}  // namespace

std::unique_ptr<Platform> MakeHeadlessPlatform() { return std::make_unique<HeadlessPlatform>(); }

}  // namespace eng
