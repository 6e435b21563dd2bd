#!/usr/bin/env bash
# Installs every Debian package the project needs to build, run and test.
# Safe to run again: apt-get skips what is already installed.
set -euo pipefail

packages=(
  # toolchain
  build-essential cmake ninja-build pkg-config clang libclang-rt-14-dev lld
  # the format check (scripts/format-check.sh)
  clang-format
  # tests and benchmarks
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  # libraries
  libgtk-3-dev libwebkit2gtk-4.1-dev libsoup-3.0-dev glib-networking nlohmann-json3-dev libsimdjson-dev
  libsodium-dev libbrotli-dev libzip-dev libicu-dev libfmt-dev libpng-dev libglib2.0-dev
  # test peers and display
  xvfb xauth minisign openssl python3 curl strace libx11-dev libxtst-dev
  # a network namespace whose default route a GUI test adds (ip; unshare and nsenter are util-linux)
  iproute2
  # spell checking: the English dictionary (other languages: their hunspell-* package)
  hunspell-en-us
  # checks the installed launcher entry
  desktop-file-utils
  # a window manager for the GUI tests that maximise a window (Xvfb alone has none)
  openbox
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -q
  $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
