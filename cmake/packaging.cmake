# Installation and packages: a Debian package (CPack, DEB) on Linux; on Windows (the MinGW cross
# build) a portable zip and a per-user installer (NSIS), made by the target windows_packages.
set(QVCAL_PACKAGING ${PROJECT_SOURCE_DIR}/packaging)

if(WIN32)
  include(${PROJECT_SOURCE_DIR}/cmake/windows_packages.cmake)
  return()
endif()

include(GNUInstallDirs)

foreach(program qvctl qvsim qvcal)
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
endforeach()

# Manual pages and the changelog gzipped as Debian wants them: best compression, no name or
# time stamp inside, so that the package is the same from build to build.
find_program(QVCAL_GZIP gzip REQUIRED)
set(QVCAL_PACKAGE_FILES)
function(qvcal_gzip source target)
  add_custom_command(OUTPUT ${target}
    COMMAND ${QVCAL_GZIP} -9nc ${source} > ${target}
    DEPENDS ${source} VERBATIM)
  set(QVCAL_PACKAGE_FILES ${QVCAL_PACKAGE_FILES} ${target} PARENT_SCOPE)
endfunction()

set(gen ${PROJECT_BINARY_DIR}/packaging)
file(MAKE_DIRECTORY ${gen})
set(QVCAL_MAN_PAGES qvctl qvsim)
if(TARGET qvcal)
  list(APPEND QVCAL_MAN_PAGES qvcal)
endif()
# Each page is made from the program's page of the manual (cmake/reference-pages.cmake).
set(qvctl_reference ${PROJECT_SOURCE_DIR}/docs/qvctl.md)
set(qvsim_reference ${PROJECT_SOURCE_DIR}/docs/simulator.md)
set(qvcal_reference ${PROJECT_SOURCE_DIR}/docs/qvcal.md)
foreach(page IN LISTS QVCAL_MAN_PAGES)
  qvcal_man_page(${page} ${${page}_reference} ${gen}/${page}.1)
  qvcal_gzip(${gen}/${page}.1 ${gen}/${page}.1.gz)
  install(FILES ${gen}/${page}.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()
qvcal_gzip(${QVCAL_PACKAGING}/debian/changelog ${gen}/changelog.gz)
install(FILES ${gen}/changelog.gz ${QVCAL_PACKAGING}/debian/copyright
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

# The window's desktop entry and icon: the SVG, and PNGs rendered from it for menus that want
# fixed sizes.
if(TARGET qvcal)
  install(FILES ${QVCAL_PACKAGING}/debian/qvcal.desktop
          DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES ${QVCAL_PACKAGING}/qvcal.svg
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
  find_program(QVCAL_RSVG rsvg-convert)
  if(QVCAL_RSVG)
    foreach(size 16 32 48 64 128 256)
      set(png ${gen}/icons/${size}/qvcal.png)
      add_custom_command(OUTPUT ${png}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${gen}/icons/${size}
        COMMAND ${QVCAL_RSVG} -w ${size} -h ${size} ${QVCAL_PACKAGING}/qvcal.svg -o ${png}
        DEPENDS ${QVCAL_PACKAGING}/qvcal.svg VERBATIM)
      list(APPEND QVCAL_PACKAGE_FILES ${png})
      install(FILES ${png}
              DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
    endforeach()
  else()
    message(STATUS "rsvg-convert not found (librsvg2-bin): the package's icon is the SVG alone")
  endif()
endif()

add_custom_target(package_files ALL DEPENDS ${QVCAL_PACKAGE_FILES})

set(CPACK_PACKAGE_NAME qvcal)
set(CPACK_PACKAGE_VENDOR "The qvcal developers")
set(CPACK_PACKAGE_CONTACT "The qvcal developers <qvcal@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "calibration tool for QV2 load transmitters")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_GENERATOR DEB)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The certificates embed DejaVu Sans from the system's fonts (Debian ships each font once).
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-dejavu-core")
# The extended description only: CPack puts the summary line above it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "A technician calibrates strain-gauge load transmitters of the QV2 line over
a serial port: the window qvcal finds the transmitter, shows its output
current, captures its input code for each applied load and writes the
calibration table into it. The command-line companion qvctl does the same
work without a display, and qvsim simulates a transmitter on a
pseudo-terminal for trying both without hardware.")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://example.org/qvcal")
include(CPack)
