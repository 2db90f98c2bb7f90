#pragma once
// A series given as WAVEWATCH III NetCDF point-spectrum files, for the series engine:
// every time step of each file, in the files' order, is one step of the series. The
// files are opened up front (their times, stations and frequencies), their spectra read
// on the engine's thread, which alone talks to the NetCDF library: many times of every
// wanted station in one read, in whole chunks of the file, each step then laid into the
// half plane as it is asked for.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine/station_run.h"
#include "formats/point_source.h"
#include "netcdf/spectrum_series.h"

namespace stationspec::app {

class NetcdfSteps final : public formats::PointSource {
public:
    // Opens every file; throws netcdf::Failure for one that cannot be read, or a later one
    // whose frequencies differ from the first's.
    NetcdfSteps(const std::vector<std::string>& paths, float azimuth, const netcdf::ReadChoices& choices = {});

    // The first file's stations, by which a run chooses its own.
    const std::vector<netcdf::Station>& stations() const override { return files_.front().stations(); }
    const std::string& first_path() const override { return files_.front().path(); }
    std::string_view format() const override { return files_.front().format(); }
    input::SeriesName step_names() const override;
    std::function<std::int64_t(core::TimeStamp)> stamp_order() const override;
    std::int32_t century() const override { return reference().year / 100; }
    std::optional<std::size_t> step_count() const override;

    // The direction convention taken, "from" or "to" ("mixed" when the files differ),
    // and what settled it (the first file's).
    std::string directions() const override;
    std::string directions_basis() const override;
    std::optional<std::string> no_wind_warning() const override;

    bool takes_blends() const override { return true; }
    void add_blend(input::GridPoint key, formats::Blend blend) override;

    std::optional<input::SourceStep> next_step(std::span<const input::GridPoint> stations) override;

private:
    // The series' first time.
    netcdf::CalendarHour reference() const;
    // Time t of the file with the stations, some of them blends of several points.
    netcdf::StepScan blended_step(const netcdf::SpectrumSeries& file, std::size_t t,
                                  std::span<const input::GridPoint> stations) const;

    std::map<std::pair<std::int32_t, std::int32_t>, formats::Blend> blends_;
    std::vector<netcdf::SpectrumSeries> files_;
    float azimuth_ = 0.0f;
    std::size_t file_ = 0;
    std::size_t time_ = 0;
    // The spectra read ahead of the steps: a run of times of file block_file_ for the
    // stations block_stations_, read in one pass of the library.
    netcdf::SpectraBlock block_;
    std::size_t block_file_ = 0;
    std::vector<int> block_stations_;
};

}  // namespace stationspec::app
