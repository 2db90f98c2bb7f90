#pragma once
// The stations of one time-step file, one line per record, tab-separated under a header
// line, for a script to pick stations from (or to make a stations table of).
#include <cstdio>
#include <string>

#include "io/decompress.h"

namespace stationspec::app {

// The header line of the listing, without its line end.
inline constexpr const char* station_list_header = "ni\tnj\tstamp\tdepth\twind_speed\twind_direction\tnf\tnd";

// Writes the listing of the file to out; returns the exit status. A file that cannot be
// opened, or that fails partway, is thrown as core::RunFailure once the lines before the
// failure are written.
int list_stations(const std::string& path, std::FILE* out, io::GzipInflate gzip = io::GzipInflate::fastest);

}  // namespace stationspec::app
