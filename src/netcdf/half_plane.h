#pragma once
// A point spectrum over the whole circle, as a NetCDF file holds it, turned into the
// direction columns of the model's half plane.
//
// With the half-plane azimuth A, column j = 1..35 holds the waves coming from compass
// direction A - 5j (mod 360): the centre column 18 is the shore normal A - 90. The file's
// values are taken into the 72 five-degree bins centred on A - 5j (j = 1..72), and each
// frequency's values rescaled so that the 72 bins hold the energy the file's own bins
// hold. Bins 36 to 72 face away from the sea, or along the coast: their energy has no
// column and is dropped.
//
// A grid of 5 degrees or coarser is interpolated linearly at the bins' centres. A finer
// grid would lose what lies between the centres: each bin is then the mean of the file's
// bins weighted by the share of each one's width inside it, so that every file bin's
// energy lands in the bins it covers.
//
// A sector grid (its largest gap a quarter of the circle or more) holds no energy in the
// sector it leaves out, and nothing is interpolated across it.
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/failure.h"

namespace stationspec::netcdf {

inline constexpr int half_plane_columns = 35;
inline constexpr int circle_bins = 72;

// Fewer directions than this make no grid.
inline constexpr std::size_t fewest_directions = 4;

// What makes the file's directions (in degrees, as the waves come from) no grid the
// columns can be built from: fewer than 4 of them, one given twice, or a full circle with
// a hole, its largest gap more than twice its median spacing but short of a quarter of
// the circle. The values the file holds (shown[k] for directions_from[k]) name the fault.
// The failure (kind malformed_value) knows no file: its message is the words the reader
// lays after the file's name and line.
std::optional<core::Failure> direction_axis_fault(std::span<const double> directions_from,
                                                  std::span<const double> shown);

// The file's directions, each in degrees, as the waves come from (already turned where
// the file gives them as going to).
class DirectionColumns {
public:
    // directions_from[k] is the direction of the file's bin k; azimuth A in degrees.
    // Throws std::invalid_argument for an axis that direction_axis_fault refuses.
    DirectionColumns(std::span<const double> directions_from, double azimuth);

    int file_directions() const { return int(widths_.size()); }
    bool sector() const { return sector_; }
    // The file's bins are shared out over the bins they cover (a grid finer than 5 degrees).
    bool remapped() const { return !shares_.empty(); }

    // One frequency: the file's nd values (energy per radian) to the 35 columns; returns
    // the energy over the circle before and after, as the sum of value times bin width
    // (per radian, of the one frequency), the columns' kept part as `kept`.
    struct Row {
        double total = 0.0;  // the file's bins
        double kept = 0.0;   // the 35 columns
    };
    Row convert(std::span<const double> file_values, std::span<float> columns) const;

private:
    struct Weights {
        int lower = 0;  // file bin at or before the bin's direction, going clockwise
        int upper = 0;
        double upper_weight = 0.0;
        bool outside = false;  // in the sector a sector grid leaves out
    };
    // A file bin's share of one circle bin: the part of the circle bin's width it covers.
    struct Share {
        int bin = 0;   // circle bin, 0-based
        int file = 0;  // file bin
        double weight = 0.0;
    };
    std::vector<double> widths_;  // each file bin's width in radians
    bool sector_ = false;
    std::vector<Weights> bins_;  // the 72 circle bins, bin j at index j - 1
    std::vector<Share> shares_;  // for a grid finer than the bins
};

}  // namespace stationspec::netcdf
