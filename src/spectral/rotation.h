#pragma once
// Half-plane rotation: the turn from the file's half-plane azimuth to the model grid's,
// as a shift of the direction columns by a whole and a fractional number of 5-degree bins.
#include <vector>

#include "core/spectrum.h"

namespace stationspec::spectral {

struct RotationShift {
    bool rotate = false;
    float rotation_angle = 0.0f;  // degrees, folded into (-180, 180]
    int whole_bins = 0;           // rotation_angle / 5, truncated toward zero
    float fraction = 0.0f;        // rotation_angle / 5 - whole_bins
    // 360 minus the typed azimuth when the run rotates: the form in which the rotation
    // angle and the series' mean direction take it.
    float transformed_azimuth = 0.0f;
};

// Once per run, at the first station match. revised_azimuth is the typed azimuth with the
// dialogue's rule applied; an azimuth equal to the existing one asks for no rotation.
RotationShift set_up_rotation(float existing_azimuth, float revised_azimuth, float reference_angle);

// Room for the rotated values of one record, so that every interpolation reads unrotated ones.
struct RotationScratch {
    std::vector<float> cells;
};

// Rotates rows 1..nf, columns 1..nd of the matrix in place.
void rotate_spectrum(core::EnergyMatrix& matrix, int nf, int nd, const RotationShift& shift, RotationScratch& scratch);

}  // namespace stationspec::spectral
