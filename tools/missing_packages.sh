#!/usr/bin/env bash
# Prints the Debian packages that this machine lacks for a purpose, one a line:
#   tools/missing_packages.sh program   what the program's own build needs: CMake, g++, the
#                                        option parser, the gzip (ISA-L and zlib), zstd, xz and bzip2 decoders
#                                        and the NetCDF library
#   tools/missing_packages.sh tests     besides that, what the tests and their tools need
set -euo pipefail
need() {  # need PACKAGE TEST...: the package is missing unless the test succeeds
  local package=$1
  shift
  "$@" >/dev/null 2>&1 || echo "$package"
}
case "${1:-program}" in
  program | tests) ;;
  *) echo "usage: tools/missing_packages.sh program|tests" >&2; exit 2 ;;
esac
need cmake command -v cmake
need ninja-build command -v ninja
need g++ command -v g++
need libcli11-dev test -f /usr/include/CLI/CLI.hpp
need pkgconf command -v pkg-config
need libisal-dev test -f /usr/include/isa-l/igzip_lib.h
need zlib1g-dev test -f /usr/include/zlib.h
need libzstd-dev test -f /usr/include/zstd.h
need liblzma-dev test -f /usr/include/lzma.h
need libbz2-dev test -f /usr/include/bzlib.h
need libnetcdf-dev test -f /usr/include/netcdf.h
[ "${1:-program}" = tests ] || exit 0
need libgtest-dev test -f /usr/include/gtest/gtest.h
# The Python package's tests run under the system's python3, where Debian's matplotlib and
# numpy are, and netCDF4 to read the NetCDF output back; its pip install needs setuptools
# and pip.
python3 -c 'import matplotlib' >/dev/null 2>&1 || need python3-matplotlib /usr/bin/python3 -c 'import matplotlib'
need python3-numpy /usr/bin/python3 -c 'import numpy'
need python3-netcdf4 /usr/bin/python3 -c 'import netCDF4'
need python3-setuptools /usr/bin/python3 -c 'import setuptools'
need python3-pip /usr/bin/python3 -m pip --version
need parallel command -v parallel
need gzip command -v gzip
need zstd command -v zstd
# pzstd, which leads each frame with a skippable frame, comes with Debian's zstd.
need zstd command -v pzstd
need xz-utils command -v xz
need bzip2 command -v bzip2
# The NetCDF fixtures are written as CDL text and built with ncgen.
need netcdf-bin command -v ncgen
# The manual page's check.
need groff-base command -v groff
# The check that the sources are laid out as .clang-format has them.
need clang-format command -v clang-format
