#include "game/play/FanMng.hpp"
