# Cross build of the core for 64-bit Windows with MinGW-w64 (Debian: g++-mingw-w64-x86-64).
#   cmake -S . -B build/windows -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake \
#         -DQVCAL_BUILD_UI=OFF -DQVCAL_BUILD_BENCH=OFF
# The "-posix" compilers use the winpthreads threading model: the "-win32" ones (the Debian
# default) have no std::thread, std::mutex or std::condition_variable.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(QVCAL_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${QVCAL_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${QVCAL_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${QVCAL_MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${QVCAL_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Test programs run under Wine (ctest, and the test discovery of gtest_discover_tests).
find_program(QVCAL_WINE NAMES wine wine64 wine-stable)
if(QVCAL_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${QVCAL_WINE})
endif()
# List the tests when ctest runs, not after every link: the Wine prefix and its server are set
# up by the test harness, not by the build.
set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)
