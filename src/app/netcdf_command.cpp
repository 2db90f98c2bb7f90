#include "app/netcdf_command.h"

#include <cstdio>

#include "netcdf/legacy_dump.h"

namespace stationspec::run {

int run_station_list(const NetcdfStationList& request) {
    netcdf::ReadChoices choices;
    choices.stations_only = true;
    const netcdf::SpectrumSeries series(request.path, choices);
    const std::string text = netcdf::station_list_text(series);
    std::fwrite(text.data(), 1, text.size(), stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
}

int run_legacy_dump(const LegacyDump& request) {
    netcdf::ReadChoices choices;
    if (!request.directions.empty()) {
        choices.directions = request.directions == "from" ? netcdf::Directions::from : netcdf::Directions::to;
    }
    choices.frequency_range = request.frequency_range;
    const netcdf::DumpSummary summary = netcdf::dump_legacy(request.folder, request.paths, request.azimuth, choices);
    if (request.verbosity == Verbosity::quiet) return std::fflush(stdout) == 0 ? 0 : 1;
    std::printf("%d time-step files of %d stations written to %s\n", summary.files_written, summary.stations,
                request.folder.c_str());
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

}  // namespace stationspec::run
