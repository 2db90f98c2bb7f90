#pragma once
// The command-line forms for NetCDF point spectra that stand on their own:
//   stationspec --list FILE.nc
//   stationspec --dump-legacy DIR --azimuth A [--directions from|to]
//               [--frequency-range FMIN,FMAX] --files FILE.nc...
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace stationspec::run {

struct NetcdfStationList {
    std::string path;
};

struct LegacyDump {
    std::string folder;
    float azimuth = 0.0f;
    std::vector<std::string> paths;
    std::string directions;  // "from", "to", or empty: as each file says
    std::optional<std::pair<float, float>> frequency_range;
};

struct NetcdfRefusal {
    std::string message;  // the reason alone
};

using NetcdfCommand = std::optional<std::variant<NetcdfStationList, LegacyDump, NetcdfRefusal>>;

// One of these forms, or nothing when the arguments are not one of them (a --list of a
// file that is not NetCDF is left to the rest of the command line).
NetcdfCommand parse_netcdf_command(int argc, const char* const* argv);

int run_station_list(const NetcdfStationList& request);
int run_legacy_dump(const LegacyDump& request);

}  // namespace stationspec::run
