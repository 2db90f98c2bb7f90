#pragma once
// A series of point spectra (NetCDF or text, of any of the formats read) as a run takes
// it: the first file's points, by which the stations are chosen, the series' steps as
// names, and the steps themselves. The text formats' series is PointSeries; the NetCDF
// reader's implements this beside it.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "formats/point_steps.h"
#include "input/series_name.h"
#include "input/step_source.h"
#include "netcdf/spectrum_series.h"

namespace stationspec::formats {

class PointSource : public input::StepSource {
public:
    virtual const std::vector<netcdf::Station>& stations() const = 0;
    virtual const std::string& first_path() const = 0;
    // The format's name, for the messages and the report.
    virtual std::string_view format() const = 0;
    virtual Positions positions() const { return Positions::degrees; }
    // The series' steps as a list of names, each file's path once for each of its times.
    virtual input::SeriesName step_names() const = 0;
    // Each stamp's place on the series' time line: the stamp's year taken nearest the
    // series' first time, so that a window is compared on full dates.
    virtual std::function<std::int64_t(core::TimeStamp)> stamp_order() const = 0;
    // The century of the series' first time, which its stamps' full dates are taken near.
    virtual std::int32_t century() const = 0;
    // The direction convention the files give, "from" or "to" ("mixed" when they differ),
    // and what settled it.
    virtual std::string directions() const = 0;
    virtual std::string directions_basis() const = 0;
    // The time steps of all the files, where the format tells them up front.
    virtual std::optional<std::size_t> step_count() const { return std::nullopt; }
    // One warning for files that give no wind, whose records carry the no-wind mark.
    virtual std::optional<std::string> no_wind_warning() const { return std::nullopt; }

    // Whether a station may be the weighted mean of several points; such a station is
    // asked for by the grid point `key` (its nearest point's index, and an nj above 1).
    virtual bool takes_blends() const { return false; }
    virtual void add_blend(input::GridPoint /*key*/, Blend /*blend*/) {}
};

// A station asked of a series of points: by its name (or 1-based index), or the one nearest
// a position (longitude, latitude), with interpolate the weighted mean of those nearest it.
struct PointAsked {
    std::string site;
    std::optional<std::pair<double, double>> near;
    bool interpolate = false;
};

// The point the reader chose for a station: the grid point the run asks for it by (its
// nearest point's index; an nj above 1 for a blend of points), the distance from the
// position asked for, its depth (a blend's weighted mean), and a blend's points.
struct PointChosen {
    input::GridPoint key;
    const netcdf::Station* found = nullptr;
    std::optional<double> distance_km;
    float depth = 0.0f;
    struct Part {
        const netcdf::Station* point = nullptr;
        double weight = 0.0;
        double distance_km = 0.0;
    };
    std::vector<Part> blend;  // more than one point, or none
};

// Chooses among the first file's points for the station asked; a blend of several points
// is registered with the source under the next of blend_keys (2, 3, ...: the nj of its key),
// which it moves on. Throws core::RunFailure for a station the source cannot give.
PointChosen choose_point(PointSource& source, const PointAsked& asked, std::int32_t& blend_keys);

// The stamp order of a series whose first time is reference.
std::function<std::int64_t(core::TimeStamp)> stamp_order_from(const netcdf::CalendarHour& reference);

}  // namespace stationspec::formats
