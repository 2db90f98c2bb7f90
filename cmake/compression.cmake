# The decoders of compressed time-step files, as one target to link: gzip through ISA-L's
# igzip (a streaming inflate, several times faster than zlib on hindcast text, see
# bench/compressed.sh), zstd through libzstd, xz through liblzma, bzip2 through libbz2.
# They come from Debian's libisal-dev, libzstd-dev, liblzma-dev and libbz2-dev, found with
# pkg-config (libbz2 ships no pkg-config file on some releases: CMake's own BZip2 module
# finds it there). Each is optional: a build without one still reads plain files and
# says, for a file in the missing format, that it does not read it.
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
  pkg_check_modules(STATIONSPEC_ISAL QUIET IMPORTED_TARGET libisal)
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
stationspec_decoder(gzip GZIP PkgConfig::STATIONSPEC_ISAL libisal-dev)
stationspec_decoder(zstd ZSTD PkgConfig::STATIONSPEC_ZSTD libzstd-dev)
stationspec_decoder(xz XZ PkgConfig::STATIONSPEC_LZMA liblzma-dev)
stationspec_decoder(bzip2 BZIP2 ${bzip2_target} libbz2-dev)
