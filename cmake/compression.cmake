# The decoders of compressed time-step files, as one target to link: gzip through ISA-L's
# igzip (a streaming inflate, several times faster than zlib on hindcast text, see
# bench/compressed.sh), zstd through libzstd. Both come from Debian's libisal-dev and
# libzstd-dev, found with pkg-config. Each is optional: a build without one still reads
# plain files and says, for a file in the missing format, that it does not read it.
find_package(PkgConfig QUIET)
if(PkgConfig_FOUND)
  pkg_check_modules(STATIONSPEC_ISAL QUIET IMPORTED_TARGET libisal)
  pkg_check_modules(STATIONSPEC_ZSTD QUIET IMPORTED_TARGET libzstd)
endif()
add_library(stationspec_compression INTERFACE)
if(STATIONSPEC_ISAL_FOUND)
  target_link_libraries(stationspec_compression INTERFACE PkgConfig::STATIONSPEC_ISAL)
  target_compile_definitions(stationspec_compression INTERFACE STATIONSPEC_GZIP=1)
else()
  message(STATUS "libisal not found: this build reads no gzip-compressed time-step files (install libisal-dev)")
endif()
if(STATIONSPEC_ZSTD_FOUND)
  target_link_libraries(stationspec_compression INTERFACE PkgConfig::STATIONSPEC_ZSTD)
  target_compile_definitions(stationspec_compression INTERFACE STATIONSPEC_ZSTD=1)
else()
  message(STATUS "libzstd not found: this build reads no zstd-compressed time-step files (install libzstd-dev)")
endif()
