# The decoders of compressed time-step files, as one target to link: gzip through ISA-L's
# igzip (a streaming inflate, several times faster than zlib on hindcast text, see
# bench/compressed.sh) and through zlib, which reads gzip where ISA-L is absent; zstd
# through libzstd, xz through liblzma, bzip2 through libbz2. They come from Debian's
# libisal-dev, zlib1g-dev, libzstd-dev, liblzma-dev and libbz2-dev (or a conda
# environment's isa-l, zlib, zstd, xz and bzip2 on CMAKE_PREFIX_PATH), found with
# pkg-config or CMake's own modules (libbz2 ships no pkg-config file on some releases).
# Each is optional: a build without one still reads plain files and says, for a file in
# the missing format, that it does not read it.
#
# The program does not link the shared libraries: it opens each by its soname when the
# first file of its format is met (src/io/decoder_libraries.cpp), so that a run on plain
# text maps none of them. stationspec_compression gives their headers and the sonames;
# a library found as a static archive (no soname) is linked as before. Their folders, where
# not the system's, go into the build's run path as linking them would have put them.
# stationspec_compression_libraries links them all, for the tests that compress.
option(STATIONSPEC_ISAL "Decode gzip with ISA-L where it is found (zlib otherwise)" ON)
find_package(PkgConfig QUIET)
add_library(stationspec_compression INTERFACE)
target_link_libraries(stationspec_compression INTERFACE ${CMAKE_DL_LIBS})
add_library(stationspec_compression_libraries INTERFACE)

# stationspec_decoder_library(TARGET DEFINE FILE): the decoder library at FILE, of the
# imported TARGET, opened by its soname as STATIONSPEC_<DEFINE>_SONAME, or linked.
function(stationspec_decoder_library target define file)
  target_link_libraries(stationspec_compression_libraries INTERFACE ${target})
  target_include_directories(stationspec_compression SYSTEM INTERFACE
    $<TARGET_PROPERTY:${target},INTERFACE_INCLUDE_DIRECTORIES>)
  set(soname "")
  list(LENGTH file files)
  if(files EQUAL 1 AND CMAKE_OBJDUMP AND file MATCHES "\\.so(\\.|$)")
    execute_process(COMMAND ${CMAKE_OBJDUMP} -p ${file} OUTPUT_VARIABLE dump ERROR_QUIET RESULT_VARIABLE failed)
    if(NOT failed AND dump MATCHES "SONAME +([^ \t\r\n]+)")
      set(soname ${CMAKE_MATCH_1})
    endif()
  endif()
  if(soname)
    target_compile_definitions(stationspec_compression INTERFACE STATIONSPEC_${define}_SONAME="${soname}")
    get_filename_component(folder ${file} DIRECTORY)
    if(NOT folder IN_LIST CMAKE_CXX_IMPLICIT_LINK_DIRECTORIES AND
       NOT folder IN_LIST CMAKE_PLATFORM_IMPLICIT_LINK_DIRECTORIES)
      set_property(GLOBAL APPEND PROPERTY STATIONSPEC_DECODER_FOLDERS ${folder})
    endif()
  else()
    target_link_libraries(stationspec_compression INTERFACE ${target})
  endif()
endfunction()

# stationspec_decoder(FORMAT DEFINE TARGET PACKAGE FILE): the decoder's library and
# STATIONSPEC_<DEFINE>, or says which package the build lacks.
function(stationspec_decoder format define target package file)
  if(TARGET ${target})
    stationspec_decoder_library(${target} ${define} "${file}")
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
set(bzip2_file "${STATIONSPEC_BZIP2_LINK_LIBRARIES}")
if(NOT TARGET ${bzip2_target})
  set(bzip2_target BZip2::BZip2)
  set(bzip2_file "${BZIP2_LIBRARIES}")
endif()
find_package(ZLIB QUIET)
# gzip: ISA-L's decoder where it is found, zlib's beside it (the tests read every gzip
# file through both) and alone where ISA-L is not.
if(TARGET PkgConfig::STATIONSPEC_ISAL_PC)
  stationspec_decoder_library(PkgConfig::STATIONSPEC_ISAL_PC ISAL "${STATIONSPEC_ISAL_PC_LINK_LIBRARIES}")
  target_compile_definitions(stationspec_compression INTERFACE STATIONSPEC_GZIP=1 STATIONSPEC_GZIP_ISAL=1)
endif()
if(TARGET ZLIB::ZLIB)
  stationspec_decoder_library(ZLIB::ZLIB ZLIB "${ZLIB_LIBRARIES}")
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
stationspec_decoder(zstd ZSTD PkgConfig::STATIONSPEC_ZSTD libzstd-dev "${STATIONSPEC_ZSTD_LINK_LIBRARIES}")
stationspec_decoder(xz XZ PkgConfig::STATIONSPEC_LZMA liblzma-dev "${STATIONSPEC_LZMA_LINK_LIBRARIES}")
stationspec_decoder(bzip2 BZIP2 ${bzip2_target} libbz2-dev "${bzip2_file}")
get_property(stationspec_decoder_folders GLOBAL PROPERTY STATIONSPEC_DECODER_FOLDERS)
if(stationspec_decoder_folders)
  list(REMOVE_DUPLICATES stationspec_decoder_folders)
  list(APPEND CMAKE_BUILD_RPATH ${stationspec_decoder_folders})
  if(CMAKE_INSTALL_RPATH_USE_LINK_PATH)
    list(APPEND CMAKE_INSTALL_RPATH ${stationspec_decoder_folders})
  endif()
endif()
