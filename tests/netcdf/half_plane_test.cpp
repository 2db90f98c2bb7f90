#include "netcdf/half_plane.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace stationspec::netcdf {
namespace {

constexpr double bin = 5.0 * std::numbers::pi / 180.0;

std::vector<double> directions_from(int count, double first) {
    std::vector<double> directions;
    for (int k = 0; k < count; ++k) directions.push_back(first - 360.0 / count * k);
    return directions;
}

struct OneBin {
    int file_directions;
    double first_direction;  // of file bin 0, as the waves come from; descending from there
    int bin;                 // the bin holding energy
    double azimuth;
    std::vector<std::pair<int, float>> columns;  // j and value, all others 0
    double kept_share;
};

// The case's bin, of value 1, converted: every column as the case gives it (0 elsewhere),
// the circle's whole energy as total and the case's share kept.
void expect_columns(const OneBin& c) {
    const std::vector<double> directions = directions_from(c.file_directions, c.first_direction);
    const DirectionColumns columns(directions, c.azimuth);
    std::vector<double> values(std::size_t(c.file_directions), 0.0);
    values[std::size_t(c.bin)] = 1.0;
    std::vector<float> out(half_plane_columns, -1.0f);
    const DirectionColumns::Row row = columns.convert(values, out);
    std::vector<float> expected(half_plane_columns, 0.0f);
    for (const auto& [j, value] : c.columns) expected[std::size_t(j - 1)] = value;
    for (int j = 1; j <= half_plane_columns; ++j) {
        EXPECT_NEAR(out[std::size_t(j - 1)], expected[std::size_t(j - 1)], 1e-6)
            << "column " << j << " for a bin from " << directions[std::size_t(c.bin)] << " at A = " << c.azimuth;
    }
    EXPECT_NEAR(row.total, 2 * std::numbers::pi / c.file_directions, 1e-12);
    EXPECT_NEAR(row.kept / row.total, c.kept_share, 1e-9) << directions[std::size_t(c.bin)];
}

// A bin of energy 1 over the circle's directions: the columns it lands on, by hand.
TEST(HalfPlane, OneBinLandsOnTheColumnsOfItsDirection) {
    const OneBin cases[] = {
        // From 210 at A = 300: the shore normal, column 18, and half to each side.
        {36, 210.0, 0, 300.0, {{17, 0.5f}, {18, 1.0f}, {19, 0.5f}}, 1.0},
        // From 205 at A = 300, between columns 18 and 19 on a grid that has it: 205 is
        // column 19, and the neighbours 200 and 210 hold half each.
        {36, 355.0, 15, 300.0, {{18, 0.5f}, {19, 1.0f}, {20, 0.5f}}, 1.0},
        // 24 directions of 15 degrees: a triangle over 30 degrees, rescaled to the file's total.
        {24, 180.0, 0, 270.0, {{16, 1.0f / 3}, {17, 2.0f / 3}, {18, 1.0f}, {19, 2.0f / 3}, {20, 1.0f / 3}}, 1.0},
        // From behind the coast (the azimuth itself faces land at A - 270 = 30): dropped.
        {36, 30.0, 0, 300.0, {}, 0.0},
        // Along the coast at A - 180: only its flank at column 35 is on the sea's side.
        {36, 120.0, 0, 300.0, {{35, 0.5f}}, 0.25},
        // Across north: A = 10, from 350 is column 4.
        {36, 350.0, 0, 10.0, {{3, 0.5f}, {4, 1.0f}, {5, 0.5f}}, 1.0},
    };
    for (const OneBin& c : cases) expect_columns(c);
}

TEST(HalfPlane, TheCircleKeepsTheFilesEnergyWhateverTheGrid) {
    // Irregular values on grids finer and coarser than the columns', in any order.
    for (int count : {8, 24, 36, 72, 90}) {
        std::vector<double> directions = directions_from(count, 7.0);
        std::vector<double> values;
        for (int k = 0; k < count; ++k) values.push_back(1.0 + std::sin(0.7 * k) + 0.1 * k);
        const DirectionColumns half(directions, 123.0);
        std::vector<float> out(half_plane_columns);
        const DirectionColumns::Row row = half.convert(values, out);
        // The same over the other half: the two halves and the alongshore bins make the whole.
        const DirectionColumns other(directions, 123.0 + 180.0);
        std::vector<float> other_out(half_plane_columns);
        const DirectionColumns::Row other_row = other.convert(values, other_out);
        EXPECT_NEAR(row.total, other_row.total, 1e-12);
        EXPECT_LT(row.kept + other_row.kept, row.total * (1 + 1e-9)) << count;
        EXPECT_GT(row.kept + other_row.kept, row.total * (1 - 2.0 / 36)) << count;
    }
    EXPECT_THROW(DirectionColumns(std::vector<double>{10.0, 10.0 + 360.0}, 0.0), std::invalid_argument);
}

// The columns of one bin of value 1, by hand: on a grid finer than the columns' 5 degrees
// each column is the mean of what the file's bins put inside it.
TEST(HalfPlane, AFinerGridSharesEachBinOverTheColumnsItCovers) {
    const OneBin cases[] = {
        // 2.5 degrees: from 292.5 at A = 300 reaches 291.25 to 293.75, half of it in column
        // 1 (292.5 to 297.5) and half in column 2 (287.5 to 292.5): a quarter of the value
        // each. Interpolated at the centres, it would be lost.
        {144, 292.5, 0, 300.0, {{1, 0.25f}, {2, 0.25f}}, 1.0},
        // 2.5 degrees, from 290, the centre of column 2: all of it there, half the value.
        {144, 292.5, 1, 300.0, {{2, 0.5f}}, 1.0},
        // 1 degree: from 212 lies inside column 18 (207.5 to 212.5), a fifth of the value.
        {360, 212.0, 0, 300.0, {{18, 0.2f}}, 1.0},
        // 1 degree across north: from 358 at A = 10 lies in column 2 (357.5 to 2.5).
        {360, 358.0, 0, 10.0, {{2, 0.2f}}, 1.0},
        // 1 degree, from 123 along the coast: column 35 (122.5 to 127.5) holds it all.
        {360, 123.0, 0, 300.0, {{35, 0.2f}}, 1.0},
    };
    for (const OneBin& c : cases) {
        EXPECT_TRUE(DirectionColumns(directions_from(c.file_directions, c.first_direction), c.azimuth).remapped());
        expect_columns(c);
    }
}

// A sector grid, from 180 to 270 by 10: its end bins reach as far outwards as inwards,
// and nothing is interpolated across the sector it leaves out, which holds no energy.
TEST(HalfPlane, ASectorGridIsNotWrappedAcrossItsMissingSector) {
    std::vector<double> directions;
    for (int d = 180; d <= 270; d += 10) directions.push_back(d);
    const DirectionColumns columns(directions, 300.0);
    EXPECT_TRUE(columns.sector());
    std::vector<double> values(directions.size(), 0.0);
    values.back() = 1.0;  // from 270: column 6, and column 7 (265) half; column 5 (275) is outside
    std::vector<float> out(half_plane_columns, -1.0f);
    const DirectionColumns::Row row = columns.convert(values, out);
    EXPECT_NEAR(row.total, 10.0 * std::numbers::pi / 180.0, 1e-12);
    // The interpolated 1 and 0.5 rescaled to the bin's 10 degrees: by 10 / 7.5.
    for (int j = 1; j <= half_plane_columns; ++j) {
        const float expected = j == 6 ? 4.0f / 3 : j == 7 ? 2.0f / 3 : 0.0f;
        EXPECT_NEAR(out[std::size_t(j - 1)], expected, 1e-6) << "column " << j;
    }
    EXPECT_NEAR(row.kept, row.total, 1e-12);
}

TEST(HalfPlane, AxesThatMakeNoGridAreRefusedByName) {
    const auto fault = [](std::vector<double> directions) -> std::string {
        const std::optional<core::Failure> found = direction_axis_fault(directions, directions);
        if (!found) return "none";
        EXPECT_EQ(found->kind, core::FailureKind::malformed_value);
        return found->message;
    };
    EXPECT_EQ(fault({270.0}), "it has 1 direction: a grid needs at least 4");
    EXPECT_EQ(fault({0.0, 90.0, 180.0}), "it has 3 directions: a grid needs at least 4");
    EXPECT_EQ(fault({0.0, 90.0, 180.0, 270.0}), "none");
    EXPECT_EQ(fault({0.0, 90.0, 90.0, 270.0}), "its direction 90 is given twice");
    EXPECT_EQ(fault({0.0, 90.0, 360.0, 270.0}), "its direction 360 is given twice");
    // Ten degrees with 40 and 50 left out: a gap of 30 at 30.
    std::vector<double> holed;
    for (int d = 0; d < 360; d += 10) {
        if (d != 40 && d != 50) holed.push_back(d);
    }
    EXPECT_EQ(fault(holed),
              "its directions leave a gap of 30 degrees after 30, more than twice their spacing of 10 degrees: a "
              "full circle with a hole");
    // A quarter of the circle left out is a sector grid.
    std::vector<double> sector;
    for (int d = 0; d <= 270; d += 10) sector.push_back(d);
    EXPECT_EQ(fault(sector), "none");
}

}  // namespace
}  // namespace stationspec::netcdf
