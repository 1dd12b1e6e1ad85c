# The Windows deliverables of the MinGW cross build, made by the target windows_packages:
#   qvcal-VERSION-windows-x64.zip   portable: qvcal.exe, qvctl.exe, README.txt
#   qvcal-VERSION-setup.exe         per-user installer (NSIS): no administrator rights
# and the version resource and manifest of qvctl.exe (qvcal.exe has its own, win32/qvcal.rc).
target_sources(qvctl PRIVATE ${QVCAL_PACKAGING}/windows/qvctl.rc)
set_source_files_properties(${QVCAL_PACKAGING}/windows/qvctl.rc PROPERTIES OBJECT_DEPENDS
  ${QVCAL_PACKAGING}/windows/qvctl.manifest)
target_link_libraries(qvctl PRIVATE qv_version)

find_program(QVCAL_MAKENSIS makensis)
if(NOT QVCAL_MAKENSIS)
  message(STATUS "makensis not found (Debian: nsis): no Windows installer")
  return()
endif()

set(stage ${PROJECT_BINARY_DIR}/packaging/stage)
set(zip ${PROJECT_BINARY_DIR}/qvcal-${PROJECT_VERSION}-windows-x64.zip)
set(setup ${PROJECT_BINARY_DIR}/qvcal-${PROJECT_VERSION}-setup.exe)
configure_file(${QVCAL_PACKAGING}/windows/README.txt.in ${PROJECT_BINARY_DIR}/packaging/README.txt
               @ONLY NEWLINE_STYLE CRLF)
set(QVCAL_ICON ${PROJECT_SOURCE_DIR}/win32/qvcal.ico)
configure_file(${QVCAL_PACKAGING}/windows/qvcal.nsi.in ${PROJECT_BINARY_DIR}/packaging/qvcal.nsi
               @ONLY)

set(programs qvctl)
set(nsis_defines)
if(TARGET qvcal)
  list(APPEND programs qvcal)
  list(APPEND nsis_defines -DWITH_QVCAL)
endif()
set(zip_names README.txt fonts/DejaVuSans.ttf fonts/DejaVuSans-Bold.ttf fonts/LICENSE.txt)
# The font the certificates embed (fonts-dejavu-core of the build machine), with its licence,
# in "fonts" beside the programs, where qvctl.exe looks for it.
set(font_dir ${QVCAL_SYSTEM_FONT_DIR})
set(copy_commands COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_BINARY_DIR}/packaging/README.txt
                  ${stage}/README.txt
                  COMMAND ${CMAKE_COMMAND} -E make_directory ${stage}/fonts
                  COMMAND ${CMAKE_COMMAND} -E copy ${font_dir}/DejaVuSans.ttf
                          ${font_dir}/DejaVuSans-Bold.ttf ${stage}/fonts/
                  COMMAND ${CMAKE_COMMAND} -E copy /usr/share/doc/fonts-dejavu-core/copyright
                          ${stage}/fonts/LICENSE.txt)
foreach(program IN LISTS programs)
  list(APPEND zip_names ${program}.exe)
  list(APPEND copy_commands COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:${program}>
       ${stage}/${program}.exe)
  # Release files carry no debugging information.
  list(APPEND copy_commands COMMAND ${CMAKE_STRIP} ${stage}/${program}.exe)
endforeach()

add_custom_command(OUTPUT ${zip} ${setup}
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${stage}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${stage}
  ${copy_commands}
  COMMAND ${CMAKE_COMMAND} -E chdir ${stage} ${CMAKE_COMMAND} -E tar cf ${zip} --format=zip
          ${zip_names}
  COMMAND ${QVCAL_MAKENSIS} -V2 -INPUTCHARSET UTF8 -DSTAGE=${stage} -DOUTFILE=${setup} ${nsis_defines}
          ${PROJECT_BINARY_DIR}/packaging/qvcal.nsi
  DEPENDS ${programs} ${PROJECT_BINARY_DIR}/packaging/qvcal.nsi ${QVCAL_ICON}
          ${PROJECT_BINARY_DIR}/packaging/README.txt
  COMMENT "Windows packages: ${zip}, ${setup}"
  VERBATIM)
add_custom_target(windows_packages DEPENDS ${zip} ${setup})
