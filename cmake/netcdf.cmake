# The NetCDF C library, for point-spectrum files: Debian's libnetcdf-dev, found by its CMake
# package or by pkg-config. Optional: a build without it reads the text files as ever and
# says, for a NetCDF file, that it does not read it. Only the NetCDF module links it
# (stationspec_netcdf_library); the program sees whether there is a module through
# stationspec_netcdf_config's definition alone.
add_library(stationspec_netcdf_library INTERFACE)
add_library(stationspec_netcdf_config INTERFACE)
find_package(netCDF CONFIG QUIET)
if(TARGET netCDF::netcdf)
  target_link_libraries(stationspec_netcdf_library INTERFACE netCDF::netcdf)
  target_compile_definitions(stationspec_netcdf_library INTERFACE STATIONSPEC_NETCDF=1)
else()
  find_package(PkgConfig QUIET)
  if(PkgConfig_FOUND)
    pkg_check_modules(STATIONSPEC_NETCDF_PC QUIET IMPORTED_TARGET netcdf)
  endif()
  if(STATIONSPEC_NETCDF_PC_FOUND)
    target_link_libraries(stationspec_netcdf_library INTERFACE PkgConfig::STATIONSPEC_NETCDF_PC)
    target_compile_definitions(stationspec_netcdf_library INTERFACE STATIONSPEC_NETCDF=1)
  else()
    message(STATUS "libnetcdf not found: this build reads no NetCDF spectrum files (install libnetcdf-dev)")
  endif()
endif()
if(TARGET netCDF::netcdf OR STATIONSPEC_NETCDF_PC_FOUND)
  target_compile_definitions(stationspec_netcdf_config INTERFACE STATIONSPEC_NETCDF=1)
endif()
