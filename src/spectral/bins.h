#pragma once
// The two grids every spectrum is integrated on: 35 direction bins 5 degrees apart across
// the half plane (bin j at 5j - 90 degrees), and the widths of the frequency bins.
#include <array>
#include <cstddef>
#include <vector>

namespace stationspec::spectral {

inline constexpr int direction_bin_count = 35;

struct DirectionBins {
    std::array<float, direction_bin_count> direction_cos{};  // [j - 1] for bin j
    std::array<float, direction_bin_count> direction_sin{};
};

void build_direction_bins(DirectionBins& bins);

// Bin j's cosine and sine; columns beyond the 35th have none (0).
inline float direction_cos_of(const DirectionBins& bins, int j) {
    return j >= 1 && j <= direction_bin_count ? bins.direction_cos[std::size_t(j - 1)] : 0.0f;
}
inline float direction_sin_of(const DirectionBins& bins, int j) {
    return j >= 1 && j <= direction_bin_count ? bins.direction_sin[std::size_t(j - 1)] : 0.0f;
}

struct FrequencyBins {
    std::vector<float> bin_width;  // [i - 1] for frequency i; 0 where never computed
};

// Computed once, from the first file's frequencies f[0..nf-1].
void compute_bin_widths(FrequencyBins& bins, const float* frequencies, int nf);

inline float bin_width_of(const FrequencyBins& bins, int i) {
    return i >= 1 && std::size_t(i) <= bins.bin_width.size() ? bins.bin_width[std::size_t(i - 1)] : 0.0f;
}

}  // namespace stationspec::spectral
