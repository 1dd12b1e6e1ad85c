# The libraries behind the calibration records (journal/):
#   SQLite   the embedded database of each account (Debian libsqlite3-dev; for Windows built
#            from Debian's sqlite3 source package by scripts/build-windows-deps.sh)
#   libpq    the client of a lab's PostgreSQL server (Debian libpq-dev; for Windows built from
#            Debian's postgresql-15 source package by scripts/build-windows-libpq.sh, static,
#            without SSL)
#   SHA-256  the records' hash chain: OpenSSL's libcrypto (Debian libssl-dev) on Linux, the
#            system's CNG (bcrypt.dll) on Windows
# QVCAL_WINDOWS_DEPS names the prefix the script installed into (include/, lib/).
set(QVCAL_WINDOWS_DEPS "" CACHE PATH "Prefix of the libraries built for the Windows cross build")

add_library(qv_sqlite INTERFACE)
add_library(qv_libpq INTERFACE)
add_library(qv_sha256 INTERFACE)

if(WIN32)
  if(NOT QVCAL_WINDOWS_DEPS OR NOT EXISTS ${QVCAL_WINDOWS_DEPS}/lib/libsqlite3.a)
    message(FATAL_ERROR "SQLite for Windows is missing: run scripts/build-windows-deps.sh and "
                        "pass -DQVCAL_WINDOWS_DEPS=its prefix")
  endif()
  target_include_directories(qv_sqlite SYSTEM INTERFACE ${QVCAL_WINDOWS_DEPS}/include)
  target_link_libraries(qv_sqlite INTERFACE ${QVCAL_WINDOWS_DEPS}/lib/libsqlite3.a)
  if(NOT EXISTS ${QVCAL_WINDOWS_DEPS}/lib/libpq.a)
    message(FATAL_ERROR "libpq for Windows is missing: run scripts/build-windows-deps.sh again")
  endif()
  target_include_directories(qv_libpq SYSTEM INTERFACE ${QVCAL_WINDOWS_DEPS}/include)
  target_link_libraries(qv_libpq INTERFACE ${QVCAL_WINDOWS_DEPS}/lib/libpq.a
                        ${QVCAL_WINDOWS_DEPS}/lib/libpgcommon.a ${QVCAL_WINDOWS_DEPS}/lib/libpgport.a
                        ws2_32 secur32 shell32 advapi32)
  target_link_libraries(qv_sha256 INTERFACE bcrypt)
else()
  find_package(SQLite3 REQUIRED)
  find_package(PostgreSQL REQUIRED)
  find_package(OpenSSL REQUIRED COMPONENTS Crypto)
  target_link_libraries(qv_sqlite INTERFACE SQLite::SQLite3)
  target_link_libraries(qv_libpq INTERFACE PostgreSQL::PostgreSQL)
  target_link_libraries(qv_sha256 INTERFACE OpenSSL::Crypto)
endif()
