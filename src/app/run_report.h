#pragma once
// The run report: a machine-readable account of a scripted run, as JSON: the program,
// the command line, the series and the files read, each station's outputs, steps, end
// and energy figures, totals and times. Written whole, under a temporary name renamed
// over the report's own, so that a reader never finds half of one.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/time_stamp.h"
#include "engine/station_run.h"

namespace stationspec::app {

// Raised when a field changes meaning or goes; new fields keep it.
inline constexpr int report_schema_version = 1;

struct ReportedFile {
    std::string path;
    std::uintmax_t bytes = 0;
};

// A NetCDF station: which it is, and how much of its spectra the half plane kept.
struct ReportedNetcdfStation {
    int index = 0;
    std::string name;
    double longitude = 0.0;
    double latitude = 0.0;
    std::optional<double> distance_km;  // from the position asked for, with --near
    std::vector<float> kept_share;      // of each step written
    std::int64_t fills = 0;             // values read as fill, over the steps written
    std::string format;                 // the files' format
    // The points an interpolated station is the weighted mean of: index, name, weight.
    struct Point {
        int index = 0;
        std::string name;
        double weight = 0.0;
        double distance_km = 0.0;
    };
    std::vector<Point> blend;
};

struct ReportedStation {
    std::int32_t ni = 0;
    std::int32_t nj = 0;
    engine::StationOutputs outputs;
    int steps_written = 0;
    std::string ended;                   // how its run ended, in the summary line's words
    std::optional<std::string> message;  // its failure, or why it wrote nothing
    bool rotates = false;
    float rotation_angle = 0.0f;
    float depth_exponent = 0.0f;
    // As the run took them: the station's depth (for NetCDF input, the file's unless
    // given), the boundary depth (0: no depth transform) and the half-plane azimuth (0:
    // the hindcast's own; for NetCDF input, the one the columns were built at).
    float depth = 0.0f;
    float boundary_depth = 0.0f;
    float azimuth = 0.0f;
    // The half-plane azimuth the written columns are at, the hindcast's own where the run
    // kept it (column j holds the waves from it - 5j), so that a reader of the outputs can
    // give compass directions; none before the station's first step.
    std::optional<float> half_plane_azimuth;
    engine::StepFigures figures;
    // The spectra's directions, those the waves come "from" (a text time-step file's)
    // or go "to", and what settled it.
    std::string directions = "from";
    std::string directions_basis = "text time-step file";
    std::optional<ReportedNetcdfStation> netcdf;
    std::vector<std::string> warnings;  // every warning the run ended with, each whole
};

struct RunAccount {
    std::vector<std::string> arguments;  // the command line, the program's name first
    std::string first_path;
    core::TimeStamp start = 0;
    core::TimeStamp end = 0;
    std::int32_t step_hours = 0;
    // The century the first record's two-digit year was taken in (0: no record met), and
    // what gave it: --century, a NetCDF file's times, or the rule for two-digit years.
    std::int32_t century = 0;
    std::string century_from;
    std::vector<ReportedFile> files_read;
    std::vector<ReportedStation> stations;
    std::optional<std::string> stopped_by;  // the signal that stopped the run
    std::optional<std::string> failure;     // what ended the whole run, if anything did
    int exit_status = 0;
    std::chrono::system_clock::time_point started;
    std::chrono::system_clock::time_point ended;
    double seconds = 0.0;
};

// The station's part of the report, from its run once it has ended.
ReportedStation reported_station(const engine::StationRun& run, std::string ended, std::optional<std::string> message);

// The warnings a station's run ended with: a depth transform that added energy (a
// station shallower than the boundary), or that took more than half of it away.
// Each is a pair: the warning's kind, as the end report counts them, and its whole text.
std::vector<std::pair<std::string, std::string>> depth_transform_warnings(const engine::StationRun& run);

// The decoders of compressed time-step files this build has, and NetCDF where it reads it.
std::vector<std::string> build_decoders();

std::string report_json(const RunAccount& account);

// Writes the report at path through a temporary file beside it; a failure is thrown as
// core::RunFailure naming the report.
void write_report(const std::string& path, const RunAccount& account);

}  // namespace stationspec::app
