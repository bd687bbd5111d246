#pragma once
#include <functional>
#include <string>

#include "engine/core/Log.hpp"

namespace eng {

// Asks a child process which GL driver a window would draw with (its GL_RENDERER), so that the
// libraries of a software rasteriser, tens of megabytes, never load into the game when it is not
// drawn with. The child opens a hidden GL window while the game goes on with its set-up; the
// answer is waited for, a few seconds at most, when it is asked for. The probe runs as the
// child's own child, so the game neither waits for it nor counts its memory. Only a process with a
// single thread forks (the child of a threaded one could find a lock held for good): otherwise,
// or when the child cannot tell, the answer is "".
std::function<std::string()> StartChildGlProbe(Log& log);

}  // namespace eng
