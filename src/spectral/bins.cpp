#include "spectral/bins.h"

#include <cmath>

namespace stationspec::spectral {

void build_direction_bins(DirectionBins& bins) {
    // The degree-to-radian constant is the single-precision one, a little below pi/180;
    // the angle itself is carried in double into cos and sin.
    constexpr float degree = 0.01745329f;
    for (int j = 1; j <= direction_bin_count; ++j) {
        const double angle = double(j * 5 - 90) * double(degree);
        bins.direction_cos[std::size_t(j - 1)] = float(std::cos(angle));
        bins.direction_sin[std::size_t(j - 1)] = float(std::sin(angle));
    }
}

void compute_bin_widths(FrequencyBins& bins, const float* frequencies, int nf) {
    const int count = nf > 0 ? nf : 0;
    bins.bin_width.assign(std::size_t(count), 0.0f);
    // With fewer than three frequencies there is no interior bin, so every width stays zero.
    if (count < 3) return;
    auto f = [frequencies](int i) { return double(frequencies[i - 1]); };
    auto width = [&bins](int i) -> float& { return bins.bin_width[std::size_t(i - 1)]; };
    for (int i = 2; i <= count - 1; ++i) {
        width(i) = float((f(i + 1) - f(i - 1)) * 0.5);
    }
    // The end bins copy their inner neighbour's width; they are not one-sided differences.
    width(1) = width(2);
    width(count) = width(count - 1);
}

}  // namespace stationspec::spectral
