#include "spectral/bins.h"

#include <gtest/gtest.h>

#include <vector>

namespace stationspec::spectral {
namespace {

TEST(DirectionBins, TableValuesToTheLastDigit) {
    DirectionBins bins;
    build_direction_bins(bins);
    // Bins 1, 6 and 12 come out differently if the angle is rounded to single precision
    // before cos and sin, and every bin but 18 differs if pi/180 is used instead of the
    // table's own single-precision constant (bin 6 is not exactly 0.5).
    struct Case {
        int j;
        float cos;
        float sin;
    };
    const Case cases[] = {
        {1, 0.0871559083f, -0.996194661f},
        {6, 0.500000119f, -0.866025329f},
        {12, 0.866025448f, -0.49999994f},
        {17, 0.99619472f, -0.0871557295f},
        {18, 1.0f, 0.0f},
        {35, 0.0871559083f, 0.996194661f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.j);
        EXPECT_EQ(direction_cos_of(bins, c.j), c.cos);
        EXPECT_EQ(direction_sin_of(bins, c.j), c.sin);
    }
}

TEST(DirectionBins, SymmetricAboutTheCentreBin) {
    DirectionBins bins;
    build_direction_bins(bins);
    for (int j = 1; j <= direction_bin_count; ++j) {
        SCOPED_TRACE(j);
        EXPECT_EQ(direction_cos_of(bins, 36 - j), direction_cos_of(bins, j));
        EXPECT_EQ(direction_sin_of(bins, 36 - j), -direction_sin_of(bins, j));
        EXPECT_GT(direction_cos_of(bins, j), 0.0f);
    }
}

TEST(DirectionBins, ColumnsBeyondTheHalfPlaneHaveNoWeight) {
    DirectionBins bins;
    build_direction_bins(bins);
    for (int j : {0, 36, 40, 400}) {
        SCOPED_TRACE(j);
        EXPECT_EQ(direction_cos_of(bins, j), 0.0f);
        EXPECT_EQ(direction_sin_of(bins, j), 0.0f);
    }
}

TEST(FrequencyBins, EndBinsCopyTheirInnerNeighbour) {
    struct Case {
        const char* name;
        std::vector<float> frequencies;
        std::vector<float> widths;
    };
    const std::vector<Case> cases = {
        {"four", {0.04f, 0.05f, 0.06f, 0.08f}, {0.00999999978f, 0.00999999978f, 0.0149999987f, 0.0149999987f}},
        {"three share (f3 - f1) / 2", {0.05f, 0.10f, 0.15f}, {0.0500000045f, 0.0500000045f, 0.0500000045f}},
        {"uneven six",
         {0.0345f, 0.0411f, 0.0473f, 0.0521f, 0.06f, 0.07f},
         {0.0064000003f, 0.0064000003f, 0.00549999997f, 0.00634999946f, 0.00895000063f, 0.00895000063f}},
        // No interior bin: nothing to copy, so every band energy of such a file is zero.
        {"two", {0.05f, 0.10f}, {0.0f, 0.0f}},
        {"one", {0.05f}, {0.0f}},
        {"none", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FrequencyBins bins;
        bins.bin_width.assign(50, 7.0f);  // sized to the file's count, nothing left over
        compute_bin_widths(bins, c.frequencies.data(), int(c.frequencies.size()));
        EXPECT_EQ(bins.bin_width, c.widths);
        EXPECT_EQ(bin_width_of(bins, int(c.frequencies.size()) + 1), 0.0f);
    }
}

}  // namespace
}  // namespace stationspec::spectral
