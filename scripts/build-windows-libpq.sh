#!/usr/bin/env bash
# Builds libpq, the client of a lab's PostgreSQL server, for the Windows cross build from
# Debian's postgresql-15 source package (never from elsewhere) into PREFIX: lib/libpq.a,
# lib/libpgcommon.a, lib/libpgport.a and include/libpq-fe.h with the headers it includes.
#
# Only what libpq needs is built: the source tree is configured for x86_64-w64-mingw32
# without readline, ICU, zlib, OpenSSL, GSSAPI and LDAP (none of them has a MinGW build in
# Debian; docs/records.md says what building without OpenSSL means for a lab's network), and
# make runs in src/port, src/common and src/interfaces/libpq only.
#
# The tree's own Windows makefile makes libpq.a an import library of libpq.dll; a static
# archive of libpq's objects is made here instead. libpq carries its own small pthread
# emulation for Windows (six functions named like the POSIX ones, over its own types), which
# in a static program would take the place of winpthreads' for everyone: its names are given
# a prefix in libpq's objects.
# What was built is kept between runs (a stamp names the source version); the source and build
# trees are removed.
# Usage: scripts/build-windows-libpq.sh PREFIX
set -euo pipefail
prefix=${1:?usage: build-windows-libpq.sh PREFIX}
prefix=$(mkdir -p "$prefix" && cd "$prefix" && pwd)
work="$prefix/src/libpq"
host=x86_64-w64-mingw32
package=postgresql-15
say() { printf '=== windows deps: %s\n' "$*"; }

# The versions apt knows, newest first: a mirror does not always hold the newest one's files.
versions=$(apt-cache showsrc "$package" 2>/dev/null | awk '/^Version:/ {print $2}' |
  sort -u | sort -r -V)
[ -n "$versions" ] || { echo "build-windows-libpq: no deb-src line names $package" >&2; exit 1; }
stamp="$prefix/libpq.stamp"
if [ -f "$prefix/lib/libpq.a" ] && grep -qxF "$(cat "$stamp" 2>/dev/null)" <<<"$versions"; then
  exit 0
fi

rm -rf "$work"
mkdir -p "$work" "$prefix/lib" "$prefix/include"
cd "$work"
version=""
for v in $versions; do
  if apt-get source -qq --download-only "$package=$v" >download.log 2>&1; then
    version=$v
    break
  fi
  rm -f ./*.dsc ./*.tar.*
done
[ -n "$version" ] || { cat download.log >&2; exit 1; }
say "libpq $version from Debian's $package source package"
dpkg-source -x ./*.dsc src >>download.log 2>&1 || { cat download.log >&2; exit 1; }

mkdir build
cd build
../src/configure --host="$host" CC="$host-gcc-posix" CFLAGS="-O2 -w" \
  --without-readline --without-icu --without-zlib --without-openssl --without-gssapi \
  --without-ldap --without-lz4 --without-zstd --disable-nls --disable-rpath \
  >configure.log 2>&1 || { tail -30 configure.log >&2; exit 1; }
jobs=$(nproc)
[ "$jobs" -le 6 ] || jobs=6
{
  make -C src/backend generated-headers &&
    make -j "$jobs" -C src/port libpgport_shlib.a &&
    make -j "$jobs" -C src/common libpgcommon_shlib.a &&
    make -j "$jobs" -C src/interfaces/libpq all-static-lib
} >build.log 2>&1 || { tail -30 build.log >&2; exit 1; }

# libpq's objects (not the DLL's version resource), its pthread names prefixed.
objects=()
for o in src/interfaces/libpq/*.o; do
  [ "$(basename "$o")" = win32ver.o ] || objects+=("$o")
done
renames="$work/pthread-names"
for name in pthread_self pthread_setspecific pthread_getspecific pthread_mutex_init \
  pthread_mutex_lock pthread_mutex_unlock; do
  echo "$name qvpq_$name"
done >"$renames"
for o in "${objects[@]}"; do
  "$host-objcopy" --redefine-syms="$renames" "$o"
done
rm -f "$prefix/lib/libpq.a"
"$host-ar" rcs "$prefix/lib/libpq.a" "${objects[@]}"
cp src/common/libpgcommon_shlib.a "$prefix/lib/libpgcommon.a"
cp src/port/libpgport_shlib.a "$prefix/lib/libpgport.a"
cp ../src/src/interfaces/libpq/libpq-fe.h ../src/src/interfaces/libpq/libpq-events.h \
  ../src/src/include/postgres_ext.h src/include/pg_config_ext.h "$prefix/include/"
echo "$version" >"$stamp"
# The source and build trees (200 MB) are not needed again: the stamp stands for them.
cd "$prefix"
rm -rf "$work"
