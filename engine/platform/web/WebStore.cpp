#include "engine/platform/web/WebStore.hpp"

#include <emscripten.h>

#include "engine/io/Prefs.hpp"

namespace {

eng::Prefs* served = nullptr;
std::string prefix;
std::function<void()> onTaken;

}  // namespace

void eng::web::ServeStore(Prefs& prefs, std::string lowerPrefix, std::function<void()> taken) {
  served = &prefs;
  prefix = std::move(lowerPrefix);
  onTaken = std::move(taken);
}

// The store's file, whose copy in IndexedDB web.js reads back; "" while no store is served.
extern "C" EMSCRIPTEN_KEEPALIVE const char* moji_store_path() { return served ? served->FilePath().c_str() : ""; }

// Merges the store file at `otherPath` into this tab's store. -1 when it could not (logged; the
// store is as it was); otherwise 1 if it took something, plus 2 if this tab holds what the other
// copy lacks (a lower best, a key of its own), which a sync then writes.
extern "C" EMSCRIPTEN_KEEPALIVE int moji_store_merge(const char* otherPath) {
  if (!served || !otherPath) return -1;
  const auto merged = served->MergeFrom(otherPath, prefix);
  if (!merged) return -1;
  if (merged->taken > 0 && onTaken) onTaken();
  return (merged->taken > 0 ? 1 : 0) | (merged->ahead > 0 ? 2 : 0);
}
