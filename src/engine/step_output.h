#pragma once
// A further file of a station's time steps beside its three text files (the NetCDF
// output). It is made when the three are staged, given each step once all three hold it,
// and put in place with them, so that it holds the same whole steps when the run ends,
// fails or is stopped. The engine knows only this interface; the front end that offers
// the file makes it.
#include <memory>
#include <string>

#include "core/calendar.h"
#include "core/spectrum.h"
#include "io/staged_file.h"
#include "spectral/wave_parameters.h"

namespace stationspec::engine {

// What the file is made with, at the station's first match.
struct StepOutputPlan {
    std::string path;
    const core::SpectrumFileHeader* header = nullptr;  // the frequencies, nf and nd
    // The azimuth the columns are at: the revised one when the run rotates, else the
    // hindcast's own.
    float azimuth = 0.0f;
    float station_depth = 0.0f;
    float boundary_depth = 0.0f;
    std::int32_t ni = 0;
    std::int32_t nj = 0;
};

// One time step, as the three files have just received it.
struct OutputStep {
    core::CalendarHour date;
    const core::EnergyMatrix* matrix = nullptr;  // nf by nd, as the model spectrum file holds it
    int nf = 0;
    int nd = 0;
    spectral::WaveParameters parameters;
    spectral::SeriesDirections directions;  // as the series writes them
    const core::RecordHeader* record = nullptr;
};

class StepOutput {
public:
    virtual ~StepOutput() = default;
    // Each throws core::RunFailure naming the file.
    virtual void append(const OutputStep& step) = 0;
    // Closes the file and puts it in place.
    virtual void finish() = 0;
};

class StepOutputMaker {
public:
    virtual ~StepOutputMaker() = default;
    // Stages the file (staged learns of it until it is in place); throws core::RunFailure.
    virtual std::unique_ptr<StepOutput> make(const StepOutputPlan& plan, io::StagedFiles* staged) const = 0;
};

}  // namespace stationspec::engine
