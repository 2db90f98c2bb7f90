#include "app/netcdf_command.h"

#include <cstdio>
#include <string_view>

#include "app/station_table.h"
#include "core/quoted.h"
#include "netcdf/legacy_dump.h"

namespace stationspec::run {

NetcdfCommand parse_netcdf_command(int argc, const char* const* argv) {
    const std::vector<std::string_view> words(argv + 1, argv + argc);
    if (words.size() == 2 && words[0] == "--list" && netcdf::is_netcdf_file(std::string(words[1]))) {
        return NetcdfStationList{std::string(words[1])};
    }
    bool dump = false;
    for (std::string_view word : words) dump = dump || word == "--dump-legacy";
    if (!dump) return std::nullopt;

    LegacyDump request;
    bool azimuth_given = false;
    bool files_given = false;
    bool folder_given = false;
    bool directions_given = false;
    bool range_given = false;
    for (std::size_t k = 0; k < words.size(); ++k) {
        const std::string_view word = words[k];
        const bool has_value = k + 1 < words.size() && !words[k + 1].starts_with("--");
        if (word == "--directions" || word == "--frequency-range") {
            if (!has_value) return NetcdfRefusal{std::string(word) + " needs a value"};
            bool& once = word == "--directions" ? directions_given : range_given;
            if (once) return NetcdfRefusal{std::string(word) + " is given more than once"};
            once = true;
            const std::string value(words[++k]);
            if (word == "--directions") {
                if (value != "from" && value != "to") {
                    return NetcdfRefusal{"--directions " + core::in_quotes(value) +
                                         " is neither from (the waves come from them) nor to (they go to them)"};
                }
                request.directions = value;
            } else {
                request.frequency_range = parse_frequency_range(value);
                if (!request.frequency_range) {
                    return NetcdfRefusal{"--frequency-range " + core::in_quotes(value) + " " +
                                         std::string(frequency_range_fault)};
                }
            }
        } else if (word == "--dump-legacy" || word == "--azimuth") {
            if (!has_value) return NetcdfRefusal{std::string(word) + " needs a value"};
            if ((word == "--dump-legacy" && folder_given) || (word == "--azimuth" && azimuth_given))
                return NetcdfRefusal{std::string(word) + " is given more than once"};
            const std::string value(words[++k]);
            if (word == "--dump-legacy") {
                request.folder = value;
                folder_given = true;
            } else {
                const std::optional<float> azimuth = parse_real(value);
                if (!azimuth) return NetcdfRefusal{"--azimuth " + core::in_quotes(value) + " is not a number"};
                request.azimuth = *azimuth;
                azimuth_given = true;
            }
        } else if (word == "--files") {
            if (files_given) return NetcdfRefusal{"--files is given more than once"};
            files_given = true;
            while (k + 1 < words.size() && !words[k + 1].starts_with("--")) request.paths.emplace_back(words[++k]);
            if (request.paths.empty()) return NetcdfRefusal{"--files needs a file name"};
        } else {
            return NetcdfRefusal{std::string(word.starts_with("-") ? "unknown option " : "unexpected argument ") +
                                 std::string(word) + " with --dump-legacy"};
        }
    }
    if (!azimuth_given)
        return NetcdfRefusal{"--azimuth is needed: the model grid's half-plane azimuth, for NetCDF input"};
    if (!files_given) return NetcdfRefusal{"--files is needed: the NetCDF files, in time order"};
    return request;
}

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
