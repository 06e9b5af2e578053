# Run at every build (cmake -P): writes OUT, the header with the program
# version, from VERSION (the project's) and, in a git checkout, the checkout's
# description. The file is rewritten only when its text changes, so an
# unchanged checkout rebuilds nothing.
#   cmake -DVERSION=1.2.3 -DSOURCE_DIR=... -DOUT=... -P WriteVersion.cmake
set(text "${VERSION}")
find_program(GIT git)
if(GIT AND EXISTS "${SOURCE_DIR}/.git")
  execute_process(COMMAND "${GIT}" -C "${SOURCE_DIR}" describe --always --dirty --abbrev=10
    OUTPUT_VARIABLE described OUTPUT_STRIP_TRAILING_WHITESPACE
    RESULT_VARIABLE failed ERROR_QUIET)
  if(NOT failed AND described)
    set(text "${VERSION} (git ${described})")
  endif()
endif()
set(content "#pragma once\n// Written by the build (cmake/WriteVersion.cmake); do not edit.\n#define VORTIMANCE_VERSION \"${text}\"\n")
if(EXISTS "${OUT}")
  file(READ "${OUT}" old)
else()
  set(old "")
endif()
if(NOT old STREQUAL content)
  file(WRITE "${OUT}" "${content}")
endif()
