/*
 * Carries out two commands that need no conversion run: printing the stations of a file, and
 * writing point spectra out as legacy time-step files. Each recognises the format of its first
 * file and then takes the NetCDF route or the text route. For a dump the two routes meet again in
 * one DumpSummary, from which the closing line and the warnings are printed. The exit status is 1
 * when standard output cannot be flushed; a refused request leaves through core::fail instead.
 */
#include "app/netcdf_command.h"

#include <array>
#include <cstdio>
#include <memory>

#include "core/quoted.h"
#include "formats/point_spectra.h"
#include "formats/point_steps.h"
#include "netcdf/legacy_dump.h"
#include "output/file_identity.h"

namespace stationspec::app {

int run_station_list(const NetcdfStationList& request) {
    const formats::Format format = formats::recognise(request.path);
    if (format != formats::Format::netcdf) {
        const std::string text = formats::point_list_text(*formats::open_text_points(request.path, format));
        std::fwrite(text.data(), 1, text.size(), stdout);
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
    netcdf::ReadChoices choices;
    choices.stations_only = true;
    const netcdf::SpectrumSeries series(request.path, choices);
    const std::string text = netcdf::station_list_text(series);
    std::fwrite(text.data(), 1, text.size(), stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
}

namespace {

// A dump's file may not be one of the inputs, by any name, nor may a name staged beside it.
netcdf::DumpFiles::Refusal refuse_inputs(const LegacyDump& request) {
    std::vector<output::GuardedInput> inputs;
    for (std::size_t k = 0; k < request.paths.size(); ++k) {
        // The role counts from 1, as in "input file 2 of 3". A path for which guarded_input gives
        // nothing adds no guard.
        const std::string role = "input file " + std::to_string(k + 1) + " of " + std::to_string(request.paths.size());
        if (auto input = output::guarded_input(role, request.paths[k])) inputs.push_back(std::move(*input));
    }
    // The check owns its inputs because it is called after this function has returned. It judges
    // one output path at a time, first the path itself and then the names staged beside it, and an
    // empty answer means no objection.
    return [inputs = std::move(inputs)](const std::string& path) -> std::optional<core::Failure> {
        const std::array<std::string, 1> outputs = {path};
        if (auto refusal = output::output_over_input(inputs, outputs)) return refusal;
        return output::staging_over_input(inputs, outputs);
    };
}

// The dump of point-spectra text files, each of the first one's format.
netcdf::DumpSummary dump_text_points(const LegacyDump& request, formats::Format format) {
    // Both options are refused before any file is opened. When both are given, the message names
    // --directions.
    if (!request.directions.empty() || request.frequency_range) {
        core::fail(core::FailureKind::refused_value,
                   std::string(!request.directions.empty() ? "--directions" : "--frequency-range") +
                       " belongs to NetCDF point spectra; " + core::in_quotes(request.paths.front()) + " is " +
                       std::string(formats::format_name(format)) + ", whose layout gives its directions");
    }
    std::vector<std::unique_ptr<formats::PointSpectra>> files;
    for (const std::string& path : request.paths) {
        // The format is compared before the file is opened, since open_text_points is told the
        // first file's format and would be given a file of another. A mismatch ends the dump
        // before dump_points is called.
        if (formats::recognise(path) != format) {
            core::fail(core::FailureKind::malformed_value,
                       core::in_quotes(path) + " is not of the format of " + core::in_quotes(request.paths.front()) +
                           " (" + std::string(formats::format_name(format)) + "): a series keeps one format");
        }
        files.push_back(formats::open_text_points(path, format));
    }
    return formats::dump_points(request.folder, files, request.azimuth, refuse_inputs(request));
}

netcdf::DumpSummary dump_netcdf(const LegacyDump& request) {
    netcdf::ReadChoices choices;
    // Text other than "from" counts as "to" here, so the caller must let only these two words
    // through. With no text the default of ReadChoices stands.
    if (!request.directions.empty()) {
        choices.directions = request.directions == "from" ? netcdf::Directions::from : netcdf::Directions::to;
    }
    choices.frequency_range = request.frequency_range;
    return netcdf::dump_legacy(request.folder, request.paths, request.azimuth, choices, refuse_inputs(request));
}

}  // namespace

int run_legacy_dump(const LegacyDump& request) {
    // The first file decides the route, so paths must hold at least one.
    const formats::Format format = formats::recognise(request.paths.front());
    // Time-step files take the NetCDF route although they are not NetCDF: dump_text_points is for
    // the remaining formats.
    const netcdf::DumpSummary summary = format == formats::Format::netcdf || format == formats::Format::time_steps
                                            ? dump_netcdf(request)
                                            : dump_text_points(request, format);
    if (request.verbosity == Verbosity::quiet) return std::fflush(stdout) == 0 ? 0 : 1;
    std::printf("%d time-step files of %d stations written to %s\n", summary.files_written, summary.stations,
                request.folder.c_str());
    // Both vectors are indexed by station from 0 and the message counts from 1. The share is a
    // fraction, so 0.873 is shown as 87.3 %, and the stamp is padded with zeros to eight digits.
    for (std::size_t k = 0; k < summary.lowest_kept_share.size(); ++k) {
        if (summary.lowest_kept_share[k] >= netcdf::kept_share_warning) continue;
        std::fprintf(stderr,
                     "stationspec: warning: station %zu keeps only %.1f %% of its energy in the half plane (at %08d)\n",
                     k + 1, 100.0 * summary.lowest_kept_share[k], int(summary.lowest_kept_at[k]));
    }
    if (summary.fills > 0) {
        std::fprintf(stderr, "stationspec: warning: %lld spectrum values held the fill value and were read as zero\n",
                     static_cast<long long>(summary.fills));
    }
    if (summary.winds_of_one > 0) {
        std::fprintf(stderr,
                     "stationspec: warning: %lld records have a wind of exactly 1.0 m/s, which the text files "
                     "write as 1.00, their mark for no wind\n",
                     static_cast<long long>(summary.winds_of_one));
    }
    return std::fflush(stdout) == 0 ? 0 : 1;
}

}  // namespace stationspec::app
