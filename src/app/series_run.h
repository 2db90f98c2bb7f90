#pragma once
// A scripted run: the dialogue's answers given as a value, for one or many stations that
// share the first file, the window and the step.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/progress.h"
#include "engine/settings.h"
#include "input/spectrum_file.h"
#include "io/decompress.h"

namespace stationspec::app {

// A station of NetCDF input: by its name (or 1-based index), or the one nearest a
// position; its depth from the file unless given. Then what the run found of it.
//
// With interpolate, the station nearest a position is the inverse-distance weighted mean
// of the points nearest it (blend), the first of them the found one.
struct BlendedPoint {
    int index = 0;
    std::string name;
    double weight = 0.0;
    double distance_km = 0.0;

    friend bool operator==(const BlendedPoint&, const BlendedPoint&) = default;
};

struct NetcdfChoice {
    std::string site;
    std::optional<std::pair<double, double>> near;  // longitude, latitude
    bool depth_from_file = false;
    bool interpolate = false;
    std::string found_name;
    std::optional<std::pair<double, double>> found_position;
    std::optional<double> distance_km;  // from the position asked for
    std::vector<BlendedPoint> blend;    // with interpolate, when more than one point
    std::string format;                 // the files' format, as found

    friend bool operator==(const NetcdfChoice&, const NetcdfChoice&) = default;
};

// One station's answers, as the dialogue would take them: a boundary depth of 0 means no
// depth transform, an azimuth of 0 keeps the hindcast's half plane. The table and series
// paths are derived from the model spectrum path, with no limit on their length.
struct StationRequest {
    std::int32_t ni = 0;
    std::int32_t nj = 0;
    float station_depth = 0.0f;
    float boundary_depth = 0.0f;
    float azimuth = 0.0f;
    std::string eng_path;
    std::string txt_path;
    std::string dat_path;
    NetcdfChoice netcdf;  // NetCDF input only
    // The NetCDF output beside the three, named as they are (write_netcdf_output).
    bool writes_netcdf = false;
    std::string nc_path = {};
    // How a refusal names the station: its table's line; empty for the one of --output.
    std::string named_by = {};

    // The files the station writes: the three, and the NetCDF file where it writes one.
    std::vector<const std::string*> output_files() const {
        std::vector<const std::string*> files = {&eng_path, &txt_path, &dat_path};
        if (writes_netcdf) files.push_back(&nc_path);
        return files;
    }

    friend bool operator==(const StationRequest&, const StationRequest&) = default;
};

struct SeriesRequest {
    std::string first_path;
    // The series as a list of files, read in this order (first_path is then the first of
    // them); empty when the series is named from first_path.
    std::vector<std::string> files;
    // With a list: what a record beyond the stamp the step expects does.
    engine::GapRule gaps = engine::GapRule::fail;
    // The century of the first record's two-digit year; none: 19 for 50-99, 20 for 00-49.
    std::optional<std::int32_t> century;
    core::TimeStamp start = 0;
    core::TimeStamp end = 99999999;
    std::int32_t step_hours = 0;
    unsigned jobs = 0;  // 0: as many as the machine has cores
    // The check of skipped rows (the environment's choice; the same results whichever).
    scan::RowCheckKernel kernel = scan::chosen_row_check();
    // The gzip decoder (the environment's choice; the same text whichever).
    io::GzipInflate gzip = io::GzipInflate::fastest;
    std::vector<StationRequest> stations;
    std::string stations_table;          // the table the stations were read from; none when empty
    std::string files_list;              // the --files-from file the list was read from; none when empty
    ConsoleOptions console;              // what the console shows while the run goes on and at its end
    std::string report_path;             // the run report's file; none when empty
    std::vector<std::string> arguments;  // the command line, for the report
    // Only tell what the run would read and write, after its checks: nothing is written.
    bool dry_run = false;
    // The files are point spectra (NetCDF, or text of a format told by its content), their
    // columns built at this half-plane azimuth.
    std::optional<float> netcdf_azimuth;
    // NetCDF input: the direction convention over the files' own ("from" or "to"; empty:
    // as each file says it), and the range of frequencies taken (all of them without one).
    std::string netcdf_directions;
    std::optional<std::pair<float, float>> frequency_range;
};

// Runs every station over the series of files; returns the exit status.
int run_series(const SeriesRequest& request);

}  // namespace stationspec::app
