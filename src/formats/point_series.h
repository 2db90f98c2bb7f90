#pragma once
// A series given as point-spectra text files (WAVEWATCH III or SWAN): every time step of
// each file, in the files' order, is one step of the series. Each file is read whole when
// the series opens; a file's fault ends the series after its last whole step.
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "formats/point_source.h"
#include "formats/point_spectra.h"

namespace stationspec::formats {

class PointSeries final : public PointSource {
public:
    // Opens every file; throws core::RunFailure for one that cannot be read, or a later one
    // whose grid or points differ from the first's.
    PointSeries(std::vector<std::unique_ptr<PointSpectra>> files, float azimuth);

    const std::vector<netcdf::Station>& stations() const override { return files_.front()->stations(); }
    const std::string& first_path() const override { return files_.front()->path(); }
    std::string_view format() const override { return files_.front()->format(); }
    Positions positions() const override { return files_.front()->positions(); }
    input::SeriesName step_names() const override;
    std::function<std::int64_t(core::TimeStamp)> stamp_order() const override;
    std::int32_t century() const override { return reference().year / 100; }
    // Every text format gives its convention by its layout (SWAN's by NDIR or CDIR).
    std::string directions() const override { return files_.front()->directions_going_to() ? "to" : "from"; }
    std::string directions_basis() const override { return "layout"; }
    bool takes_blends() const override { return true; }
    void add_blend(input::GridPoint key, Blend blend) override;

    std::optional<input::SourceStep> next_step(std::span<const input::GridPoint> stations) override;

private:
    netcdf::CalendarHour reference() const;

    std::vector<std::unique_ptr<PointSpectra>> files_;
    float azimuth_ = 0.0f;
    std::map<std::pair<std::int32_t, std::int32_t>, Blend> blends_;
    std::size_t file_ = 0;
    std::size_t time_ = 0;
};

}  // namespace stationspec::formats
