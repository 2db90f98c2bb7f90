#include "app/netcdf_steps.h"

#include <limits>
#include <utility>

#include "core/quoted.h"

namespace stationspec::run {

NetcdfSteps::NetcdfSteps(const std::vector<std::string>& paths, float azimuth, const netcdf::ReadChoices& choices)
    : azimuth_(azimuth) {
    files_.reserve(paths.size());
    for (const std::string& path : paths) {
        files_.emplace_back(path, choices);
        if (files_.size() > 1) netcdf::require_same_frequencies(files_.front(), files_.back());
    }
}

std::size_t NetcdfSteps::step_count() const {
    std::size_t count = 0;
    for (const netcdf::SpectrumSeries& file : files_) count += file.times().size();
    return count;
}

SeriesName NetcdfSteps::step_names() const {
    auto names = std::make_shared<std::vector<std::string>>();
    for (const netcdf::SpectrumSeries& file : files_) names->insert(names->end(), file.times().size(), file.path());
    // A series without times still names its first file, which then ends it.
    if (names->empty()) names->push_back(files_.front().path());
    return SeriesName::list(std::move(names));
}

netcdf::CalendarHour NetcdfSteps::reference() const {
    for (const netcdf::SpectrumSeries& file : files_) {
        if (!file.times().empty()) return file.times().front().hour;
    }
    return {};
}

std::function<std::int64_t(core::TimeStamp)> NetcdfSteps::stamp_order() const {
    return [reference = reference()](core::TimeStamp stamp) -> std::int64_t {
        // The window's defaults stand for the beginning and the end of time. A stamp the
        // step carried past 99 (year 100) is year 00 of the next century.
        if (stamp <= 0) return std::numeric_limits<std::int64_t>::min();
        if (stamp == 99999999) return std::numeric_limits<std::int64_t>::max();
        return netcdf::stamp_near(stamp, reference).hours_since_1970();
    };
}

std::string NetcdfSteps::directions() const {
    const netcdf::Directions first = files_.front().directions();
    for (const netcdf::SpectrumSeries& file : files_) {
        if (file.directions() != first) return "mixed";
    }
    return netcdf::directions_text(first);
}

std::string NetcdfSteps::directions_basis() const {
    return netcdf::directions_basis_text(files_.front().directions_basis());
}

std::optional<std::string> NetcdfSteps::no_wind_warning() const {
    std::vector<const std::string*> windless;
    for (const netcdf::SpectrumSeries& file : files_) {
        if (!file.has_wind()) windless.push_back(&file.path());
    }
    if (windless.empty()) return std::nullopt;
    std::string text = core::in_quotes(*windless.front());
    if (windless.size() > 1) {
        text += " and " + std::to_string(windless.size() - 1) + (windless.size() > 2 ? " more files" : " more file");
    }
    const bool one = windless.size() == 1;
    return text + (one ? " gives" : " give") +
           " no wind (neither wnd and wnddir nor wspd and wdir): " + (one ? "its" : "their") +
           " records carry the no-wind mark";
}

std::optional<input::SourceStep> NetcdfSteps::next_step(std::span<const input::GridPoint> stations) {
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
    input::SourceStep source;
    source.scan = std::move(step.scan);
    source.path = file.path();
    source.ends_file = time_ == file.times().size();
    source.kept_share = std::move(step.kept_share);
    source.fills = std::move(step.fills);
    return source;
}

}  // namespace stationspec::run
