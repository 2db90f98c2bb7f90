#pragma once
// A point spectrum over the whole circle, as a NetCDF file holds it, turned into the
// direction columns of the model's half plane.
//
// With the half-plane azimuth A, column j = 1..35 holds the waves coming from compass
// direction A - 5j (mod 360): the centre column 18 is the shore normal A - 90. The file's
// directions are interpolated linearly, round the circle, at the 72 five-degree bins
// A - 5j (j = 1..72), and each frequency's values rescaled so that the 72 bins hold the
// energy the file's own bins hold. Bins 36 to 72 face away from the sea, or along the
// coast: their energy has no column and is dropped.
#include <span>
#include <vector>

namespace stationspec::netcdf {

inline constexpr int half_plane_columns = 35;
inline constexpr int circle_bins = 72;

// The file's directions, each in degrees, as the waves come from (already turned where
// the file gives them as going to).
class DirectionColumns {
public:
    // directions_from[k] is the direction of the file's bin k; azimuth A in degrees.
    DirectionColumns(std::span<const double> directions_from, double azimuth);

    int file_directions() const { return int(widths_.size()); }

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
    };
    std::vector<double> widths_;  // each file bin's width in radians
    std::vector<Weights> bins_;   // the 72 circle bins, bin j at index j - 1
};

}  // namespace stationspec::netcdf
