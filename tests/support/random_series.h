#pragma once
// Random hindcast series for equivalence tests: small time-step files that use every
// freedom of the format (nulls, slashes, r*v and r* repeats, short rows, rows over
// several lines, CR LF, grids that change between files, nulls in headers, stations
// missing from some files or repeated in one) and, now and then, what ends a scan:
// malformed values, malformed record header lines, files cut short.
#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace stationspec::testing {

struct SeriesStation {
    int i = 0;
    int j = 0;
};

struct RandomSeries {
    std::vector<SeriesStation> stations;  // every station a file of the series may hold
    std::vector<std::string> files;       // the files' contents, in time order
};

struct SeriesShape {
    int files = 4;
    int stations = 12;
    int largest_nf = 5;
    int largest_nd = 6;
    double malformed_row = 0.004;    // chance that a row holds a malformed value
    double malformed_header = 0.02;  // chance that a record header line is malformed
    double cut_short = 0.08;         // chance that a file ends within its rows
};

RandomSeries random_series(std::mt19937_64& random, const SeriesShape& shape);

// Writes the files into folder as f0.spc, f1.spc, ...; returns their paths.
std::vector<std::string> write_series(const std::filesystem::path& folder, const RandomSeries& series);

}  // namespace stationspec::testing
