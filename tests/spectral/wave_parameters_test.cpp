/*
 * Checks the wave figures computed from a small energy matrix, and their conversion into the
 * series frame, largely by exact float comparison, so that a change of rounding shows up as well
 * as a wrong formula. The fixture first builds the direction bins and band widths; a test then
 * puts energy in a few cells, calls compute() and compares. Tests that need other widths or
 * frequencies overwrite the fixture's members in between. The conversion test uses no matrix and
 * starts from a hand-set mean direction.
 */
#include "spectral/wave_parameters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "core/failure.h"

namespace stationspec::spectral {
namespace {

// Three frequencies 0.05, 0.10, 0.15 (all widths 0.05) and 35 direction columns.
class WaveParametersTest : public ::testing::Test {
protected:
    // Runs before each test on a fresh fixture object, so cells and widths set by one test do not
    // reach the next. The widths follow the frequencies as they stand here; a test that replaces
    // the frequencies later keeps these widths.
    void SetUp() override {
        build_direction_bins(direction_bins);
        compute_bin_widths(frequency_bins, frequencies.data(), int(frequencies.size()));
    }

    // Reads the members as they stand at the call, so a test may change them and call again. nd
    // may exceed the 35 direction bins.
    WaveParameters compute(int nd = 35) {
        return compute_wave_parameters(matrix, int(frequencies.size()), nd, frequencies.data(), frequency_bins,
                                       direction_bins);
    }

    std::vector<float> frequencies = {0.05f, 0.10f, 0.15f};
    DirectionBins direction_bins;
    FrequencyBins frequency_bins;
    // Cells are addressed from 1, so row 2 goes with frequencies[1] = 0.10. Tests fill a few cells
    // and rely on the others starting at zero.
    core::EnergyMatrix matrix;
};

TEST_F(WaveParametersTest, WorkedExample) {
    matrix.at(2, 18) = 2.0f;
    const WaveParameters p = compute();
    // m0 = 2 x 0.05 x 0.0872665 (5 degrees in radians) = 0.00872665, and 4 x sqrt(m0) = 0.37367.
    EXPECT_EQ(p.hs, 0.373666078f);  // 0.37367
    EXPECT_EQ(p.tm, 10.0f);
    EXPECT_EQ(p.peak_index, 2);
    EXPECT_EQ(p.peak_frequency, 0.1f);
    EXPECT_EQ(p.tp, 10.0f);
    EXPECT_EQ(p.gamma, 3.76159406f);  // 3.76159
    EXPECT_EQ(p.mean_direction, 0.0f);
}

TEST_F(WaveParametersTest, AllZeroMatrixKeepsTheLastFrequencyAsPeak) {
    const WaveParameters p = compute();
    EXPECT_EQ(p.hs, 0.0f);
    // m0 / m1 is 0 / 0 here, and NaN compares unequal even to itself, hence isnan.
    EXPECT_TRUE(std::isnan(p.tm));
    EXPECT_EQ(p.peak_index, 3);
    EXPECT_EQ(p.peak_frequency, 0.15f);
    EXPECT_EQ(p.tp, 6.66666651f);
    EXPECT_EQ(p.gamma, 3.58278298f);
    EXPECT_EQ(p.mean_direction, 0.0f);
}

TEST_F(WaveParametersTest, PeakNeedsAStrictlyLargerBandEnergy) {
    struct Case {
        const char* name;
        std::vector<float> widths;
        float first;
        float second;
        int peak_index;
    };
    const std::vector<Case> cases = {
        {"equal bands: the lower frequency", {0.05f, 0.05f, 0.05f}, 1.0f, 1.0f, 1},
        {"a larger later band", {0.05f, 0.05f, 0.05f}, 1.0f, 1.5f, 2},
        // 16.5 x 0.005 and 1.25 x 0.066 round to the same single value, but the second
        // product, unrounded, exceeds the stored first one.
        {"the unrounded product decides", {0.005f, 0.066f, 0.05f}, 16.5f, 1.25f, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        frequency_bins.bin_width = c.widths;
        matrix.at(1, 18) = c.first;
        matrix.at(2, 18) = c.second;
        EXPECT_EQ(compute().peak_index, c.peak_index);
    }
}

TEST_F(WaveParametersTest, MomentsTakeTheUnroundedBandEnergy) {
    // Energy in bands 1 and 2 (the second half the first). With the band energies
    // rounded before m0, hs of the first case would be 1.71601832; rounded before m1,
    // tm of the second would be 14.9999981.
    struct Case {
        float energy;
        float width;
        float hs;
    };
    for (const Case& c : {Case{74.0f, 0.019f, 1.71601844f}, Case{27.5f, 0.096f, 2.35142565f}}) {
        SCOPED_TRACE(c.energy);
        frequency_bins.bin_width.assign(3, c.width);
        matrix.at(1, 18) = c.energy;
        matrix.at(2, 18) = c.energy * 0.5f;
        const WaveParameters p = compute();
        // m0 / m1 = 1.5 / (0.05 + 0.5 x 0.10), whatever the energy and width, so both cases share
        // this mean period.
        EXPECT_EQ(p.tm, 15.0f);
        EXPECT_EQ(p.hs, c.hs);
    }
}

TEST_F(WaveParametersTest, SingleColumnGivesItsBinAngle) {
    struct Case {
        int j;
        float mean_direction;
    };
    // Not exactly 5j - 90: the table's degree constant is one bit below the one that
    // turns the arc tangent back into degrees.
    const Case cases[] = {
        {1, -84.9999924f}, {7, -54.9999962f}, {18, 0.0f}, {30, 59.9999924f}, {35, 84.9999924f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.j);
        // The filled column moves from case to case; without the reset, energy left in earlier
        // columns would pull the mean direction.
        matrix = core::EnergyMatrix{};
        matrix.at(2, c.j) = 2.0f;
        EXPECT_EQ(compute().mean_direction, c.mean_direction);
    }
}

TEST_F(WaveParametersTest, DirectionSumsAreStoredInSinglePrecision) {
    // Sums carried in double would give -8.80759716.
    matrix.at(2, 4) = 2.25f;
    matrix.at(2, 6) = 2.25f;
    matrix.at(2, 11) = 1.5f;
    matrix.at(2, 24) = 7.0f;
    EXPECT_EQ(compute().mean_direction, -8.80759621f);
}

TEST_F(WaveParametersTest, ColumnsBeyondTheBinsCountEnergyButNoDirection) {
    matrix.at(2, 38) = 2.0f;
    // With nd at 40, column 38 counts toward hs, which equals the worked example's; the direction
    // comes out as 0, as for an empty matrix.
    const WaveParameters p = compute(40);
    EXPECT_EQ(p.hs, 0.373666078f);
    EXPECT_EQ(p.mean_direction, 0.0f);
}

TEST_F(WaveParametersTest, DivisionByZeroIsSilent) {
    // A zero first frequency holding all the energy: m1 is 0 and so is the peak frequency.
    frequencies = {0.0f, 0.10f, 0.20f};
    matrix.at(1, 18) = 2.0f;
    // The widths are still those from SetUp, so band 1 has energy, but its frequency of 0 makes m1
    // zero.
    const WaveParameters p = compute();
    EXPECT_EQ(p.peak_index, 1);
    EXPECT_EQ(p.tm, std::numeric_limits<float>::infinity());
    EXPECT_EQ(p.tp, std::numeric_limits<float>::infinity());
    EXPECT_EQ(p.gamma, 4.0f);
}

TEST_F(WaveParametersTest, NoFrequenciesHasNoPeak) {
    frequencies.clear();
    const WaveParameters p = compute();
    EXPECT_EQ(p.hs, 0.0f);
    EXPECT_TRUE(std::isnan(p.tm));
    EXPECT_EQ(p.peak_index, 0);
    EXPECT_EQ(p.peak_frequency, 0.0f);
    EXPECT_EQ(p.tp, std::numeric_limits<float>::infinity());
    EXPECT_EQ(p.gamma, 4.0f);
    EXPECT_EQ(p.mean_direction, 0.0f);
}

TEST_F(WaveParametersTest, NegativeZerothMomentIsAMathError) {
    matrix.at(2, 18) = -2.0f;
    try {
        compute();
        ADD_FAILURE() << "no math error";
    } catch (const core::RunFailure& failure) {
        const std::string message = failure.what();
        EXPECT_NE(message.find("math error"), std::string::npos) << message;
        EXPECT_NE(message.find("sqrt"), std::string::npos) << message;
    }
}

// Takes off 360 at most once, and only above 360: 440 gives 350 and 540 gives 90, while 450 stays
// at 360.
float existing_of(float reference_angle) {
    const float existing = reference_angle - 90.0f;
    return existing > 360.0f ? existing - 360.0f : existing;
}

// The expected directions are azimuth - 90 - local direction, not reduced into 0..360: rotated to
// 172 with local 5 gives 77. Unrotated, the azimuth is reference - 90 before its reduction, so 540
// with local -10 gives 450 - 90 + 10 = 370. The wind becomes 200 minus the rotation angle, 200 - 8
// = 192, only when rotating with a speed above 1.0.
TEST(ConvertForSeries, DirectionsIntoTheSeriesFrame) {
    struct Case {
        const char* name;
        float reference_angle;
        float typed_azimuth;  // the existing azimuth when not rotating
        float local_direction;
        float wind_speed;
        float series_direction;
        float wind_direction;  // from 200 as read
    };
    const Case cases[] = {
        {"unrotated", 270, 180, 0, 5.0f, 90, 200},
        {"unrotated, no reduction below 0", 270, 180, 170, 5.0f, -80, 200},
        {"unrotated, existing azimuth before its reduction", 540, 90, -10, 5.0f, 370, 200},
        {"rotated by 8", 270, 172, 5, 1.5f, 77, 192},
        {"rotated, the no-wind marker read as 0", 270, 172, 5, 0.0f, 77, 200},
        {"rotated, exactly 1.0 is not above 1.0", 270, 172, 5, 1.0f, 77, 200},
        {"rotated just across north by -20", 440, 10, 0, 5.0f, -80, 220},
        {"rotated by -175, wind past 360 unreduced", 270, 355, 0, 5.0f, 265, 375},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RotationShift shift = set_up_rotation(existing_of(c.reference_angle), c.typed_azimuth, c.reference_angle);
        WaveParameters parameters;
        parameters.mean_direction = c.local_direction;
        core::RecordHeader record;
        record.wind_speed = c.wind_speed;
        record.wind_direction = 200.0f;
        const SeriesDirections directions = convert_for_series(parameters, record, shift, c.reference_angle);
        EXPECT_EQ(directions.mean_direction, c.series_direction);
        EXPECT_EQ(directions.wind_direction, c.wind_direction);
    }
}

}  // namespace
}  // namespace stationspec::spectral
