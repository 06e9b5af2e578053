# vortimance_append_archive(target): after every link of target, append the
# show's archive (zivi.dat, written by the content generator) to its file,
# where start-up finds it through the archive's trailer. Include this file
# from the directory that defines target (a POST_BUILD step must be added
# there) and call the function after add_executable.
set(VORTIMANCE_ARCHIVE ${CMAKE_BINARY_DIR}/zivi.dat CACHE INTERNAL "The show's archive")

function(vortimance_append_archive target)
  # The generator exists only in the normal build, not in the fuzz build.
  if(VORTIMANCE_FUZZ)
    return()
  endif()
  add_dependencies(${target} show_archive)
  # A new archive relinks the target, so the appended copy is never stale.
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${VORTIMANCE_ARCHIVE})
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND vortimance-content --append ${VORTIMANCE_ARCHIVE} $<TARGET_FILE:${target}>
    COMMENT "Appending the show's archive to ${target}"
    VERBATIM)
endfunction()
