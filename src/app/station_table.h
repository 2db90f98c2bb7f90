#pragma once
// The stations of a scripted run: their output paths, the checks of their names and
// folders, and the stations table, one station a line: ni nj depth boundary_depth azimuth
// output.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/series_run.h"
#include "core/failure.h"

namespace stationspec::app {

// A request refused before any file of the run is opened; the message says where and why.
class RequestRefusal : public core::RunFailure {
public:
    explicit RequestRefusal(std::string message)
        : core::RunFailure(core::Failure{core::FailureKind::refused_request, {}, 0, std::move(message)}) {}
};

// Several refusals found at once, one message each (the folders of many stations, say).
class RequestRefusals : public RequestRefusal {
public:
    explicit RequestRefusals(std::vector<std::string> messages)
        : RequestRefusal(messages.empty() ? std::string() : messages.front()), messages_(std::move(messages)) {}
    const std::vector<std::string>& messages() const { return messages_; }

private:
    std::vector<std::string> messages_;
};

// A value as the table and the options write it: a whole number in decimal, or a real in
// decimal, with an optional exponent, rounded once to single precision as the dialogue rounds it.
std::optional<std::int32_t> parse_whole_number(std::string_view text);
std::optional<float> parse_real(std::string_view text);

// FMIN,FMAX in Hz, 0 < FMIN <= FMAX; nothing for anything else, which frequency_range_fault says.
std::optional<std::pair<float, float>> parse_frequency_range(std::string_view text);
inline constexpr std::string_view frequency_range_fault =
    "is not two frequencies FMIN,FMAX in Hz, 0 < FMIN <= FMAX, as in 0.04,0.5";
// LON,LAT in degrees: two reals, the latitude within -90 to 90.
std::optional<std::pair<double, double>> parse_position(std::string_view text);

struct OutputPaths {
    std::string txt_path;
    std::string dat_path;
};

// The spectral table and series paths: "txt" and "dat" in place of the three characters
// after the first "." of the file's own name (after the last "/"), any length. Refused when
// that name has no "." or already has "txt" or "dat" after it.
OutputPaths derive_output_paths(std::string_view eng_path);

// Names the station's three outputs after its model spectrum path; a path that gives no
// names is refused, its reason after the prefix (the option, or the table's line).
void name_outputs(StationRequest& station, std::string eng_path, const std::string& refusal_prefix);

// Asks for the station's NetCDF output, named after its model spectrum path as the other
// two are ("nc" in place of the type); refused as name_outputs refuses.
void write_netcdf_output(StationRequest& station, const std::string& refusal_prefix);

// Refused where the file's own name leaves no room, within the longest name its folder
// takes, for the staged name beside it; the reason after the prefix.
void refuse_name_without_staging_room(const std::string& path, const std::string& refusal_prefix);

// Refuses, before any file is read, the stations whose output folders cannot take their
// files: a folder that does not exist, is not a folder or cannot be written. One message a
// folder, naming one of its files and how many more it would have held. A relative output
// path is taken from the current folder, for the table's stations as for --output.
void refuse_unwritable_output_folders(std::span<const StationRequest> stations);

// A table line longer than this is no station's line (its output name would be a path of
// a mebibyte), and a table larger than this is no table (a million stations' lines take a
// tenth of it): either is refused as soon as the read reaches it, so that a table named
// /dev/zero, say, is refused at once rather than read without end.
inline constexpr std::size_t longest_table_line = std::size_t(1) << 20;
inline constexpr std::size_t largest_table = std::size_t(256) << 20;

struct TableStation {
    int line = 0;  // 1-based, in the table's text
    StationRequest station;
};

// The stations of a table's text, each with its output paths derived. A malformed line, a
// line longer than longest_table_line, or one holding a NUL or another control character
// (a tab and a CR before the LF excepted) is refused with the table's name and the line's
// number. A NetCDF series' table gives each station as site=NAME (no blank or comma in
// it; a whole number is the station's index) or near=LON,LAT, then depth ("-": the
// file's), boundary_depth and output.
// A line's netcdf=yes or netcdf=no asks for its station's NetCDF output or not; a line
// without either takes netcdf_out (--netcdf).
std::vector<TableStation> parse_station_table(std::string_view text, std::string_view table_name, bool netcdf = false,
                                              bool netcdf_out = false);

// Reads the table file, parses it and refuses a table without stations; a folder, a table
// larger than largest_table and a line too long are refused as the read meets them. Each
// station is named by its line, for the engine's refusal of outputs that clash.
std::vector<StationRequest> read_station_table(const std::string& table_path, bool netcdf = false,
                                               bool netcdf_out = false);

}  // namespace stationspec::app
