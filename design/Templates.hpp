#pragma once
#include "engine/core/Object.hpp"

// The screens that are created afresh on every use. Each builder runs again on every creation.
namespace design {

eng::Template GameScreen();    // the game screen (GmMng and its five stage layouts)
eng::Template ResultScreen();  // the result screen (ResultMng)
eng::Template HowtoScreen();   // the how-to screen (HowtoMenu on its back button)

}  // namespace design
