#include "app/netcdf_steps.h"

#include <limits>
#include <utility>

namespace stationspec::run {

NetcdfSteps::NetcdfSteps(const std::vector<std::string>& paths, float azimuth) : azimuth_(azimuth) {
    files_.reserve(paths.size());
    for (const std::string& path : paths) {
        files_.emplace_back(path);
        if (files_.size() > 1) netcdf::require_same_frequencies(files_.front(), files_.back());
    }
}

SeriesName NetcdfSteps::step_names() const {
    auto names = std::make_shared<std::vector<std::string>>();
    for (const netcdf::SpectrumSeries& file : files_) names->insert(names->end(), file.times().size(), file.path());
    // A series without times still names its first file, which then ends it.
    if (names->empty()) names->push_back(files_.front().path());
    return SeriesName::list(std::move(names));
}

std::function<std::int64_t(core::TimeStamp)> NetcdfSteps::stamp_order() const {
    netcdf::CalendarHour reference;
    for (const netcdf::SpectrumSeries& file : files_) {
        if (!file.times().empty()) {
            reference = file.times().front().hour;
            break;
        }
    }
    return stamp_order_from(reference);
}

std::optional<SourceStep> NetcdfSteps::next_step(std::span<const input::GridPoint> stations) {
    while (file_ < files_.size() && time_ >= files_[file_].times().size()) {
        ++file_;
        time_ = 0;
    }
    if (file_ >= files_.size()) return std::nullopt;
    const netcdf::SpectrumSeries& file = files_[file_];
    std::vector<int> indices;
    indices.reserve(stations.size());
    for (const input::GridPoint& station : stations) indices.push_back(station.ni);
    netcdf::StepScan step = file.scan_step(time_, indices, azimuth_);
    ++time_;
    SourceStep source;
    source.scan = std::move(step.scan);
    source.path = file.path();
    source.ends_file = time_ == file.times().size();
    source.kept_share = std::move(step.kept_share);
    source.fills = std::move(step.fills);
    return source;
}

}  // namespace stationspec::run
