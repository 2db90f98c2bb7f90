#include "netcdf/half_plane.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <numeric>
#include <stdexcept>

#include "core/number_text.h"

namespace stationspec::netcdf {

namespace {

constexpr double degree = std::numbers::pi / 180.0;
constexpr double bin_degrees = 5.0;
constexpr double bin_width = bin_degrees * degree;
// A gap of a quarter of the circle or more is a sector the grid leaves out, not a hole.
constexpr double sector_gap = 90.0;

double circle_angle(double degrees) {
    const double reduced = std::fmod(degrees, 360.0);
    return reduced < 0.0 ? reduced + 360.0 : reduced;
}

// The file's directions round the circle: in increasing direction, and the gap from each
// to the next (the last's to the first, across north).
struct Axis {
    std::vector<double> angles;  // of file bin k, in [0, 360)
    std::vector<int> order;      // the file bins in increasing direction
    std::vector<double> gaps;    // gaps[n]: from order[n] to order[n + 1]
    std::size_t largest = 0;     // the n of the largest gap
    double median = 0.0;         // of the gaps

    explicit Axis(std::span<const double> directions_from) {
        const std::size_t nd = directions_from.size();
        angles.resize(nd);
        for (std::size_t k = 0; k < nd; ++k) angles[k] = circle_angle(directions_from[k]);
        order.resize(nd);
        std::iota(order.begin(), order.end(), 0);
        std::sort(order.begin(), order.end(),
                  [&](int a, int b) { return angles[std::size_t(a)] < angles[std::size_t(b)]; });
        gaps.resize(nd);
        for (std::size_t n = 0; n < nd; ++n) {
            const double from = angles[std::size_t(order[n])];
            const double to = angles[std::size_t(order[(n + 1) % nd])];
            gaps[n] = n + 1 < nd ? to - from : to + 360.0 - from;
        }
        if (nd == 0) return;
        largest = std::size_t(std::max_element(gaps.begin(), gaps.end()) - gaps.begin());
        std::vector<double> sorted = gaps;
        std::sort(sorted.begin(), sorted.end());
        median = sorted.size() % 2 == 1 ? sorted[nd / 2] : 0.5 * (sorted[nd / 2 - 1] + sorted[nd / 2]);
    }

    bool irregular() const { return gaps.size() > 1 && gaps[largest] > 2.0 * median * (1.0 + 1e-9); }
    bool sector() const { return irregular() && gaps[largest] >= sector_gap; }
};

}  // namespace

std::optional<core::Failure> direction_axis_fault(std::span<const double> directions_from,
                                                  std::span<const double> shown) {
    const auto no_grid = [](std::string words) {
        return core::Failure{core::FailureKind::malformed_value, {}, 0, std::move(words)};
    };
    const std::size_t nd = directions_from.size();
    if (nd < fewest_directions) {
        return no_grid("it has " + std::to_string(nd) + (nd == 1 ? " direction" : " directions") +
                       ": a grid needs at least " + std::to_string(fewest_directions));
    }
    const Axis axis(directions_from);
    for (std::size_t n = 0; n < nd; ++n) {
        // Equal directions, also 0 and 360.
        if (axis.gaps[n] == 0.0 || axis.gaps[n] == 360.0) {
            return no_grid("its direction " + core::number_text(float(shown[std::size_t(axis.order[(n + 1) % nd])])) +
                           " is given twice");
        }
    }
    if (axis.irregular() && !axis.sector()) {
        return no_grid("its directions leave a gap of " + core::number_text(float(axis.gaps[axis.largest])) +
                       " degrees after " + core::number_text(float(shown[std::size_t(axis.order[axis.largest])])) +
                       ", more than twice their spacing of " + core::number_text(float(axis.median)) +
                       " degrees: a full circle with a hole");
    }
    return std::nullopt;
}

DirectionColumns::DirectionColumns(std::span<const double> directions_from, double azimuth) {
    if (std::optional<core::Failure> fault = direction_axis_fault(directions_from, directions_from)) {
        throw std::invalid_argument(fault->message);
    }
    const std::size_t nd = directions_from.size();
    const Axis axis(directions_from);
    const std::vector<double>& angles = axis.angles;
    const std::vector<int>& order = axis.order;
    sector_ = axis.sector();

    // A bin reaches halfway to each neighbour. The end bins of a sector reach as far
    // outwards as inwards.
    widths_.assign(nd, 0.0);
    std::vector<double> reach_before(nd);  // in degrees, of file bin k
    std::vector<double> reach_after(nd);
    for (std::size_t n = 0; n < nd; ++n) {
        const std::size_t before = (n + nd - 1) % nd;
        double half_before = 0.5 * axis.gaps[before];
        double half_after = 0.5 * axis.gaps[n];
        if (sector_ && before == axis.largest) half_before = half_after;
        if (sector_ && n == axis.largest) half_after = half_before;
        const std::size_t k = std::size_t(order[n]);
        widths_[k] = (half_before + half_after) * degree;
        reach_before[k] = half_before;
        reach_after[k] = half_after;
    }

    if (axis.median < bin_degrees * (1.0 - 1e-9)) {
        // Each file bin's extent, as positions p = (A - direction) / 5 (mod 72), where
        // circle bin j covers p from j - 0.5 to j + 0.5: its share of each bin it meets.
        for (std::size_t k = 0; k < nd; ++k) {
            const double centre = circle_angle(azimuth - angles[k]) / bin_degrees;
            const double first = centre - reach_after[k] / bin_degrees;
            const double last = centre + reach_before[k] / bin_degrees;
            for (double m = std::floor(first + 0.5); m - 0.5 < last; m += 1.0) {
                const double overlap = std::min(last, m + 0.5) - std::max(first, m - 0.5);
                if (overlap <= 0.0) continue;
                const int bin = int(std::fmod(std::fmod(m - 1.0, double(circle_bins)) + circle_bins, circle_bins));
                shares_.push_back({bin, int(k), overlap});
            }
        }
        return;
    }

    // A sector grid's directions as offsets from its first, beyond its largest gap.
    const std::size_t start = (axis.largest + 1) % nd;
    const double sector_start = angles[std::size_t(order[start])];
    const double sector_span = 360.0 - axis.gaps[axis.largest];
    std::vector<double> offsets(nd);
    for (std::size_t m = 0; m < nd; ++m) {
        offsets[m] = circle_angle(angles[std::size_t(order[(start + m) % nd])] - sector_start);
    }

    bins_.resize(std::size_t(circle_bins));
    for (int j = 1; j <= circle_bins; ++j) {
        const double direction = circle_angle(azimuth - bin_degrees * j);
        Weights& weights = bins_[std::size_t(j - 1)];
        if (sector_) {
            const double offset = circle_angle(direction - sector_start);
            if (offset > sector_span) {
                weights.outside = true;
                continue;
            }
            const auto above = std::upper_bound(offsets.begin(), offsets.end(), offset);
            const std::size_t m_lower = std::size_t(above - offsets.begin()) - 1;
            const std::size_t m_upper = std::min(m_lower + 1, nd - 1);
            weights.lower = order[(start + m_lower) % nd];
            weights.upper = order[(start + m_upper) % nd];
            if (m_upper != m_lower) {
                weights.upper_weight = (offset - offsets[m_lower]) / (offsets[m_upper] - offsets[m_lower]);
            }
            continue;
        }
        // The last sorted bin at or below the direction, or the last of all (round the circle).
        const auto above = std::upper_bound(order.begin(), order.end(), direction,
                                            [&](double d, int k) { return d < angles[std::size_t(k)]; });
        const std::size_t n_lower = above == order.begin() ? nd - 1 : std::size_t(above - order.begin()) - 1;
        const std::size_t n_upper = (n_lower + 1) % nd;
        weights.lower = order[n_lower];
        weights.upper = order[n_upper];
        const double span = axis.gaps[n_lower];
        const double past = circle_angle(direction - angles[std::size_t(weights.lower)]);
        weights.upper_weight = past / span;
    }
}

DirectionColumns::Row DirectionColumns::convert(std::span<const double> file_values, std::span<float> columns) const {
    Row row;
    for (std::size_t k = 0; k < widths_.size(); ++k) row.total += file_values[k] * widths_[k];
    double interpolated[circle_bins] = {};
    double circle = 0.0;
    if (!shares_.empty()) {
        for (const Share& share : shares_) {
            interpolated[share.bin] += file_values[std::size_t(share.file)] * share.weight;
        }
        for (const double value : interpolated) circle += value * bin_width;
    } else {
        for (std::size_t b = 0; b < bins_.size(); ++b) {
            const Weights& w = bins_[b];
            interpolated[b] = w.outside ? 0.0
                                        : file_values[std::size_t(w.lower)] * (1.0 - w.upper_weight) +
                                              file_values[std::size_t(w.upper)] * w.upper_weight;
            circle += interpolated[b] * bin_width;
        }
    }
    // The rescaling keeps the frequency's energy as the file's bins hold it; where the
    // bins fall between the file's directions and catch nothing, nothing is kept.
    const double scale = circle != 0.0 ? row.total / circle : 0.0;
    for (int j = 0; j < half_plane_columns; ++j) {
        const double value = interpolated[j] * scale;
        columns[std::size_t(j)] = float(value);
        row.kept += value * bin_width;
    }
    return row;
}

}  // namespace stationspec::netcdf
