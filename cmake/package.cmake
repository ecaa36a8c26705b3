# `make package`: a Debian package of what `make install` puts under /usr
# (the program, the GStreamer plugin in GStreamer's system folder, the
# frei0r plugin in frei0r's, the menu entry, icon and manual page), with the copyright file and changelog that
# Debian's policy asks for.  Its library dependencies are computed from the
# binaries by dpkg-shlibdeps; the GStreamer plugins the program and the
# element use at run time are named here, as no binary links them.
# The manual page and the changelog are installed compressed, as Debian
# keeps them (gzip -9n: no name or time in the file, so builds agree).
install(FILES ${PROJECT_SOURCE_DIR}/data/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
set(manual ${PROJECT_BINARY_DIR}/flarewake.1.gz)
set(changelog ${PROJECT_BINARY_DIR}/changelog.gz)
add_custom_command(OUTPUT ${manual}
  COMMAND gzip -n -9 -c ${PROJECT_SOURCE_DIR}/data/flarewake.1 > ${manual}
  DEPENDS ${PROJECT_SOURCE_DIR}/data/flarewake.1 VERBATIM)
add_custom_command(OUTPUT ${changelog}
  COMMAND gzip -n -9 -c ${PROJECT_SOURCE_DIR}/data/changelog > ${changelog}
  DEPENDS ${PROJECT_SOURCE_DIR}/data/changelog VERBATIM)
add_custom_target(flarewake_documents ALL DEPENDS ${manual} ${changelog})
# Built with the program, as `make install` builds only that.
add_dependencies(flarewake flarewake_documents)
install(FILES ${manual} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${changelog} DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME flarewake)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "The Flarewake developers <maintainers@users.noreply.c-seed-0bf252d7.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "light trail effect for a camera")
set(CPACK_PACKAGE_DESCRIPTION
  "Flarewake watches a camera for bright light and draws a glowing trail that
follows it: faint parts green, bright parts toward white, mirrored like a
looking-glass, slowly zooming in and out. Wave a flashlight at the camera
and draw.
.
The package holds the program, which shows the effect in a window, records
it or renders video files through it, the effect as a GStreamer element,
flarewake, and as a frei0r filter, flarewake, for FFmpeg and the video
editors on MLT (Kdenlive, Shotcut).")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The camera and the window's picture (base), the files it writes and reads
# (good: VP8, Matroska, MP4; ugly: H.264), and the decoders of other files.
set(CPACK_DEBIAN_PACKAGE_DEPENDS
  "gstreamer1.0-plugins-base, gstreamer1.0-plugins-good, gstreamer1.0-plugins-ugly")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "gstreamer1.0-libav, gstreamer1.0-pipewire")
# Directories the package shares with the system are not its own.
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
