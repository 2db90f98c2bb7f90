// The NetCDF point-spectrum reader over any bytes: the header (dimensions, variables,
// attributes, coordinates) and the data of every time step the file declares, through a
// file in memory that the reader opens by name as a run opens a file.
//
// A file the reader cannot take must end in its own failure, naming the file, before it
// takes memory for what the header declares; a file it takes must give steps of at most
// the frequencies a model spectrum file holds, finite columns and a share kept between 0
// and 1. The list of its stations must be made as well.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/failure.h"
#include "fuzz_support.h"
#include "netcdf/legacy_dump.h"
#include "netcdf/module_loader.h"
#include "netcdf/spectrum_series.h"

namespace {

using namespace stationspec;

// The time steps read of one input: enough to reach a later step's data, few enough to
// keep each input quick.
constexpr std::size_t most_steps = 8;
constexpr std::size_t most_stations = 4;

// The NetCDF module, loaded once: beside the fuzz target as beside the program, or, in the
// replay test, the one the build made. None in a build without the library.
std::shared_ptr<const netcdf::LoadedModule> loaded_module() {
    static const std::shared_ptr<const netcdf::LoadedModule> module =
        []() -> std::shared_ptr<const netcdf::LoadedModule> {
        try {
#ifdef STATIONSPEC_NETCDF_MODULE_PATH
            return netcdf::LoadedModule::load({STATIONSPEC_NETCDF_MODULE_PATH});
#else
            return netcdf::LoadedModule::load();
#endif
        } catch (const core::RunFailure&) {
            return nullptr;
        }
    }();
    return module;
}

void read_steps(const netcdf::SpectrumSeries& series, const std::string& path) {
    fuzz::check(series.frequencies().size() <= std::size_t(netcdf::frequency_capacity), "too many frequencies taken");
    std::vector<int> stations;
    for (const netcdf::Station& station : series.stations()) {
        if (stations.size() < most_stations) stations.push_back(station.index);
    }
    const std::size_t steps = std::min(series.times().size(), most_steps);
    for (std::size_t t = 0; t < steps; ++t) {
        const float azimuth = float(37 * t % 361);
        const netcdf::StepScan step = series.scan_step(t, stations, azimuth);
        fuzz::check(step.scan.stations.size() == stations.size(), "a station of the step is missing");
        fuzz::check(step.kept_share.size() == stations.size(), "a station's share is missing");
        for (std::size_t s = 0; s < stations.size(); ++s) {
            const double share = step.kept_share[s];
            fuzz::check(std::isfinite(share) && share >= -1e-6 && share <= 1.0 + 1e-6, "a share kept beyond 0 to 1");
            fuzz::check(step.fills[s] >= 0, "a negative count of fill values");
            for (const float value : step.scan.stations[s].overlay.values) {
                fuzz::check(std::isfinite(value), "a column value that is not finite");
            }
        }
    }
    (void)path;
    (void)netcdf::station_list_text(series);
}

}  // namespace

STATIONSPEC_FUZZ_TARGET(netcdf) {
    static const fuzz::MemoryFile file("points.nc");
    const std::shared_ptr<const netcdf::LoadedModule> module = loaded_module();
    if (!module) return 0;
    const std::string path = file.hold(data, size);
    if (!netcdf::is_netcdf_file(path)) return 0;
    for (const bool listing : {false, true}) {
        netcdf::ReadChoices choices;
        choices.stations_only = listing;
        try {
            const netcdf::SpectrumSeries series(path, choices, module);
            if (!listing) read_steps(series, path);
        } catch (const core::RunFailure& failure) {
            fuzz::check(std::string(failure.what()).find(path) != std::string::npos, "a failure that names no file");
        }
    }
    return 0;
}
