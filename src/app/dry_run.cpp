#include "app/dry_run.h"

#include <sys/stat.h>

#include <optional>
#include <string>
#include <vector>

#include "app/run_summary.h"
#include "core/failure.h"
#include "core/number_text.h"
#include "core/quoted.h"
#include "engine/series_engine.h"
#include "input/series_name.h"
#include "output/file_identity.h"

namespace stationspec::app {

namespace {

bool exists(const std::string& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0;
}

std::string station_text(const StationRequest& station, bool netcdf) {
    std::string text;
    if (netcdf) {
        text = "station " + std::to_string(station.ni) + " " + core::in_quotes(station.netcdf.found_name);
    } else {
        text = std::to_string(station.ni) + "," + std::to_string(station.nj);
    }
    text += ": depth " + core::number_text(station.station_depth) + " m, boundary depth " +
            core::number_text(station.boundary_depth) + " m";
    if (!netcdf) text += ", azimuth " + core::number_text(station.azimuth);
    text += "; writes " + station.eng_path + ", " + station.txt_path + ", " + station.dat_path;
    if (station.writes_netcdf) text += ", " + station.nc_path;
    return text;
}

}  // namespace

int show_dry_run(const SeriesRequest& request, std::FILE* out, std::vector<std::string>& refusals) {
    std::vector<std::string> files = request.files;
    std::string heading;
    if (files.empty()) {
        if (exists(request.first_path)) {
            files.push_back(request.first_path);
        } else {
            refusals.push_back(engine::first_file_failure(request.first_path).message);
        }
        // The names from the first one's stamp, step by step, up to the first beyond the
        // window's end (read to find that the window has ended).
        const input::SeriesName first = input::SeriesName::path(request.first_path);
        if (const std::optional<core::TimeStamp> stamp = first.own_stamp(); stamp && !files.empty()) {
            first.walk_after(*stamp, request.step_hours, request.end, [&](const std::string& file) {
                if (!exists(file)) return false;
                files.push_back(file);
                return true;
            });
        }
        // Each next stamp comes from a record: a record off the names' rhythm reads others.
        heading = counted(files.size(), "file", "files") + " predicted, the first and the names after it that exist";
    } else {
        heading = counted(files.size(), "file", "files") + " of the list";
        // The run finds a later file of the list that is an output only when it comes to
        // it, and fails there: said here before it.
        std::vector<std::string> outputs;
        for (const StationRequest& station : request.stations) {
            for (const std::string* output : station.output_files()) outputs.push_back(*output);
        }
        if (!request.report_path.empty()) outputs.push_back(request.report_path);
        for (std::size_t k = 1; k < files.size(); ++k) {
            if (std::optional<core::Failure> refusal = output::output_over_first_file(files[k], outputs)) {
                refusals.push_back(std::move(refusal->message));
            }
        }
    }
    std::string text = "dry run: nothing is written\n" + heading + ":\n";
    for (const std::string& file : files) text += "  " + file + "\n";
    const bool netcdf = request.netcdf_azimuth.has_value();
    text += counted(request.stations.size(), "station", "stations");
    if (netcdf) text += ", the columns built at azimuth " + core::number_text(*request.netcdf_azimuth);
    text += ":\n";
    for (const StationRequest& station : request.stations) text += "  " + station_text(station, netcdf) + "\n";
    if (!request.report_path.empty()) text += "report: " + request.report_path + "\n";
    std::fwrite(text.data(), 1, text.size(), out);
    return std::fflush(out) == 0 ? 0 : 1;
}

}  // namespace stationspec::app
