/*
 * Presents several NetCDF spectrum files as one series, handed out a step per next_step call. The
 * cursor file_ and time_ runs through the files in the order given and only moves forward. Without
 * blends, steps come out of block_, which holds several times of one file for one station list and
 * is read again when the wanted time, file or list falls outside it. Once add_blend has stored a
 * blend, next_step goes through blended_step instead, which reads a single time and averages
 * points. Both paths end in half_plane_step and source_step, so the caller gets the same kind of
 * step either way.
 */
#include "app/netcdf_steps.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "core/quoted.h"

namespace stationspec::app {

NetcdfSteps::NetcdfSteps(const std::vector<std::string>& paths, float azimuth, const netcdf::ReadChoices& choices)
    : azimuth_(azimuth) {
    files_.reserve(paths.size());
    for (const std::string& path : paths) {
        files_.emplace_back(path, choices);
        // Each later file is compared with the first alone, so of three files the second and the
        // third are both held to the first one's frequencies.
        if (files_.size() > 1) netcdf::require_same_frequencies(files_.front(), files_.back());
    }
}

// The total over all the files from their opened times, whatever the cursor has already passed. It
// always has a value.
std::optional<std::size_t> NetcdfSteps::step_count() const {
    std::size_t count = 0;
    for (const netcdf::SpectrumSeries& file : files_) count += file.times().size();
    return count;
}

input::SeriesName NetcdfSteps::step_names() const {
    auto names = std::make_shared<std::vector<std::string>>();
    // One entry per time, so a step's number finds its file: files of 3 and 2 times give the first
    // path three times and the second twice.
    for (const netcdf::SpectrumSeries& file : files_) names->insert(names->end(), file.times().size(), file.path());
    // A series without times still names its first file, which then ends it.
    if (names->empty()) names->push_back(files_.front().path());
    return input::SeriesName::list(std::move(names));
}

// Files without times are passed over. When no file has one, a default CalendarHour is what
// stamp_order and century work from.
netcdf::CalendarHour NetcdfSteps::reference() const {
    for (const netcdf::SpectrumSeries& file : files_) {
        if (!file.times().empty()) return file.times().front().hour;
    }
    return {};
}

std::function<std::int64_t(core::TimeStamp)> NetcdfSteps::stamp_order() const {
    return formats::stamp_order_from(reference());
}

std::string NetcdfSteps::directions() const {
    const netcdf::Directions first = files_.front().directions();
    for (const netcdf::SpectrumSeries& file : files_) {
        // One file that differs from the first settles it, whatever the rest hold.
        if (file.directions() != first) return "mixed";
    }
    return netcdf::directions_text(first);
}

std::string NetcdfSteps::directions_basis() const {
    return netcdf::directions_basis_text(files_.front().directions_basis());
}

std::optional<std::string> NetcdfSteps::no_wind_warning() const {
    // ERA5's spectra carry no wind by their nature: nothing to warn of.
    std::vector<const std::string*> windless;
    // The pointers lead into files_, which does not change during the call. Three windless files
    // read as the first one's quoted path "and 2 more files give", a single one as its path and
    // "gives".
    for (const netcdf::SpectrumSeries& file : files_) {
        if (!file.has_wind() && file.format() != "ERA5 2-D wave spectra") windless.push_back(&file.path());
    }
    if (windless.empty()) return std::nullopt;
    std::string text = core::in_quotes(*windless.front());
    if (windless.size() > 1) {
        text += " and " + std::to_string(windless.size() - 1) + (windless.size() > 2 ? " more files" : " more file");
    }
    const bool one = windless.size() == 1;
    return text + (one ? " gives" : " give") +
           (files_.front().format() == "SWAN NetCDF spectra"
                ? " no wind (no xwnd and ywnd): "
                : " no wind (neither wnd and wnddir nor wspd and wdir): ") +
           (one ? "its" : "their") + " records carry the no-wind mark";
}

// A second blend under the same key replaces the first. From the first blend on, next_step sends
// every station of the step through blended_step.
void NetcdfSteps::add_blend(input::GridPoint key, formats::Blend blend) {
    blends_[{key.ni, key.nj}] = std::move(blend);
}

netcdf::StepScan NetcdfSteps::blended_step(const netcdf::SpectrumSeries& file, std::size_t t,
                                           std::span<const input::GridPoint> stations) const {
    // Every point any station is made of, read once.
    std::vector<int> points;
    std::vector<const formats::Blend*> made_of(stations.size(), nullptr);
    // Sized in full before the loop, since made_of keeps pointers to its elements and growth would
    // leave them dangling.
    std::vector<formats::Blend> single(stations.size());
    for (std::size_t k = 0; k < stations.size(); ++k) {
        const auto found = blends_.find({stations[k].ni, stations[k].nj});
        if (found != blends_.end()) {
            made_of[k] = &found->second;
        } else {
            // A station without a blend becomes a blend of its own point, so one path below serves
            // both kinds.
            single[k] = formats::one_point(stations[k].ni);
            made_of[k] = &single[k];
        }
        for (const int index : made_of[k]->indices) {
            if (std::find(points.begin(), points.end(), index) == points.end()) points.push_back(index);
        }
    }
    const netcdf::SpectraBlock read = file.read_block(t, 1, points);
    netcdf::SpectraBlock mixed;
    mixed.first_time = t;
    mixed.time_count = 1;
    mixed.station_count = stations.size();
    mixed.frequency_count = read.frequency_count;
    mixed.direction_count = read.direction_count;
    std::vector<int> indices;
    for (std::size_t k = 0; k < stations.size(); ++k) {
        std::vector<formats::PointSpectrum> spectra;
        for (const int index : made_of[k]->indices) {
            // The place of an index in points is also its station number in the block read,
            // because points was the list passed to read_block.
            const std::size_t s = std::size_t(std::find(points.begin(), points.end(), index) - points.begin());
            formats::PointSpectrum spectrum;
            // A fill value in one point is no energy in the mean; the half plane counts it.
            const std::span<const double> values = read.spectrum(0, s);
            spectrum.energy.assign(values.begin(), values.end());
            // A station of one point keeps its non-finite values, so that half_plane_step still
            // meets them.
            if (made_of[k]->indices.size() > 1) {
                for (double& value : spectrum.energy) value = std::isfinite(value) ? value : 0.0;
            }
            spectrum.depth = read.depth[s];
            spectrum.wind_speed = read.wind_speed[s];
            spectrum.wind_from = read.wind_direction[s];
            spectra.push_back(std::move(spectrum));
        }
        const formats::PointSpectrum mean = formats::mean_spectrum(spectra, made_of[k]->weights);
        mixed.energy.insert(mixed.energy.end(), mean.energy.begin(), mean.energy.end());
        mixed.depth.push_back(mean.depth);
        mixed.wind_speed.push_back(mean.wind_speed);
        mixed.wind_direction.push_back(mean.wind_from);
        indices.push_back(stations[k].ni);
    }
    netcdf::StepScan step = netcdf::half_plane_step(file.layout(), mixed, 0, indices, azimuth_);
    // half_plane_step is given only the ni values, so nj is filled in afterwards by position,
    // which relies on the scan keeping the order of stations.
    for (std::size_t k = 0; k < stations.size(); ++k) step.scan.stations[k].record.nj = stations[k].nj;
    return step;
}

std::optional<input::SourceStep> NetcdfSteps::next_step(std::span<const input::GridPoint> stations) {
    // A loop rather than a single test, so that files without times are skipped as well.
    while (file_ < files_.size() && time_ >= files_[file_].times().size()) {
        ++file_;
        time_ = 0;
    }
    if (file_ >= files_.size()) return std::nullopt;
    const netcdf::SpectrumSeries& file = files_[file_];
    std::vector<int> indices;
    indices.reserve(stations.size());
    for (const input::GridPoint& station : stations) indices.push_back(station.ni);
    if (!blends_.empty()) {
        // A station between points takes its points' spectra of this one time.
        netcdf::StepScan step = blended_step(file, time_, stations);
        ++time_;
        // time_ has already moved on, so the last argument is true for a file's last time: of 5
        // times, the step at index 4 compares 5 with 5.
        return netcdf::source_step(std::move(step), file.path(), time_ == file.times().size());
    }
    // A block from time 8 with 4 times serves 8 to 11. A changed station list also makes it unfit,
    // since the block's spectra are laid out by that list.
    const bool held = block_.time_count > 0 && block_file_ == file_ && block_stations_ == indices &&
                      time_ >= block_.first_time && time_ < block_.first_time + block_.time_count;
    if (!held) {
        // The old spectra are let go before the next are read, so that two blocks are not held at
        // once.
        block_ = netcdf::SpectraBlock{};
        block_ = file.read_ahead(time_, indices);
        block_file_ = file_;
        block_stations_ = std::move(indices);
    }
    // The block counts its times from first_time, hence the difference. block_stations_ is used
    // because indices may have been moved from.
    netcdf::StepScan step =
        netcdf::half_plane_step(file.layout(), block_, time_ - block_.first_time, block_stations_, azimuth_);
    ++time_;
    return netcdf::source_step(std::move(step), file.path(), time_ == file.times().size());
}

}  // namespace stationspec::app
