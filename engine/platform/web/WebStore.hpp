#pragma once
#include <functional>
#include <string>

namespace eng {

class Prefs;

namespace web {

// Each tab of the page holds its own copy of the persistent folder, and a sync writes whole files.
// Before each sync, and when another tab says it has synced, web.js reads the store's copy in
// IndexedDB back into a scratch folder and merges it into this tab's `prefs` through these: under
// keys beginning with `lowerPrefix` the lower float stays, keys only the copy holds are taken,
// this tab's other values stay. `taken` runs after a merge that took something (so that what is
// shown can follow).
void ServeStore(Prefs& prefs, std::string lowerPrefix, std::function<void()> taken);

}  // namespace web
}  // namespace eng
