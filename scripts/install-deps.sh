#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the run command need, when missing.
# Usage: scripts/install-deps.sh [core|ui|windows|run]...   (default: core ui windows)
set -euo pipefail

groups=("$@")
[ ${#groups[@]} -gt 0 ] || groups=(core ui windows)

pkgs=()
for g in "${groups[@]}"; do
  case "$g" in
    core) pkgs+=(cmake ninja-build g++ make pkg-config libgtest-dev libgmock-dev googletest libbenchmark-dev) ;;
    ui) pkgs+=(qt6-base-dev libgl-dev fonts-dejavu-core fonts-wine) ;;
    windows) pkgs+=(g++-mingw-w64-x86-64 wine wine64 fonts-wine xvfb xdotool imagemagick) ;;
    run) pkgs+=(xvfb xauth imagemagick) ;;
    *) echo "install-deps: unknown group '$g'" >&2; exit 2 ;;
  esac
done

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
