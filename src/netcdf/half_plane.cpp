#include "netcdf/half_plane.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <numeric>
#include <stdexcept>

namespace stationspec::netcdf {

namespace {

constexpr double degree = std::numbers::pi / 180.0;
constexpr double bin_width = 5.0 * degree;

double circle_angle(double degrees) {
    const double reduced = std::fmod(degrees, 360.0);
    return reduced < 0.0 ? reduced + 360.0 : reduced;
}

}  // namespace

DirectionColumns::DirectionColumns(std::span<const double> directions_from, double azimuth) {
    const std::size_t nd = directions_from.size();
    if (nd == 0) throw std::invalid_argument("the file has no directions");
    std::vector<double> angles(nd);
    for (std::size_t k = 0; k < nd; ++k) angles[k] = circle_angle(directions_from[k]);
    // The bins in increasing direction, as their neighbours round the circle.
    std::vector<int> order(nd);
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(),
              [&](int a, int b) { return angles[std::size_t(a)] < angles[std::size_t(b)]; });
    for (std::size_t n = 1; n < nd; ++n) {
        if (angles[std::size_t(order[n])] == angles[std::size_t(order[n - 1])])
            throw std::invalid_argument("the file gives one direction twice");
    }

    // A bin reaches halfway to each neighbour; a lone direction holds the whole circle.
    widths_.assign(nd, 2.0 * std::numbers::pi);
    const auto gap_after = [&](std::size_t n) {
        const double from = angles[std::size_t(order[n])];
        const double to = angles[std::size_t(order[(n + 1) % nd])];
        return n + 1 < nd ? to - from : to + 360.0 - from;
    };
    if (nd > 1) {
        for (std::size_t n = 0; n < nd; ++n) {
            const double before = gap_after((n + nd - 1) % nd);
            widths_[std::size_t(order[n])] = 0.5 * (before + gap_after(n)) * degree;
        }
    }

    bins_.resize(std::size_t(circle_bins));
    for (int j = 1; j <= circle_bins; ++j) {
        const double direction = circle_angle(azimuth - 5.0 * j);
        // The last sorted bin at or below the direction, or the last of all (round the circle).
        const auto above = std::upper_bound(order.begin(), order.end(), direction,
                                            [&](double d, int k) { return d < angles[std::size_t(k)]; });
        const std::size_t n_lower = above == order.begin() ? nd - 1 : std::size_t(above - order.begin()) - 1;
        const std::size_t n_upper = (n_lower + 1) % nd;
        Weights& weights = bins_[std::size_t(j - 1)];
        weights.lower = order[n_lower];
        weights.upper = order[n_upper];
        if (nd > 1) {
            const double span = gap_after(n_lower);
            const double past = circle_angle(direction - angles[std::size_t(weights.lower)]);
            weights.upper_weight = past / span;
        }
    }
}

DirectionColumns::Row DirectionColumns::convert(std::span<const double> file_values, std::span<float> columns) const {
    Row row;
    for (std::size_t k = 0; k < widths_.size(); ++k) row.total += file_values[k] * widths_[k];
    double interpolated[circle_bins];
    double circle = 0.0;
    for (std::size_t b = 0; b < bins_.size(); ++b) {
        const Weights& w = bins_[b];
        interpolated[b] = file_values[std::size_t(w.lower)] * (1.0 - w.upper_weight) +
                          file_values[std::size_t(w.upper)] * w.upper_weight;
        circle += interpolated[b] * bin_width;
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
