# The decoders of compressed time-step files, as one target to link: gzip through ISA-L's
# igzip (a streaming inflate, several times faster than zlib on hindcast text, see
# bench/compressed.sh) and through zlib, which reads gzip where ISA-L is absent; zstd
# through libzstd, xz through liblzma, bzip2 through libbz2. They come from Debian's
# libisal-dev, zlib1g-dev, libzstd-dev, liblzma-dev and libbz2-dev (or a conda
# environment's isa-l, zlib, zstd, xz and bzip2 on CMAKE_PREFIX_PATH), found with
# pkg-config or CMake's own modules (libbz2 ships no pkg-config file on some releases).
# Each is optional: a build without one still reads plain files and says, for a file in
# the missing format, that it does not read it.
option(STATIONSPEC_ISAL "Decode gzip with ISA-L where it is found (zlib otherwise)" ON)
find_package(PkgConfig QUIET)
add_library(stationspec_compression INTERFACE)

# stationspec_decoder(FORMAT DEFINE TARGET PACKAGE): links the decoder's imported target
# and defines STATIONSPEC_<DEFINE>, or says which package the build lacks.
function(stationspec_decoder format define target package)
  if(TARGET ${target})
    target_link_libraries(stationspec_compression INTERFACE ${target})
    target_compile_definitions(stationspec_compression INTERFACE STATIONSPEC_${define}=1)
  else()
    message(STATUS "${package} not found: this build reads no ${format}-compressed time-step files (install ${package})")
  endif()
endfunction()

if(PkgConfig_FOUND)
  if(STATIONSPEC_ISAL)
    pkg_check_modules(STATIONSPEC_ISAL_PC QUIET IMPORTED_TARGET libisal)
  endif()
  pkg_check_modules(STATIONSPEC_ZSTD QUIET IMPORTED_TARGET libzstd)
  pkg_check_modules(STATIONSPEC_LZMA QUIET IMPORTED_TARGET liblzma)
  pkg_check_modules(STATIONSPEC_BZIP2 QUIET IMPORTED_TARGET bzip2)
endif()
if(NOT TARGET PkgConfig::STATIONSPEC_BZIP2)
  find_package(BZip2 QUIET)
endif()
set(bzip2_target PkgConfig::STATIONSPEC_BZIP2)
if(NOT TARGET ${bzip2_target})
  set(bzip2_target BZip2::BZip2)
endif()
find_package(ZLIB QUIET)
# gzip: ISA-L's decoder where it is found, zlib's beside it (the tests read every gzip
# file through both) and alone where ISA-L is not.
if(TARGET PkgConfig::STATIONSPEC_ISAL_PC)
  target_link_libraries(stationspec_compression INTERFACE PkgConfig::STATIONSPEC_ISAL_PC)
  target_compile_definitions(stationspec_compression INTERFACE STATIONSPEC_GZIP=1 STATIONSPEC_GZIP_ISAL=1)
endif()
if(TARGET ZLIB::ZLIB)
  target_link_libraries(stationspec_compression INTERFACE ZLIB::ZLIB)
  target_compile_definitions(stationspec_compression INTERFACE STATIONSPEC_GZIP_ZLIB=1)
  if(NOT TARGET PkgConfig::STATIONSPEC_ISAL_PC)
    target_compile_definitions(stationspec_compression INTERFACE STATIONSPEC_GZIP=1)
    if(STATIONSPEC_ISAL)
      message(STATUS "libisal-dev not found: gzip files are read with zlib, several times slower (install libisal-dev)")
    endif()
  endif()
elseif(NOT TARGET PkgConfig::STATIONSPEC_ISAL_PC)
  message(STATUS "libisal-dev and zlib1g-dev not found: this build reads no gzip-compressed time-step files (install zlib1g-dev)")
endif()
stationspec_decoder(zstd ZSTD PkgConfig::STATIONSPEC_ZSTD libzstd-dev)
stationspec_decoder(xz XZ PkgConfig::STATIONSPEC_LZMA liblzma-dev)
stationspec_decoder(bzip2 BZIP2 ${bzip2_target} libbz2-dev)
