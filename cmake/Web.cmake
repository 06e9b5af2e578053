# The browser build (emcmake cmake -DVORTIMANCE_WEB_DEPS=PREFIX): the same
# storage, scene, texture, render and runtime libraries as the native build
# over the web platform layer, linked against zlib, libjpeg and libopenmpt
# built for WebAssembly by scripts/build-web-deps.sh, with the player's
# library (tools/play) and the font it draws with. No tests or other tools:
# the page's test (tests/web) drives a browser from the native side.
set(VORTIMANCE_WEB_DEPS "${PROJECT_SOURCE_DIR}/build-web-deps/prefix" CACHE PATH
  "Prefix of the WebAssembly builds of zlib, libjpeg and libopenmpt")
foreach(lib IN ITEMS z jpeg openmpt)
  if(NOT EXISTS ${VORTIMANCE_WEB_DEPS}/lib/lib${lib}.a)
    message(FATAL_ERROR "lib${lib}.a is not in ${VORTIMANCE_WEB_DEPS}/lib: run scripts/build-web-deps.sh")
  endif()
endforeach()

function(vortimance_web_library target file)
  add_library(${target} STATIC IMPORTED GLOBAL)
  set_target_properties(${target} PROPERTIES
    IMPORTED_LOCATION ${VORTIMANCE_WEB_DEPS}/lib/${file}
    INTERFACE_INCLUDE_DIRECTORIES ${VORTIMANCE_WEB_DEPS}/include)
endfunction()
vortimance_web_library(ZLIB::ZLIB libz.a)
vortimance_web_library(JPEG::JPEG libjpeg.a)
vortimance_web_library(PkgConfig::OPENMPT libopenmpt.a)

# Our code is C++20; this toolchain's library misses a piece of it.
add_compile_options("SHELL:-include ${PROJECT_SOURCE_DIR}/src/platform/web/libcxx_compat.h")

foreach(dir IN ITEMS src/storage src/platform src/scene src/texture src/render src/runtime
                    tools/common tools/play tools/web)
  add_subdirectory(${dir})
endforeach()
