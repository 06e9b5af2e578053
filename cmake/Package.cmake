# The Debian package, made by CPack from the install rules of this build tree
# (make deb): no second build, and the programs it packs are the very copies
# `cmake --install` installs. Depends is worked out by dpkg-shlibdeps from the
# programs' libraries.
set(VORTIMANCE_MAINTAINER "VORTIMANCE developers <vortimance@example.org>" CACHE STRING
  "The Debian package's Maintainer field")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vortimance)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/package)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${VORTIMANCE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Run, not linked: ffmpeg for --video and the contact sheet; Mesa's drivers
# for drawing without a GPU driver of the machine's own.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "ffmpeg, libgl1-mesa-dri, libegl-mesa0")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "blender")
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
# CPack puts the summary first and indents these lines as the control file wants.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "A non-interactive audiovisual show of six animated 3D scenes at 640x480,
drawn with OpenGL and played in time with its music. The programs carry
the show inside their own files.

vortimance is the show as made, full screen; vortimance-play shows it in a
window or on the whole display at any size, with pause, seek and
screenshots; vortimance-capture writes it frame-exact as PNG frames, video
or WAV without a display. vortimance-build and vortimance-export make a
show of one's own from modelling-tool scenes and back; cfl handles the
archives the show is read from.")
include(CPack)
