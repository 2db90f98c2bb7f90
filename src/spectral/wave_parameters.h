#pragma once
// Integral wave parameters of one processed spectrum, and the turn of its directions into
// the frame of the wave parameter series.
#include "input/spectrum_file.h"
#include "spectral/bins.h"
#include "spectral/rotation.h"

namespace stationspec::spectral {

struct WaveParameters {
    float hs = 0.0f;
    float tp = 0.0f;
    float tm = 0.0f;
    float mean_direction = 0.0f;  // local frame until convert_for_series
    float peak_frequency = 0.0f;
    int peak_index = 0;
    float gamma = 0.0f;
};

// Rows 1..nf and columns 1..nd of the matrix, with the current file's frequencies
// f[0..nf-1]. A negative m0 ends the run with a math error.
void compute_wave_parameters(WaveParameters& parameters, const input::EnergyMatrix& matrix, int nf, int nd,
                             const float* frequencies, const FrequencyBins& frequency_bins,
                             const DirectionBins& direction_bins);

// Mean direction into the series frame and, when rotating with wind, the wind direction.
// revised_azimuth is the value set_up_rotation left.
void convert_for_series(WaveParameters& parameters, input::RecordHeader& record, const RotationShift& shift,
                        float revised_azimuth, float reference_angle);

}  // namespace stationspec::spectral
