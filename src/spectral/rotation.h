#pragma once
// Half-plane rotation: the turn from the file's half-plane azimuth to the model grid's,
// as a shift of the direction columns by a whole and a fractional number of 5-degree bins.
#include <vector>

#include "input/spectrum_file.h"

namespace stationspec::spectral {

struct RotationShift {
    bool rotate = false;
    float rotation_angle = 0.0f;  // degrees, folded into (-180, 180]
    int whole_bins = 0;           // rotation_angle / 5, truncated toward zero
    float fraction = 0.0f;        // rotation_angle / 5 - whole_bins
};

// Once per run, at the first station match. revised_azimuth arrives with the dialogue's
// rule applied and is replaced by 360 minus itself when the run rotates.
void set_up_rotation(RotationShift& shift, float existing_azimuth, float& revised_azimuth,
                     float reference_angle);

// Room for the rotated values of one record, so that every interpolation reads unrotated ones.
struct RotationScratch {
    std::vector<float> cells;
};

// Rotates rows 1..nf, columns 1..nd of the matrix in place.
void rotate_spectrum(input::EnergyMatrix& matrix, int nf, int nd, const RotationShift& shift,
                     RotationScratch& scratch);

}  // namespace stationspec::spectral
