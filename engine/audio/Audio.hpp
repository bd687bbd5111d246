#pragma once
// Clips, the mixer interface and audio sources together.
#include "engine/audio/AudioSource.hpp"
#include "engine/audio/Clip.hpp"
#include "engine/audio/Mixer.hpp"
