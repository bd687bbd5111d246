# The web preset's libraries and flags, included by the top level when MOJI_PLATFORM is web.
# The libraries are scripts/web-deps' static builds: its web-deps.cmake (MOJI_WEB_DEPS) gives
# their include folders and archives, offered here under the names the system's find modules
# give, so every layer links them as on the desktop.
set(MOJI_WEB_DEPS "" CACHE FILEPATH "web-deps.cmake written by scripts/web-deps")
if(NOT EXISTS "${MOJI_WEB_DEPS}")
  message(FATAL_ERROR "MOJI_WEB_DEPS must name scripts/web-deps' web-deps.cmake (scripts/build-web sets it)")
endif()
include(${MOJI_WEB_DEPS})
add_library(moji_web_deps INTERFACE IMPORTED)
set_target_properties(moji_web_deps PROPERTIES
  INTERFACE_INCLUDE_DIRECTORIES "${MOJI_WEB_DEPS_INCLUDE_DIRS}"
  INTERFACE_LINK_LIBRARIES "${MOJI_WEB_DEPS_LIBRARIES}")
foreach(name SDL2::SDL2 SDL2_mixer::SDL2_mixer SDL2_ttf::SDL2_ttf SQLite::SQLite3
             nlohmann_json::nlohmann_json PkgConfig::VORBISFILE PkgConfig::LIBPNG)
  add_library(${name} INTERFACE IMPORTED)
  set_target_properties(${name} PROPERTIES INTERFACE_LINK_LIBRARIES moji_web_deps)
endforeach()

set(MOJI_APP_MAIN web_main.cpp)

# Every object of the program. -mtail-call: a coroutine's symmetric transfer compiles to a tail
# call (musttail). -fno-optimize-sibling-calls: no other call becomes one, because clang 14's wasm
# back end gets a tail call with a by-value struct argument wrong: it copies the argument into the
# caller's stack frame, frees the frame and then jumps (docs/web.md; at -O2 the pointer events
# reached the input queue as garbage). -fexceptions: the engine's timed sequences catch what they
# throw (emscripten ignores exceptions by default). include/ holds the <coroutine> shim.
set(MOJI_WEB_OPT 1 CACHE STRING "Optimisation level of the web build's objects (the link is -O2)")
target_compile_options(moji_warnings INTERFACE
  -O${MOJI_WEB_OPT} -mtail-call -fno-optimize-sibling-calls -fexceptions)
target_include_directories(moji_warnings BEFORE INTERFACE ${CMAKE_CURRENT_LIST_DIR}/include)

# What is packed into mojimekuri.data: the desktop build's assets, the kana face cut down to the
# game's texts (scripts/font-subset, made by scripts/build-web) and the Latin face.
set(MOJI_WEB_ASSETS ${CMAKE_SOURCE_DIR}/build/bin/assets CACHE PATH "The assets packed into the web build")
set(MOJI_WEB_KANA_FONT ${CMAKE_BINARY_DIR}/MTLmr3m-subset.ttf CACHE FILEPATH "The kana face packed as fonts/MTLmr3m.ttf")
set(MOJI_WEB_LATIN_FONT /usr/share/fonts/truetype/quicksand/Quicksand-Medium.ttf
    CACHE FILEPATH "The Latin face packed as fonts/Quicksand-Medium.ttf")

option(MOJI_WEB_PROFILING "Keep the wasm's function names for a browser profile (a bigger wasm)" OFF)

# The program's link: moji_platform_program(mojimekuri) from app/. SDL2's audio and main loop call
# two JavaScript helpers that emscripten adds only for its own SDL port, so they are asked for here.
# A changed, added or removed packed file links again.
function(moji_platform_program target)
  set(web ${CMAKE_SOURCE_DIR}/engine/platform/web)
  # The packager reads "SOURCE@TARGET", so an @ in a path is written @@.
  string(REPLACE "@" "@@" assets "${MOJI_WEB_ASSETS}")
  string(REPLACE "@" "@@" kana "${MOJI_WEB_KANA_FONT}")
  string(REPLACE "@" "@@" latin "${MOJI_WEB_LATIN_FONT}")
  # The helpers' names begin with $, which does not come through the build tool's command line
  # whole: emscripten reads them from a file, one a line.
  set(funcs ${CMAKE_CURRENT_BINARY_DIR}/library-funcs.txt)
  file(CONFIGURE OUTPUT ${funcs} CONTENT "$autoResumeAudioContext\n$dynCall\n" @ONLY)
  # A profiling build keeps the wasm's function names, so a browser profile names them.
  set(profiling "")
  if(MOJI_WEB_PROFILING)
    set(profiling --profiling-funcs)
  endif()
  target_link_options(${target} PRIVATE
    ${profiling} -O2 -mtail-call -fexceptions -sALLOW_MEMORY_GROWTH=1 -sENVIRONMENT=web -lidbfs.js
    "SHELL:--pre-js ${web}/web.js" "SHELL:--pre-js ${web}/webview.js"
    "-sEXPORTED_FUNCTIONS=['_main','_moji_start','_moji_state','_moji_where','_moji_scene','_malloc','_free']"
    "-sEXPORTED_RUNTIME_METHODS=['UTF8ToString']"
    "-sDEFAULT_LIBRARY_FUNCS_TO_INCLUDE=@${funcs}"
    "SHELL:--preload-file ${assets}@/assets" "SHELL:--preload-file ${kana}@/fonts/MTLmr3m.ttf"
    "SHELL:--preload-file ${latin}@/fonts/Quicksand-Medium.ttf")
  file(GLOB_RECURSE packed CONFIGURE_DEPENDS LIST_DIRECTORIES false ${MOJI_WEB_ASSETS}/*)
  list(SORT packed)
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS
    ${web}/web.js ${web}/webview.js ${funcs} ${MOJI_WEB_KANA_FONT} ${MOJI_WEB_LATIN_FONT} ${packed})
endfunction()
