#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the run command need, when missing.
# Usage: scripts/install-deps.sh [core|ui|windows|windows-deps|package|run|fuzz|lint]...
#        (default: core ui windows)
set -euo pipefail

groups=("$@")
[ ${#groups[@]} -gt 0 ] || groups=(core ui windows)

pkgs=()
for g in "${groups[@]}"; do
  case "$g" in
    # pandoc makes the manual pages and qvctl's help texts from docs/ at build time;
    # clang-format-14 is the format check's (scripts/format.sh, the test "format");
    # libhpdf-dev writes the certificates' PDF, fonts-dejavu-core is the font they embed,
    # poppler-utils and libxml2-utils let the tests read the PDFs and validate the DCC XML;
    # SQLite, libpq and libcrypto are the records' database, server client and hash, and
    # postgresql-15 the server the records' tests start.
    core) pkgs+=(cmake ninja-build ccache g++ make pkg-config libgtest-dev libgmock-dev googletest libbenchmark-dev libcli11-dev nlohmann-json3-dev pandoc clang-format-14
          libhpdf-dev fonts-dejavu-core poppler-utils libxml2-utils
          libsqlite3-dev libpq-dev libssl-dev postgresql-15) ;;
    ui) pkgs+=(qt6-base-dev libgl-dev fonts-dejavu-core fonts-wine) ;;
    windows) pkgs+=(g++-mingw-w64-x86-64 libz-mingw-w64-dev wine wine64 fonts-wine xvfb xdotool imagemagick nsis unzip) ;;
    # The Debian package: dpkg-shlibdeps (dpkg-dev) for its dependencies, rsvg-convert
    # (librsvg2-bin) for the icon's PNG sizes, lintian to check it, man-db to format its pages.
    # Building the records' libraries for Windows from Debian's source packages
    # (scripts/build-windows-deps.sh): dpkg-source, the SQLite amalgamation's tclsh, and for
    # libpq (scripts/build-windows-libpq.sh) bison, flex and perl, which its configure and its
    # generated headers need.
    windows-deps) pkgs+=(dpkg-dev tcl make gcc g++-mingw-w64-x86-64 bison flex perl) ;;
    package) pkgs+=(dpkg-dev librsvg2-bin lintian man-db gzip) ;;
    run) pkgs+=(xvfb xauth imagemagick) ;;
    fuzz) pkgs+=(clang libclang-rt-14-dev) ;;  # libFuzzer and the sanitizers' clang runtime
    lint) pkgs+=(clang-tidy) ;;  # scripts/lint.sh
    *) echo "install-deps: unknown group '$g'" >&2; exit 2 ;;
  esac
done
# The meter's tests read the simulated meter with PyVISA, a client of its own (pyvisa-py, and
# pyserial for the serial line); they run in the main suite, which installs core.
case " ${groups[*]} " in *" core "*) pkgs+=(python3-pyvisa-py python3-serial) ;; esac

missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
