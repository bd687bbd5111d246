#pragma once
// `mojimekuri-house admin ...`: the admin page's changes from a script, straight on the store.
#include <iosfwd>
#include <string>
#include <vector>

#include "server/Config.hpp"

namespace house {

// Returns the process exit code: 0 done, 1 refused or failed, 2 bad usage.
int RunAdmin(const Config& config, const std::vector<std::string>& args, std::istream& in, std::ostream& out,
             std::ostream& err);
extern const char* kAdminUsage;

}  // namespace house
