#!/usr/bin/env bash
# Installs what a fresh Debian 12 machine lacks for building and testing.
# Usage: scripts/install-deps.sh [--minimal | --windows]
# The full list is what scripts/test.sh runs: iproute2 (ip) for the network-namespace tests, time
# for the benchmarks' peak memory; script(1) and unshare(1) come with Debian's essential set.
#   --minimal: only what building the library, the velmora tool and its Python module needs
set -euo pipefail

packages=(cmake g++ make pkg-config googletest libgtest-dev libgmock-dev libbenchmark-dev libpng-dev
          clang libclang-rt-14-dev clang-format ffmpeg chromium libtesseract-dev tesseract-ocr
          gstreamer1.0-tools gstreamer1.0-plugins-base gstreamer1.0-plugins-bad gstreamer1.0-x
          fonts-dejavu-core python3 time python3-dev python3-pybind11 pybind11-dev python3-numpy
          python3-pytest python3-dask python3-distributed strace prometheus
          curl iproute2)
# Tesseract's data for the European broadcast languages (the velmora tool
# reads a stream in its own language; the bench compares with plain tesseract).
for language in eng deu fra spa ita nld por swe dan nor fin pol ces hun ell rus tur; do
  packages+=("tesseract-ocr-$language")
done
# Word lists that tell a capital I from a small l where only the word does ("Ian", "lan").
packages+=(wbritish wngerman wfrench wspanish)
if [[ "${1:-}" == "--minimal" ]]; then
  packages=(cmake g++ make pkg-config googletest libgtest-dev libgmock-dev libpng-dev python3-dev
            python3-pybind11 pybind11-dev python3-numpy)
elif [[ "${1:-}" == "--windows" ]]; then
  packages=(g++-mingw-w64-i686 wine wine32)
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    dpkg --add-architecture i386
  fi
fi

missing=()
for package in "${packages[@]}"; do
  # wine32 is an i386 package.
  name=$package
  [[ $package == wine32 ]] && name=wine32:i386
  dpkg-query -W -f='${Status}' "$name" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
done
if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
