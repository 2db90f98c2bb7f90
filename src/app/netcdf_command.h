#pragma once
// The command-line forms for NetCDF point spectra that stand on their own:
//   stationspec --list FILE.nc
//   stationspec --dump-legacy DIR --azimuth A --files FILE.nc...
#include <string>
#include <vector>

#include "app/progress.h"

namespace stationspec::run {

struct NetcdfStationList {
    std::string path;
};

struct LegacyDump {
    std::string folder;
    float azimuth = 0.0f;
    std::vector<std::string> paths;
    // Quiet: neither the line that tells what was written nor the warnings.
    Verbosity verbosity = Verbosity::normal;
};

int run_station_list(const NetcdfStationList& request);
int run_legacy_dump(const LegacyDump& request);

}  // namespace stationspec::run
