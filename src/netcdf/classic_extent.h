#pragma once
// Where the data of a classic NetCDF file (CDF-1, CDF-2 or CDF-5) end, by its header: a
// file shorter than that has been cut, and the library would read what is missing as
// fill values without a word.
#include <cstdint>
#include <optional>
#include <string>

#include "core/failure.h"

namespace stationspec::netcdf {

// What the header of a file that starts as a classic one declares, read before the
// library reads it, since the library takes memory for whatever the header says.
struct ClassicLayout {
    // Why the header cannot be right: it is cut short, or declares a name, a list or an
    // attribute that the file's size cannot hold. The words follow "its header ".
    std::optional<std::string> fault;
    // The byte just past the last value the header declares: past each fixed-size
    // variable's values and past the last record's values of each record variable.
    // Nothing where the record count is left to the file's size (streaming).
    std::optional<std::uint64_t> data_end;
};

ClassicLayout read_classic_layout(const std::string& path, std::uint64_t file_size);

// What is wrong with a file that starts as a classic one, read before the library opens
// it: its header (see ClassicLayout), or data that end past the file's size, as a failure
// of kind malformed_value naming the file. Nothing for a file that is not classic or holds
// together.
std::optional<core::Failure> classic_file_fault(const std::string& path);

}  // namespace stationspec::netcdf
