#include "spectral/rotation.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace stationspec::spectral {
namespace {

struct SetUpCase {
    float reference_angle;
    float typed_azimuth;  // after the dialogue's rule (0 has become the existing azimuth)
    float rotation_angle;
    int whole_bins;
    float fraction;
};

float existing_of(float reference_angle) {
    const float existing = reference_angle - 90.0f;
    return existing > 360.0f ? existing - 360.0f : existing;
}

TEST(SetUpRotation, AngleWholeBinsAndFraction) {
    const SetUpCase cases[] = {
        {270, 190, -10, -2, 0.0f},
        {270, 170, 10, 2, 0.0f},
        {270, 172, 8, 1, 0.6f},
        {270, 188, -8, -1, -0.6f},
        {270, 5, 175, 35, 0.0f},
        {270, 7.5f, 172.5f, 34, 0.5f},
        // Just across north, both ways: the short turn, not a shift out of the half plane.
        {440, 10, -20, -4, 0.0f},
        {100, 350, 20, 4, 0.0f},
        // The fold's range is open below and closed above.
        {270, 360, 180, 36, 0.0f},
        {450, 180, 180, 36, 0.0f},
        // Several turns away.
        {990, 10, 170, 34, 0.0f},
        {-540, 10, 80, 16, 0.0f},
    };
    for (const SetUpCase& c : cases) {
        SCOPED_TRACE("reference " + std::to_string(c.reference_angle) + ", azimuth " + std::to_string(c.typed_azimuth));
        const RotationShift shift = set_up_rotation(existing_of(c.reference_angle), c.typed_azimuth, c.reference_angle);
        EXPECT_TRUE(shift.rotate);
        EXPECT_EQ(shift.transformed_azimuth, 360.0f - c.typed_azimuth);
        EXPECT_EQ(shift.rotation_angle, c.rotation_angle);
        EXPECT_EQ(shift.whole_bins, c.whole_bins);
        EXPECT_EQ(shift.fraction, c.fraction);
    }
}

TEST(SetUpRotation, SameAzimuthDoesNotRotate) {
    const RotationShift shift = set_up_rotation(180.0f, 180.0f, 270.0f);
    EXPECT_FALSE(shift.rotate);
    EXPECT_EQ(shift.transformed_azimuth, 0.0f);
    EXPECT_EQ(shift.rotation_angle, 0.0f);
    EXPECT_EQ(shift.whole_bins, 0);
    EXPECT_EQ(shift.fraction, 0.0f);
}

constexpr int nf = 2;
constexpr int nd = 35;

float source_value(int i, int j) { return float(j) + 0.5f * float(i); }

// Rows 1..nf, columns 1..nd hold distinct values; the row and the column beyond hold a
// marker that no rotation may touch.
core::EnergyMatrix filled_matrix() {
    core::EnergyMatrix matrix;
    for (int i = 1; i <= nf + 1; ++i) {
        for (int j = 1; j <= nd + 1; ++j) {
            matrix.at(i, j) = (i > nf || j > nd) ? -1.0f : source_value(i, j);
        }
    }
    return matrix;
}

RotationShift shift_for(float typed_azimuth, float reference_angle = 270.0f) {
    return set_up_rotation(existing_of(reference_angle), typed_azimuth, reference_angle);
}

// Column jd receives near_weight x E(jd + near) + far_weight x E(jd + far), a term whose
// column lies outside 1..nd counting zero, except the columns named as zero.
struct RotateCase {
    float typed_azimuth;
    float reference_angle;
    int near;
    double near_weight;
    int far;
    double far_weight;
    std::set<int> zero_columns;
};

TEST(RotateSpectrum, ColumnsTakeTheShiftedEnergy) {
    const RotateCase cases[] = {
        {190, 270, -2, 1.0, -2, 0.0, {}},
        {170, 270, 2, 1.0, 2, 0.0, {}},
        // Column 34 keeps 0.4 of column 35; column 35 is empty.
        {172, 270, 1, 0.4, 2, 0.6, {}},
        // Column 2 gets nothing of column 1.
        {188, 270, -1, 0.4, -2, 0.6, {2}},
        {5, 270, 35, 1.0, 35, 0.0, {}},
        {355, 270, -35, 1.0, -35, 0.0, {}},
        {10, 440, -4, 1.0, -4, 0.0, {}},
    };
    for (const RotateCase& c : cases) {
        SCOPED_TRACE("azimuth " + std::to_string(c.typed_azimuth));
        core::EnergyMatrix matrix = filled_matrix();
        RotationScratch scratch;
        rotate_spectrum(matrix, nf, nd, shift_for(c.typed_azimuth, c.reference_angle), scratch);
        for (int i = 1; i <= nf; ++i) {
            for (int jd = 1; jd <= nd; ++jd) {
                auto term = [i](int j, double weight) {
                    return j >= 1 && j <= nd ? weight * double(source_value(i, j)) : 0.0;
                };
                const double expected =
                    c.zero_columns.count(jd) ? 0.0 : term(jd + c.near, c.near_weight) + term(jd + c.far, c.far_weight);
                SCOPED_TRACE("E(" + std::to_string(i) + ", " + std::to_string(jd) + ")");
                EXPECT_NEAR(matrix.at(i, jd), expected, 1e-5 * (1.0 + expected));
            }
            EXPECT_EQ(matrix.at(i, nd + 1), -1.0f);
        }
        for (int j = 1; j <= nd + 1; ++j) EXPECT_EQ(matrix.at(nf + 1, j), -1.0f);
    }
}

TEST(RotateSpectrum, EachValueIsRoundedOnceFromDouble) {
    // Pairs whose single-precision evaluation, step by step, lands one unit off.
    struct Case {
        float typed_azimuth;
        int column;
        float at_source;
        int other;
        float at_other;
        int target;
        float expected;
    };
    const Case cases[] = {
        {172, 5, 19.0f, 6, 1.5f, 4, 8.5f},    // 0.4 x 19 + 0.6 x 1.5
        {188, 5, 2.75f, 4, 0.25f, 6, 1.25f},  // 0.4 x 2.75 + 0.6 x 0.25
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed_azimuth);
        core::EnergyMatrix matrix;
        matrix.at(1, c.column) = c.at_source;
        matrix.at(1, c.other) = c.at_other;
        RotationScratch scratch;
        rotate_spectrum(matrix, 1, nd, shift_for(c.typed_azimuth), scratch);
        EXPECT_EQ(matrix.at(1, c.target), c.expected);
    }
}

TEST(RotateSpectrum, ScratchFollowsTheMatrixShape) {
    const RotationShift shift = shift_for(170);  // two bins toward higher columns
    RotationScratch scratch;

    core::EnergyMatrix small;
    for (int j = 1; j <= 5; ++j) small.at(1, j) = float(j);
    rotate_spectrum(small, 1, 5, shift, scratch);
    EXPECT_EQ(small.at(1, 1), 3.0f);
    EXPECT_EQ(small.at(1, 3), 5.0f);
    EXPECT_EQ(small.at(1, 4), 0.0f);

    // A larger record afterwards: three rows of 40 columns, each row its own values.
    core::EnergyMatrix large;
    for (int i = 1; i <= 3; ++i) {
        for (int j = 1; j <= 40; ++j) large.at(i, j) = float(100 * i + j);
    }
    rotate_spectrum(large, 3, 40, shift, scratch);
    for (int i = 1; i <= 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(large.at(i, 1), float(100 * i + 3));
        EXPECT_EQ(large.at(i, 38), float(100 * i + 40));
        EXPECT_EQ(large.at(i, 39), 0.0f);
        EXPECT_EQ(large.at(i, 40), 0.0f);
    }
}

}  // namespace
}  // namespace stationspec::spectral
