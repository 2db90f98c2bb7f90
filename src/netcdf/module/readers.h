#pragma once
// The module's registry: the readers of point-spectrum files, each asked in turn whether
// an open NetCDF file is of its kind, and the writer of the NetCDF output. A new reader is
// a file that makes its ReaderEntry, declared here and listed in module_entry.cpp.
#include <memory>
#include <string>

#include "netcdf/module_interface.h"

namespace stationspec::netcdf {

struct ReaderEntry {
    const char* name;
    // Whether the file, open under the NetCDF id, is of the reader's kind (by the names
    // of its variables and dimensions).
    bool (*takes)(int netcdf_id);
    // Opens the file; throws core::RunFailure, which the module returns to the program.
    std::unique_ptr<PointSpectra> (*open)(const std::string& path, const ReadChoices& choices);
};

struct WriterEntry {
    const char* name;
    // Creates the file; throws core::RunFailure. Null where the module writes no output.
    std::unique_ptr<SpectraWriter> (*create)(const WriterPlan& plan);
};

// WAVEWATCH III point output, efth(time, station, frequency, direction). Also the
// reader a file no reader takes is opened with, so that its failure says what is missing.
ReaderEntry ww3_reader();

// ERA5's 2-D wave spectra, d2fd(time, latitude, longitude, frequency, direction) as log10
// of the energy per radian, its sea cells the stations.
ReaderEntry era5_reader();

// SWAN's NetCDF spectra, density(time, points, frequency, direction).
ReaderEntry swan_reader();

// The NetCDF output of a station: efth(time, freq, dir) per degree, coming-from directions.
WriterEntry spectra_writer();

}  // namespace stationspec::netcdf
