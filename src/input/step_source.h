#pragma once
// A series whose time steps come from one source that is read on the engine's thread
// alone, in place of time-step files scanned ahead by the workers: a library that must
// be called from one thread (NetCDF) reads its steps here. Each step is given as the
// scan of a text time-step file gives its records, so that the stations take it alike.
// A reader of another format plugs in by implementing StepSource.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "input/file_scan.h"

namespace stationspec::input {

struct SourceStep {
    FileScan scan;           // the stations asked for, in the order asked
    std::string path;        // the file the step is read from
    bool ends_file = false;  // the file's last step
    // Per station asked for, the share of the spectrum's energy the half plane kept, and
    // the values read as fill.
    std::vector<double> kept_share;
    std::vector<std::int64_t> fills;
};

class StepSource {
public:
    virtual ~StepSource() = default;
    // The next step of the stations (their grid points as the stations' runs ask for
    // them); nothing past the series' last step. Throws core::RunFailure.
    virtual std::optional<SourceStep> next_step(std::span<const GridPoint> stations) = 0;
};

}  // namespace stationspec::input
