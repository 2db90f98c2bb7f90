#include "app/netcdf_steps.h"

#include <algorithm>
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

std::optional<std::size_t> NetcdfSteps::step_count() const {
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

std::function<std::int64_t(core::TimeStamp)> NetcdfSteps::stamp_order() const { return stamp_order_from(reference()); }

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

namespace {

// About this many bytes of spectra are read at once: a few MiB keeps a read's pass through
// the library's chunks long against its cost per call, and the memory small.
constexpr std::size_t block_budget = std::size_t(8) << 20;

}  // namespace

std::size_t times_per_block(std::size_t first, std::size_t times, std::size_t stored_together,
                            std::size_t bytes_per_time, std::size_t budget) {
    if (first >= times) return 0;
    const std::size_t run = std::max<std::size_t>(1, stored_together);
    const std::size_t run_bytes = std::max<std::size_t>(1, bytes_per_time) * run;
    const std::size_t runs = std::max<std::size_t>(1, budget / run_bytes);
    // Up to the end of a whole run, so that later reads start where the file's chunks do.
    const std::size_t end = (first / run + runs) * run;
    return std::min(end, times) - first;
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
    const bool held = block_.time_count > 0 && block_file_ == file_ && block_stations_ == indices &&
                      time_ >= block_.first_time && time_ < block_.first_time + block_.time_count;
    if (!held) {
        const netcdf::SpectraLayout& layout = file.layout();
        const std::size_t bytes_per_time =
            indices.size() * layout.frequencies.size() * layout.directions_from.size() * sizeof(double);
        const std::size_t count =
            times_per_block(time_, layout.times.size(), layout.times_per_read, bytes_per_time, block_budget);
        block_ = netcdf::SpectraBlock{};
        block_ = file.read_block(time_, count, indices);
        block_file_ = file_;
        block_stations_ = std::move(indices);
    }
    netcdf::StepScan step =
        netcdf::half_plane_step(file.layout(), block_, time_ - block_.first_time, block_stations_, azimuth_);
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
