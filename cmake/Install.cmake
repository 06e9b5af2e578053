# What `cmake --install` and the Debian package put on a machine: the programs,
# their man pages, the desktop entry, icon and AppStream data for the player,
# bash completion and the example show's sources. Nothing else of the build
# tree is installed.
include(GNUInstallDirs)

# The programs are installed from copies made here rather than by
# install(TARGETS): three of them carry the show's archive after their ELF
# image, and anything that rewrites an installed ELF file (strip, RPATH
# editing, `cmake --install --strip`) drops bytes past the image. So the copy
# is stripped first and the archive appended after; install(PROGRAMS) then
# copies it byte for byte, and --strip leaves it alone.
option(VORTIMANCE_STRIP_INSTALL "Install stripped programs (the build tree keeps its debug info)" ON)
find_program(VORTIMANCE_STRIP NAMES strip)
if(VORTIMANCE_STRIP_INSTALL AND NOT VORTIMANCE_STRIP)
  message(FATAL_ERROR "VORTIMANCE_STRIP_INSTALL needs strip (binutils)")
endif()

# Where the AppStream data points for the home page and its screenshot, and
# the reverse-DNS name it goes by; both are placeholders until the project
# has a home of its own.
set(VORTIMANCE_HOMEPAGE "https://vortimance.example.org/" CACHE STRING "The project's home page (ends in /)")
set(VORTIMANCE_APP_ID "org.example.vortimance" CACHE STRING "The AppStream component id")

set(VORTIMANCE_INSTALL_BIN ${CMAKE_BINARY_DIR}/install-bin)
set(VORTIMANCE_CARRYING vortimance vortimance-play vortimance-capture)
set(VORTIMANCE_PROGRAMS ${VORTIMANCE_CARRYING} cfl vortimance-content)
if(TARGET vortimance-build)
  list(APPEND VORTIMANCE_PROGRAMS vortimance-build vortimance-export)
endif()
set(VORTIMANCE_INSTALL_COPIES)
foreach(program IN LISTS VORTIMANCE_PROGRAMS)
  set(copy ${VORTIMANCE_INSTALL_BIN}/${program})
  if(VORTIMANCE_STRIP_INSTALL)
    # The options of Debian's own stripping of programs.
    set(make_copy COMMAND ${VORTIMANCE_STRIP} --remove-section=.comment --remove-section=.note
                          -o ${copy} $<TARGET_FILE:${program}>)
    if(program IN_LIST VORTIMANCE_CARRYING)
      list(APPEND make_copy COMMAND vortimance-content --append ${VORTIMANCE_ARCHIVE} ${copy})
    endif()
  else()
    set(make_copy COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:${program}> ${copy})
  endif()
  add_custom_command(OUTPUT ${copy}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${VORTIMANCE_INSTALL_BIN}
    ${make_copy}
    DEPENDS ${program} $<TARGET_FILE:${program}> ${VORTIMANCE_ARCHIVE}
    COMMENT "Making the installed copy of ${program}"
    VERBATIM)
  list(APPEND VORTIMANCE_INSTALL_COPIES ${copy})
endforeach()
add_custom_target(install_programs ALL DEPENDS ${VORTIMANCE_INSTALL_COPIES})
install(PROGRAMS ${VORTIMANCE_INSTALL_COPIES} DESTINATION ${CMAKE_INSTALL_BINDIR})

# Man pages: roff sources with the version filled in, compressed as Debian
# ships them (gzip -n: no name or time stamp, so the same page gives the
# same bytes).
find_program(VORTIMANCE_GZIP gzip REQUIRED)
set(VORTIMANCE_MAN_PAGES)
foreach(program IN LISTS VORTIMANCE_PROGRAMS)
  set(page ${CMAKE_BINARY_DIR}/man/${program}.1)
  configure_file(${PROJECT_SOURCE_DIR}/man/${program}.1.in ${page} @ONLY)
  add_custom_command(OUTPUT ${page}.gz
    COMMAND ${VORTIMANCE_GZIP} -9 -n -f -k ${page}
    DEPENDS ${page}
    VERBATIM)
  list(APPEND VORTIMANCE_MAN_PAGES ${page}.gz)
endforeach()
add_custom_target(man_pages ALL DEPENDS ${VORTIMANCE_MAN_PAGES})
install(FILES ${VORTIMANCE_MAN_PAGES} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# The player in the desktop's menus: entry, icon at the hicolor sizes (drawn
# by our generator, which also writes the scalable one), AppStream data.
set(VORTIMANCE_ICON_SIZES 16 22 24 32 48 64 128 256)
add_executable(vortimance-icon ${PROJECT_SOURCE_DIR}/data/icon/make_icon.cpp)
target_link_libraries(vortimance-icon PRIVATE PNG::PNG)
set(icons ${CMAKE_BINARY_DIR}/icons/vortimance.svg)
foreach(size IN LISTS VORTIMANCE_ICON_SIZES)
  list(APPEND icons ${CMAKE_BINARY_DIR}/icons/${size}/vortimance.png)
endforeach()
add_custom_command(OUTPUT ${icons}
  COMMAND vortimance-icon ${CMAKE_BINARY_DIR}/icons ${VORTIMANCE_ICON_SIZES}
  DEPENDS vortimance-icon
  COMMENT "Drawing the icon"
  VERBATIM)
add_custom_target(icons ALL DEPENDS ${icons})
foreach(size IN LISTS VORTIMANCE_ICON_SIZES)
  install(FILES ${CMAKE_BINARY_DIR}/icons/${size}/vortimance.png
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()
install(FILES ${CMAKE_BINARY_DIR}/icons/vortimance.svg
  DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES ${PROJECT_SOURCE_DIR}/data/vortimance-play.desktop
  DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
set(VORTIMANCE_METAINFO ${CMAKE_BINARY_DIR}/data/${VORTIMANCE_APP_ID}.metainfo.xml)
configure_file(${PROJECT_SOURCE_DIR}/data/vortimance-play.metainfo.xml.in ${VORTIMANCE_METAINFO} @ONLY)
install(FILES ${VORTIMANCE_METAINFO}
  DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# bash completion: one file per command, where bash-completion looks them up.
foreach(program IN LISTS VORTIMANCE_PROGRAMS)
  install(FILES ${PROJECT_SOURCE_DIR}/completions/vortimance.bash
    DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME ${program})
endforeach()

# The documents: the README, the example show's sources, the copyright and
# the change log (compressed, as Debian keeps it).
set(VORTIMANCE_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/vortimance)
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/data/changelog.gz
  COMMAND ${VORTIMANCE_GZIP} -9 -n -c ${PROJECT_SOURCE_DIR}/data/changelog > ${CMAKE_BINARY_DIR}/data/changelog.gz
  DEPENDS ${PROJECT_SOURCE_DIR}/data/changelog)
add_custom_target(changelog ALL DEPENDS ${CMAKE_BINARY_DIR}/data/changelog.gz)
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/data/copyright
  ${CMAKE_BINARY_DIR}/data/changelog.gz DESTINATION ${VORTIMANCE_DOC_DIR})
install(FILES ${PROJECT_SOURCE_DIR}/examples/my-first-show/README.md
  ${PROJECT_SOURCE_DIR}/examples/my-first-show/show.toml
  ${PROJECT_SOURCE_DIR}/examples/my-first-show/make_scenes.py
  DESTINATION ${VORTIMANCE_DOC_DIR}/examples/my-first-show)

include(cmake/Package.cmake)

if(VORTIMANCE_TESTS)
  add_subdirectory(${PROJECT_SOURCE_DIR}/tests/install ${CMAKE_BINARY_DIR}/tests/install)
endif()
