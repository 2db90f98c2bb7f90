#pragma once
// A station's NetCDF output (--netcdf, netcdf=yes): its steps as the model spectrum file
// holds them, per degree, with the series' parameters, in the layout wave-spectrum tools
// open. Written by the NetCDF module under the staged name and put in place with the
// station's three files.
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/step_output.h"

namespace stationspec::netcdf {
class LoadedModule;
}

namespace stationspec::app {

struct SeriesRequest;

// The global attributes of every NetCDF output of the run: the program, its version and
// the inputs.
std::vector<std::pair<std::string, std::string>> netcdf_output_attributes(const SeriesRequest& request);

// The NetCDF library as the stations' outputs share it: the module, and the lock every
// call into it is made under, since the library is not safe to call from two threads at
// once and a file's stations are converted on several.
struct NetcdfLibrary {
    std::shared_ptr<const netcdf::LoadedModule> module;
    std::mutex calls;
};

class NetcdfOutputMaker final : public engine::StepOutputMaker {
public:
    // position: the station's longitude and latitude, where known.
    NetcdfOutputMaker(std::shared_ptr<NetcdfLibrary> library,
                      std::vector<std::pair<std::string, std::string>> attributes,
                      std::optional<std::pair<double, double>> position);
    std::unique_ptr<engine::StepOutput> make(const engine::StepOutputPlan& plan,
                                             io::StagedFiles* staged) const override;

private:
    std::shared_ptr<NetcdfLibrary> library_;
    std::vector<std::pair<std::string, std::string>> attributes_;
    std::optional<std::pair<double, double>> position_;
};

}  // namespace stationspec::app
