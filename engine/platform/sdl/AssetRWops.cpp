#include "engine/platform/sdl/AssetRWops.hpp"

#include <memory>

namespace eng {

namespace {

AssetFile* FileOf(SDL_RWops* rw) { return static_cast<AssetFile*>(rw->hidden.unknown.data1); }

Sint64 SizeOf(SDL_RWops* rw) { return FileOf(rw)->Size(); }

Sint64 SeekIn(SDL_RWops* rw, Sint64 offset, int whence) {
  AssetFile& f = *FileOf(rw);
  const AssetFile::From from = whence == RW_SEEK_SET   ? AssetFile::From::Start
                               : whence == RW_SEEK_CUR ? AssetFile::From::Here
                                                       : AssetFile::From::End;
  if (!f.Seek(offset, from)) return SDL_SetError("Seek outside the file");
  return f.Tell();
}

size_t ReadFrom(SDL_RWops* rw, void* out, size_t size, size_t count) {
  if (size == 0 || count == 0) return 0;
  return FileOf(rw)->Read(out, size * count) / size;
}

size_t WriteTo(SDL_RWops*, const void*, size_t, size_t) {
  SDL_SetError("Assets are read only");
  return 0;
}

int Close(SDL_RWops* rw) {
  delete FileOf(rw);
  SDL_FreeRW(rw);
  return 0;
}

}  // namespace

sdl::RWops OpenAssetRW(const FileAccess& files, const std::string& path) {
  std::unique_ptr<AssetFile> file = files.Open(path);
  if (!file) {
    SDL_SetError("No file %s", files.Where(path).c_str());
    return nullptr;
  }
  SDL_RWops* rw = SDL_AllocRW();
  if (!rw) return nullptr;
  rw->size = SizeOf;
  rw->seek = SeekIn;
  rw->read = ReadFrom;
  rw->write = WriteTo;
  rw->close = Close;
  rw->type = SDL_RWOPS_UNKNOWN;
  rw->hidden.unknown.data1 = file.release();
  return sdl::RWops(rw);
}

}  // namespace eng
