# The header-only libraries from the Debian packages (CLI11 for qvctl's command line,
# nlohmann-json for JSON). A cross build must not see the host's /usr/include as a whole (its
# C library headers would shadow MinGW's), so each library's folder is linked into a folder of
# its own under the build tree and only that one goes on the include path.
set(QVCAL_HEADER_LIBS_DIR ${CMAKE_BINARY_DIR}/header-libs)
foreach(lib_dir IN ITEMS CLI nlohmann)
  find_path(QVCAL_${lib_dir}_PARENT ${lib_dir} PATHS /usr/include NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
  if(NOT QVCAL_${lib_dir}_PARENT)
    message(FATAL_ERROR "/usr/include/${lib_dir} is missing: run scripts/install-deps.sh core")
  endif()
  file(MAKE_DIRECTORY ${QVCAL_HEADER_LIBS_DIR})
  if(NOT EXISTS ${QVCAL_HEADER_LIBS_DIR}/${lib_dir})
    file(CREATE_LINK ${QVCAL_${lib_dir}_PARENT}/${lib_dir} ${QVCAL_HEADER_LIBS_DIR}/${lib_dir} SYMBOLIC)
  endif()
endforeach()
add_library(qv_header_libs INTERFACE)
target_include_directories(qv_header_libs SYSTEM INTERFACE ${QVCAL_HEADER_LIBS_DIR})
