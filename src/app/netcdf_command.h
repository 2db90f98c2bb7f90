#pragma once
// The command-line forms for NetCDF point spectra that stand on their own:
//   stationspec --list FILE.nc
//   stationspec --dump-legacy DIR --azimuth A [--directions from|to]
//               [--frequency-range FMIN,FMAX] --files FILE.nc...
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/progress.h"

namespace stationspec::app {

struct NetcdfStationList {
    std::string path;
};

struct LegacyDump {
    std::string folder;
    float azimuth = 0.0f;
    std::vector<std::string> paths;
    std::string directions;  // "from", "to", or empty: as each file says
    std::optional<std::pair<float, float>> frequency_range;
    // Quiet: neither the line that tells what was written nor the warnings.
    Verbosity verbosity = Verbosity::normal;
};

int run_station_list(const NetcdfStationList& request);
int run_legacy_dump(const LegacyDump& request);

}  // namespace stationspec::app
