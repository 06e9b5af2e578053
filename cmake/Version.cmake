# The program version for --version: one header, generated/version.h, from
# project(... VERSION ...) and the git description of the checkout. Link
# program_version to include it.
set(VORTIMANCE_VERSION_HEADER ${CMAKE_BINARY_DIR}/generated/version.h)
add_custom_target(version_header
  COMMAND ${CMAKE_COMMAND} -DVERSION=${PROJECT_VERSION} -DSOURCE_DIR=${PROJECT_SOURCE_DIR}
          -DOUT=${VORTIMANCE_VERSION_HEADER} -P ${PROJECT_SOURCE_DIR}/cmake/WriteVersion.cmake
  BYPRODUCTS ${VORTIMANCE_VERSION_HEADER}
  COMMENT "Checking the program version"
  VERBATIM)
add_library(program_version INTERFACE)
target_include_directories(program_version INTERFACE ${CMAKE_BINARY_DIR}/generated
  ${PROJECT_SOURCE_DIR}/tools)
add_dependencies(program_version version_header)
