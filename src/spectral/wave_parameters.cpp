#include "spectral/wave_parameters.h"

#include <cmath>
#include <string>

#include "core/failure.h"
#include "core/number_text.h"

namespace stationspec::spectral {

namespace {

// The 5-degree direction bin in radians, as a single-precision constant.
constexpr float direction_bin_radians = 0.08726646f;
// pi/180 rounded to single precision. It is one bit above the constant the direction
// table is built with, so energy in bin 1 alone gives -84.99999 rather than -85.
constexpr float radians_per_degree = 0.017453292f;
constexpr float peak_shape_scale = 0.1f;

}  // namespace

WaveParameters compute_wave_parameters(const core::EnergyMatrix& matrix, int nf, int nd, const float* frequencies,
                                       const FrequencyBins& frequency_bins, const DirectionBins& direction_bins) {
    float peak_energy = 0.0f;
    float m0 = 0.0f;
    float m1 = 0.0f;
    float cos_sum = 0.0f;
    float sin_sum = 0.0f;
    int peak_index = nf;

    for (int i = 1; i <= nf; ++i) {
        float band_energy = 0.0f;
        for (int j = 1; j <= nd; ++j) {
            // The direction sums carry no frequency weight.
            const double energy = double(matrix.at(i, j));
            band_energy = float(double(band_energy) + energy);
            cos_sum = float(double(cos_sum) + energy * double(direction_cos_of(direction_bins, j)));
            sin_sum = float(double(sin_sum) + energy * double(direction_sin_of(direction_bins, j)));
        }
        // The moments and the peak test take the weighted band energy before it is
        // rounded; only the stored band and peak energies are single precision.
        const double weighted = double(band_energy) * double(bin_width_of(frequency_bins, i));
        m0 = float(double(m0) + weighted);
        m1 = float(double(m1) + weighted * double(frequencies[i - 1]));
        // Strictly greater: among equal largest bands the lowest frequency stays the peak,
        // and a band must hold some energy to become the peak at all.
        if (weighted > double(peak_energy)) {
            peak_energy = float(weighted);
            peak_index = i;
        }
    }

    if (m0 < 0.0f) {
        core::fail(core::FailureKind::math_error,
                   "math error in sqrt: the spectrum's zeroth moment m0 = " + core::number_text(m0) +
                       " is negative and has no square root (negative energies or frequencies not increasing): a "
                       "spectrum's energies must be 0 or more and its frequencies must increase");
    }
    WaveParameters parameters;
    parameters.hs = float(4.0 * std::sqrt(double(m0) * double(direction_bin_radians)));
    parameters.tm = float(double(m0) / double(m1));
    parameters.peak_index = peak_index;
    // A file without frequencies has no peak: its peak frequency is 0, so the peak
    // period is infinite like any other division by zero.
    parameters.peak_frequency = peak_index >= 1 ? frequencies[peak_index - 1] : 0.0f;
    parameters.tp = float(1.0 / double(parameters.peak_frequency));
    parameters.gamma = float(3.0 + std::tanh(double(peak_shape_scale) / double(parameters.peak_frequency)));
    parameters.mean_direction = float(std::atan2(double(sin_sum), double(cos_sum)) / double(radians_per_degree));
    return parameters;
}

SeriesDirections convert_for_series(const WaveParameters& parameters, const core::RecordHeader& record,
                                    const RotationShift& shift, float reference_angle) {
    // Both forms are (half-plane azimuth - 90) - local direction, with no reduction to 0..360.
    SeriesDirections directions;
    directions.wind_direction = record.wind_direction;
    if (shift.rotate) {
        directions.mean_direction =
            float(270.0 - double(shift.transformed_azimuth) - double(parameters.mean_direction));
        // A wind speed of exactly 1.0 in the file marks no wind and has become 0 when read.
        if (record.wind_speed > 1.0f) {
            directions.wind_direction = float(double(record.wind_direction) - double(shift.rotation_angle));
        }
    } else {
        directions.mean_direction = float(double(reference_angle) - double(parameters.mean_direction) - 180.0);
    }
    return directions;
}

}  // namespace stationspec::spectral
