// The advertising platform's stand-in is header-only; this unit keeps the facility's place in
// the library.
#include "engine/services/Ads.hpp"
