# GoogleTest for the MinGW cross build. Debian's libgtest-dev holds host libraries only, so
# the test framework is compiled from its sources (googletest package, /usr/src/googletest)
# with the cross compiler; it defines the same GTest::gtest_main etc. as find_package(GTest).
set(QVCAL_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources for the cross build")
if(NOT EXISTS ${QVCAL_GTEST_SOURCE}/CMakeLists.txt)
  message(FATAL_ERROR "GoogleTest sources not found in ${QVCAL_GTEST_SOURCE} (package googletest)")
endif()

set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
add_subdirectory(${QVCAL_GTEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)

# Not our code: keep our warning flags (and -Werror) off it.
foreach(target gtest gtest_main gmock gmock_main)
  if(TARGET ${target})
    target_compile_options(${target} PRIVATE -w)
  endif()
endforeach()
