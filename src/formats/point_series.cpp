/*
 * Serves point-spectra files as one run of steps. The constructor checks the files against the
 * first; blends are registered under their grid points, and next_step moves a file and a time
 * cursor forward, composing one step for the stations asked at each call. The step names and the
 * stamp order are worked out from the same files without moving the cursors.
 */
#include "formats/point_series.h"

#include <limits>

#include "core/quoted.h"

namespace stationspec::formats {

std::function<std::int64_t(core::TimeStamp)> stamp_order_from(const netcdf::CalendarHour& reference) {
    // The reference is captured by value, so the function can outlive whatever gave it.
    return [reference](core::TimeStamp stamp) -> std::int64_t {
        // The window's defaults stand for the beginning and the end of time. A stamp the
        // step carried past 99 (year 100) is year 00 of the next century.
        if (stamp <= 0) return std::numeric_limits<std::int64_t>::min();
        if (stamp == 99999999) return std::numeric_limits<std::int64_t>::max();
        return netcdf::stamp_near(stamp, reference).hours_since_1970();
    };
}

PointSeries::PointSeries(std::vector<std::unique_ptr<PointSpectra>> files, float azimuth)
    : files_(std::move(files)), azimuth_(azimuth) {
    if (files_.empty()) core::fail("a series of point spectra without files");
    require_model_frequencies(*files_.front());
    for (std::size_t k = 1; k < files_.size(); ++k) require_same_grid(*files_.front(), *files_[k]);
}

input::SeriesName PointSeries::step_names() const {
    auto names = std::make_shared<std::vector<std::string>>();
    for (const auto& file : files_) {
        // A file of 3 times gives its path 3 times, or 4 with a fault, and files after a faulty
        // one give none.
        names->insert(names->end(), file->times().size(), file->path());
        // A file's fault is one more step, which the stations then ask for and fail on.
        if (file->fault()) {
            names->push_back(file->path());
            break;
        }
    }
    if (names->empty()) names->push_back(files_.front()->path());
    return input::SeriesName::list(std::move(names));
}

netcdf::CalendarHour PointSeries::reference() const {
    for (const auto& file : files_) {
        if (!file->times().empty()) return file->times().front().hour;
    }
    return {};
}

std::function<std::int64_t(core::TimeStamp)> PointSeries::stamp_order() const { return stamp_order_from(reference()); }

void PointSeries::add_blend(input::GridPoint key, Blend blend) { blends_[{key.ni, key.nj}] = std::move(blend); }

std::optional<input::SourceStep> PointSeries::next_step(std::span<const input::GridPoint> stations) {
    // A loop, not a single test, because files without times must be passed over too. On a fault
    // file_ stays put, so a further call throws again.
    while (file_ < files_.size() && time_ >= files_[file_]->times().size()) {
        // A file's fault ends the series after its last whole step.
        if (const std::optional<core::Failure>& fault = files_[file_]->fault()) throw core::RunFailure(*fault);
        ++file_;
        time_ = 0;
    }
    if (file_ >= files_.size()) return std::nullopt;
    const PointSpectra& file = *files_[file_];
    std::vector<Blend> blends;
    blends.reserve(stations.size());
    for (const input::GridPoint& station : stations) {
        // A registered blend comes first; any other grid point is taken by ni alone, whatever its
        // nj. Blends are copied because later steps need them again.
        const auto found = blends_.find({station.ni, station.nj});
        if (found != blends_.end()) {
            blends.push_back(found->second);
            continue;
        }
        if (station.ni < 1 || std::size_t(station.ni) > file.stations().size()) {
            core::fail(core::FailureKind::refused_value, "no point " + std::to_string(station.ni) + " among the " +
                                                             std::to_string(file.stations().size()) + " of " +
                                                             core::in_quotes(file.path()));
        }
        blends.push_back(one_point(station.ni));
    }
    netcdf::StepScan step = compose_step(file, time_, blends, stations, azimuth_);
    ++time_;
    // time_ has already moved on, so the comparison holds for the file's last step: with 3 times,
    // once it has become 3.
    return netcdf::source_step(std::move(step), file.path(), time_ == file.times().size());
}

}  // namespace stationspec::formats
