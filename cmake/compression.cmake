# The decoders of compressed time-step files, as one target to link: gzip through ISA-L's
# igzip (a streaming inflate, several times faster than zlib on hindcast text, see
# bench/compressed.sh), zstd through libzstd. Both come from Debian's libisal-dev and
# libzstd-dev, found with pkg-config.
find_package(PkgConfig REQUIRED)
pkg_check_modules(STATIONSPEC_ISAL REQUIRED IMPORTED_TARGET libisal)
pkg_check_modules(STATIONSPEC_ZSTD REQUIRED IMPORTED_TARGET libzstd)
add_library(stationspec_compression INTERFACE)
target_link_libraries(stationspec_compression INTERFACE PkgConfig::STATIONSPEC_ISAL PkgConfig::STATIONSPEC_ZSTD)
