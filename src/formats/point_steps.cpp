/*
 * Turns point spectra into the time steps that stations take, and writes whole series of them as
 * text files. A station is a blend of points: nearest_blend weighs the points around a position,
 * blend_spectrum reads the chosen points at one time, and mean_spectrum averages them.
 * compose_step does this for a list of stations and hands the result to the NetCDF side's
 * half-plane composition. dump_points drives that path over several files, one station per point,
 * and requires one grid and rising times throughout. Its output is committed as the last step, so
 * a failure on the way leaves it uncommitted.
 */
#include "formats/point_steps.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <numeric>

#include "core/quoted.h"
#include "netcdf/half_plane.h"
#include "netcdf/spectrum_series.h"

namespace stationspec::formats {

namespace {

constexpr double degree = std::numbers::pi / 180.0;
// The radius scales the distances reported, but it cancels out of nearest_blend's weights, which
// depend on ratios of distances.
constexpr double earth_radius_km = 6371.0088;

// Along the great circle, by the haversine, which keeps its precision for near points.
double distance_km(double longitude, double latitude, const netcdf::Station& station) {
    const double dlat = (station.latitude - latitude) * degree;
    // No wrapping is needed: longitudes 359 and 1 differ by 358 degrees, and the squared sine of
    // half that, 179 degrees, equals the squared sine of 1 degree.
    const double dlon = (station.longitude - longitude) * degree;
    const double h = std::sin(dlat / 2) * std::sin(dlat / 2) + std::cos(latitude * degree) *
                                                                   std::cos(station.latitude * degree) *
                                                                   std::sin(dlon / 2) * std::sin(dlon / 2);
    // Rounding can lift h a little above 1 for nearly opposite points, where asin would give
    // not-a-number.
    return 2.0 * earth_radius_km * std::asin(std::sqrt(std::min(1.0, h)));
}

}  // namespace

// Needs at least as many weights as points, and the same number of cells in each point, because
// the sums are sized by the first point and indexed by the cells of the others. The weights are
// used as given and not normalised here.
PointSpectrum mean_spectrum(std::span<const PointSpectrum> points, std::span<const double> weights) {
    // A lone point passes through untouched: its weight is not applied, and its missing values are
    // neither zeroed nor counted here.
    if (points.size() == 1) return points.front();
    PointSpectrum mean;
    mean.depth = 0.0;
    double east = 0.0;  // the wind's vector, towards where it comes from
    double north = 0.0;
    bool wind = true;
    for (std::size_t n = 0; n < points.size(); ++n) {
        const PointSpectrum& point = points[n];
        const double weight = weights[n];
        if (mean.energy.empty()) mean.energy.assign(point.energy.size(), 0.0);
        for (std::size_t c = 0; c < point.energy.size(); ++c) {
            // A value that is no energy (missing, not a number, below zero) is none in the
            // mean, and counted.
            const double value = point.energy[c];
            // The weights of the other points are not scaled up to make good the gap: with weights
            // 0.8 and 0.2, a missing value at the first point and 5 at the second give 1.
            if (!(std::isfinite(value) && value >= 0.0)) {
                ++mean.fills;
                continue;
            }
            mean.energy[c] += weight * value;
        }
        mean.depth += weight * point.depth;
        // One point without wind is enough to leave the mean's wind fields as they were
        // constructed, whatever the sums hold.
        if (std::isnan(point.wind_speed) || std::isnan(point.wind_from)) wind = false;
        // Summing vectors keeps directions right across north: 10 m/s from 350 and 10 m/s from 10,
        // at weight 0.5 each, give about 9.85 m/s from north, where averaging the degrees would
        // give 180.
        east += weight * point.wind_speed * std::sin(point.wind_from * degree);
        north += weight * point.wind_speed * std::cos(point.wind_from * degree);
        mean.fills += point.fills;
    }
    if (wind) {
        mean.wind_speed = std::hypot(east, north);
        // With east as the first argument the angle runs clockwise from north, between -180 and
        // 180. A wind from the west comes out as -90 and is turned into 270.
        double from = std::atan2(east, north) / degree;
        if (from < 0.0) from += 360.0;
        mean.wind_from = from;
    }
    return mean;
}

PointSpectrum blend_spectrum(const PointSpectra& file, std::size_t t, const Blend& blend) {
    std::vector<PointSpectrum> points;
    points.reserve(blend.indices.size());
    // The points are read in the order of the indices, which is what pairs them with the blend's
    // weights.
    for (const int index : blend.indices) points.push_back(file.spectrum(t, index));
    return mean_spectrum(points, blend.weights);
}

// stations[s] and records[s] describe the same station, so there must be at least as many records
// as stations.
netcdf::StepScan compose_step(const PointSpectra& file, std::size_t t, std::span<const Blend> stations,
                              std::span<const input::GridPoint> records, float azimuth) {
    // The step as the NetCDF reader's block of one time, laid into the half plane as its
    // steps are: one composition for every format.
    netcdf::SpectraLayout layout;
    layout.path = file.path();
    layout.frequencies = file.frequencies();
    layout.directions_from = file.directions_from();
    layout.times = {file.times()[t]};
    netcdf::SpectraBlock block;
    block.time_count = 1;
    block.station_count = stations.size();
    block.frequency_count = file.frequencies().size();
    block.direction_count = file.directions_from().size();
    std::vector<int> indices;
    std::vector<std::int64_t> counted;
    for (std::size_t s = 0; s < stations.size(); ++s) {
        const PointSpectrum spectrum = blend_spectrum(file, t, stations[s]);
        // Energies are laid end to end by station, so the depths, winds and indices below have to
        // be appended in the same order.
        block.energy.insert(block.energy.end(), spectrum.energy.begin(), spectrum.energy.end());
        block.depth.push_back(spectrum.depth);
        block.wind_speed.push_back(spectrum.wind_speed);
        block.wind_direction.push_back(spectrum.wind_from);
        indices.push_back(records[s].ni);
        counted.push_back(spectrum.fills);
    }
    netcdf::StepScan step = netcdf::half_plane_step(layout, block, 0, indices, azimuth);
    for (std::size_t s = 0; s < stations.size(); ++s) {
        // The composition is given ni alone, so nj is filled in afterwards.
        step.scan.stations[s].record.nj = records[s].nj;
        // A mean of several points already holds zeros where values were missing, so their number
        // can no longer be read from the block and is carried over separately.
        step.fills[s] += counted[s];
    }
    return step;
}

// Two points 1 km and 2 km away have inverse squares 1 and 0.25, which sum to 1.25, so their
// weights are 0.8 and 0.2.
Blend nearest_blend(std::span<const netcdf::Station> stations, double longitude, double latitude, std::size_t count,
                    const std::string& path) {
    std::vector<std::pair<double, int>> near;
    for (const netcdf::Station& station : stations) {
        if (!std::isfinite(station.longitude) || !std::isfinite(station.latitude)) continue;
        near.emplace_back(distance_km(longitude, latitude, station), station.index);
    }
    if (near.empty())
        core::fail(core::FailureKind::refused_value, "no point of " + core::in_quotes(path) + " has a position");
    // The nearest first; of equally near points the first in the file.
    std::stable_sort(near.begin(), near.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    Blend blend;
    // A distance of zero has to be caught before the division below. A count of 0 is treated like
    // 1.
    if (near.front().first == 0.0 || count <= 1) {
        return {{near.front().second}, {1.0}, {near.front().first}};
    }
    near.resize(std::min(count, near.size()));
    double sum = 0.0;
    for (const auto& [distance, index] : near) sum += 1.0 / (distance * distance);
    for (const auto& [distance, index] : near) {
        blend.indices.push_back(index);
        blend.weights.push_back(1.0 / (distance * distance) / sum);
        blend.distances_km.push_back(distance);
    }
    return blend;
}

// Values are compared exactly, with no tolerance, and the points must also come in the same order.
void require_same_grid(const PointSpectra& first, const PointSpectra& later) {
    const auto refuse = [&](const std::string& what) {
        core::fail(core::Failure{core::FailureKind::malformed_value, later.path(), 0,
                                 core::in_quotes(later.path()) + ": " + what + " are not those of " +
                                     core::in_quotes(first.path()) + ": a series keeps one grid"});
    };
    if (later.frequencies() != first.frequencies()) {
        refuse("its " + std::to_string(later.frequencies().size()) + " frequencies (expected " +
               std::to_string(first.frequencies().size()) + " as the first file's)");
    }
    if (later.directions_from() != first.directions_from()) {
        refuse("its " + std::to_string(later.directions_from().size()) + " directions (expected " +
               std::to_string(first.directions_from().size()) + " as the first file's)");
    }
    const auto& a = first.stations();
    const auto& b = later.stations();
    // The sizes are compared first, so that the loop does not index past the end of the shorter
    // list.
    bool same = a.size() == b.size();
    for (std::size_t k = 0; same && k < a.size(); ++k) {
        same = a[k].name == b[k].name && a[k].longitude == b[k].longitude && a[k].latitude == b[k].latitude;
    }
    if (!same) {
        refuse("its " + std::to_string(b.size()) + " points (expected the first file's " + std::to_string(a.size()) +
               ", by the same names and positions)");
    }
}

void require_model_frequencies(const PointSpectra& file) {
    const std::size_t count = file.frequencies().size();
    if (count <= std::size_t(netcdf::frequency_capacity)) return;
    core::fail(core::Failure{core::FailureKind::refused_value, file.path(), 0,
                             core::in_quotes(file.path()) + " has " + std::to_string(count) +
                                 " frequencies, more than the " + std::to_string(netcdf::frequency_capacity) +
                                 " a model spectrum file holds"});
}

std::string point_list_text(const PointSpectra& file) { return netcdf::station_list_text(file.stations()); }

netcdf::DumpSummary dump_points(const std::string& folder, std::span<const std::unique_ptr<PointSpectra>> files,
                                float azimuth, netcdf::DumpFiles::Refusal refuse) {
    netcdf::DumpSummary summary;
    netcdf::DumpFiles dump(std::move(refuse));
    if (files.empty()) return summary;
    const PointSpectra& first = *files.front();
    // Checking the first file is enough, since the later ones must have the same frequencies.
    require_model_frequencies(first);
    summary.stations = int(first.stations().size());
    // The shares start at 1, the top of their range, so that a lower one can replace them.
    summary.lowest_kept_share.assign(first.stations().size(), 1.0);
    summary.lowest_kept_at.assign(first.stations().size(), 0);
    std::vector<Blend> blends;
    std::vector<input::GridPoint> records;
    for (const netcdf::Station& station : first.stations()) {
        // With a single point per blend, mean_spectrum hands each spectrum on unaveraged.
        blends.push_back(one_point(station.index));
        records.push_back({station.index, 1});
    }
    std::optional<std::int64_t> last_hour;
    std::string last_path;
    for (const std::unique_ptr<PointSpectra>& file : files) {
        if (file.get() != &first) require_same_grid(first, *file);
        for (std::size_t t = 0; t < file->times().size(); ++t) {
            const netcdf::CalendarHour& hour = file->times()[t].hour;
            // The last hour is carried from file to file, so overlapping files are refused as well
            // as a repeated hour within one. The output name is made from the hour alone, so a
            // repeat would ask for the same name twice.
            if (last_hour && hour.hours_since_1970() <= *last_hour) {
                core::fail(core::FailureKind::malformed_value, "the time " + netcdf::describe(hour) + " of " +
                                                                   core::in_quotes(file->path()) + " does not follow " +
                                                                   netcdf::describe(netcdf::calendar_hour(*last_hour)) +
                                                                   " of " + core::in_quotes(last_path));
            }
            last_hour = hour.hours_since_1970();
            last_path = file->path();
            const netcdf::StepScan step = compose_step(*file, t, blends, records, azimuth);
            summary.count(step);
            dump.write(folder + "/" + netcdf::legacy_step_name(hour), netcdf::legacy_step_text(step));
            ++summary.files_written;
        }
        // A reader may stop at a fault and still offer the steps before it. Throwing here, ahead
        // of the commit, keeps such a partial series from being put in place.
        if (file->fault()) throw core::RunFailure(*file->fault());
    }
    dump.commit();
    return summary;
}

}  // namespace stationspec::formats
