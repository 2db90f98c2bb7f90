#include "spectral/rotation.h"

#include <cmath>

namespace stationspec::spectral {

namespace {

// A turn is taken the short way round: the angle is brought into (-180, 180] by whole
// turns, so that a grid azimuth just across north from the existing one (350 against 10)
// turns by 20 degrees instead of shifting every column out of the half plane. The
// remainder is exact, so this equals adding or subtracting 360 one turn at a time.
double fold_to_half_turn(double angle) {
    double folded = std::fmod(angle, 360.0);
    if (folded > 180.0) {
        folded -= 360.0;
    } else if (folded <= -180.0) {
        folded += 360.0;
    }
    return folded;
}

}  // namespace

RotationShift set_up_rotation(float existing_azimuth, float revised_azimuth, float reference_angle) {
    RotationShift shift;
    if (revised_azimuth == existing_azimuth) return shift;
    shift.rotate = true;

    shift.transformed_azimuth = float(360.0 - double(revised_azimuth));
    // (reference_angle - 90) - typed azimuth: the existing azimuth before any reduction by 360.
    const float unfolded = float(double(shift.transformed_azimuth) - (450.0 - double(reference_angle)));
    shift.rotation_angle = float(fold_to_half_turn(double(unfolded)));

    const double bins = double(shift.rotation_angle) / 5.0;
    // An angle that is not a number (an infinite azimuth or reference angle) has no whole
    // part; its NaN fraction then carries into every rotated value.
    shift.whole_bins = std::isfinite(bins) ? int(bins) : 0;
    shift.fraction = float(bins - double(shift.whole_bins));
    return shift;
}

void rotate_spectrum(core::EnergyMatrix& matrix, int nf, int nd, const RotationShift& shift, RotationScratch& scratch) {
    if (nf <= 0 || nd <= 0) return;
    const std::size_t needed = std::size_t(nf) * std::size_t(nd);
    if (scratch.cells.size() < needed) scratch.cells.resize(needed);
    auto rotated = [&scratch, nd](int i, int jd) -> float& {
        return scratch.cells[std::size_t(i - 1) * std::size_t(nd) + std::size_t(jd - 1)];
    };

    const double fraction = double(shift.fraction);
    for (int jd = 1; jd <= nd; ++jd) {
        const int js = shift.whole_bins + jd;
        for (int i = 1; i <= nf; ++i) {
            float value = 0.0f;
            if (fraction >= 0.0) {
                // A position between column nd and the empty column beyond it keeps its
                // share of column nd.
                if (js >= 1 && js <= nd) {
                    const double beyond = js < nd ? double(matrix.at(i, js + 1)) : 0.0;
                    value = float((1.0 - fraction) * double(matrix.at(i, js)) + fraction * beyond);
                }
            } else {
                // Turning the other way, a position between column 0 and column 1 gets
                // nothing, not a share of column 1.
                if (js >= 2 && js <= nd) {
                    value =
                        float((1.0 + fraction) * double(matrix.at(i, js)) - fraction * double(matrix.at(i, js - 1)));
                }
            }
            rotated(i, jd) = value;
        }
    }
    for (int i = 1; i <= nf; ++i) {
        for (int jd = 1; jd <= nd; ++jd) matrix.at(i, jd) = rotated(i, jd);
    }
}

}  // namespace stationspec::spectral
