#pragma once
// A series given as WAVEWATCH III NetCDF point-spectrum files, for the series engine:
// every time step of each file, in the files' order, is one step of the series. The
// files are opened up front (their times, stations and frequencies), their spectra read
// one step at a time on the engine's thread, which alone talks to the NetCDF library.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine/station_run.h"
#include "input/step_source.h"
#include "netcdf/spectrum_series.h"

namespace stationspec::run {

class NetcdfSteps final : public input::StepSource {
public:
    // Opens every file; throws netcdf::Failure for one that cannot be read, or a later one
    // whose frequencies differ from the first's.
    NetcdfSteps(const std::vector<std::string>& paths, float azimuth, const netcdf::ReadChoices& choices = {});

    // The first file's stations, by which a run chooses its own.
    const std::vector<netcdf::Station>& stations() const { return files_.front().stations(); }
    const std::string& first_path() const { return files_.front().path(); }
    // The time steps of all the files.
    std::size_t step_count() const;
    // The series' steps as a list of names, each file's path once for each of its times.
    SeriesName step_names() const;
    // Each stamp's place on the series' time line: the stamp's year taken nearest the
    // series' first time, so that a window is compared on full dates.
    std::function<std::int64_t(core::TimeStamp)> stamp_order() const;
    // The century of the series' first time, which its stamps' full dates are taken near.
    std::int32_t century() const { return reference().year / 100; }

    // The direction convention taken, "from" or "to" ("mixed" when the files differ),
    // and what settled it (the first file's).
    std::string directions() const;
    std::string directions_basis() const;
    // One warning for the files that give no wind, whose records carry the no-wind mark.
    std::optional<std::string> no_wind_warning() const;

    std::optional<input::SourceStep> next_step(std::span<const input::GridPoint> stations) override;

private:
    // The series' first time.
    netcdf::CalendarHour reference() const;

    std::vector<netcdf::SpectrumSeries> files_;
    float azimuth_ = 0.0f;
    std::size_t file_ = 0;
    std::size_t time_ = 0;
};

}  // namespace stationspec::run
