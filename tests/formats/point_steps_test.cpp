// The weighting of points between which a position lies, and the words of the text
// formats as their writers run them together.
#include "formats/point_steps.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "formats/text_tokens.h"
#include "support/scratch.h"

namespace {

using stationspec::formats::Blend;
using stationspec::formats::PointSpectrum;
using stationspec::netcdf::Station;

// The point at k degrees has the index k + 1, so the indices expected below are one more than the
// longitudes.
std::vector<Station> equator_points() {
    // 0, 1, 2 and 3 degrees east on the equator, and one without a position.
    std::vector<Station> points;
    for (int k = 0; k < 4; ++k) points.push_back({k + 1, "p" + std::to_string(k + 1), double(k), 0.0, 10.0f});
    // Its distance to anywhere is not a number, so it must be passed over rather than sorted among
    // the others.
    points.push_back({5, "nowhere", std::nan(""), std::nan(""), 10.0f});
    return points;
}

TEST(NearestBlend, WeighsByTheInverseSquareOfTheDistance) {
    const std::vector<Station> points = equator_points();
    // At 0.25 E: distances 0.25, 0.75, 1.75, 2.75 degrees; weights 1/d^2 over their sum.
    const Blend blend = stationspec::formats::nearest_blend(points, 0.25, 0.0, 4, "f");
    ASSERT_EQ(blend.indices, (std::vector<int>{1, 2, 3, 4}));
    // The inverses are 16, 1.778, 0.327 and 0.132, with a sum of about 18.24, so the nearest point
    // weighs about 0.877.
    const double inverse[] = {1 / 0.0625, 1 / 0.5625, 1 / 3.0625, 1 / 7.5625};
    const double sum = inverse[0] + inverse[1] + inverse[2] + inverse[3];
    double total = 0.0;
    for (std::size_t n = 0; n < 4; ++n) {
        EXPECT_NEAR(blend.weights[n], inverse[n] / sum, 1e-9);
        total += blend.weights[n];
    }
    EXPECT_NEAR(total, 1.0, 1e-12);
    // A quarter of a degree of arc at this radius is about 27.8 km.
    EXPECT_NEAR(blend.distances_km[0], 0.25 * 6371.0088 * M_PI / 180.0, 1e-6);
}

TEST(NearestBlend, TakesFewerWhereThereAreFewerAndAPointOnThePositionAlone) {
    const std::vector<Station> points = equator_points();
    // 1.5 E lies midway between the points at 1 E and 2 E, whose indices are 2 and 3.
    EXPECT_EQ(stationspec::formats::nearest_blend(points, 1.5, 0.0, 2, "f").indices, (std::vector<int>{2, 3}));
    const std::vector<Station> two(points.begin(), points.begin() + 2);
    EXPECT_EQ(stationspec::formats::nearest_blend(two, 5.0, 0.0, 4, "f").indices.size(), 2u);
    // The third point lies on the position itself, where 1/d^2 has no finite value, so it is taken
    // alone with weight 1 although four were asked for.
    const Blend on_point = stationspec::formats::nearest_blend(points, 2.0, 0.0, 4, "f");
    EXPECT_EQ(on_point.indices, (std::vector<int>{3}));
    EXPECT_EQ(on_point.weights, (std::vector<double>{1.0}));
}

TEST(MeanSpectrum, AveragesCellsDepthsAndWindsAsVectors) {
    PointSpectrum a;
    a.energy = {2.0, 0.0};
    a.depth = 10.0;
    a.wind_speed = 10.0;
    a.wind_from = 350.0;
    PointSpectrum b = a;
    b.energy = {0.0, 4.0};
    b.depth = 30.0;
    b.wind_from = 10.0;
    const std::vector<PointSpectrum> points = {a, b};
    const std::vector<double> weights = {0.75, 0.25};
    const PointSpectrum mean = stationspec::formats::mean_spectrum(points, weights);
    // Cell by cell: 0.75 * 2 + 0.25 * 0 = 1.5 and 0.75 * 0 + 0.25 * 4 = 1. The depth is 0.75 * 10
    // + 0.25 * 30 = 15.
    EXPECT_EQ(mean.energy, (std::vector<double>{1.5, 1.0}));
    EXPECT_DOUBLE_EQ(mean.depth, 15.0);
    // 350 and 10 average across north, not to 180.
    EXPECT_NEAR(mean.wind_from, 355.0, 0.1);
    // The north components agree and add up to cos 10, while the east ones oppose each other and
    // leave (0.75 - 0.25) sin 10. The mean speed is thus about 9.89, below the 10 of both points.
    EXPECT_NEAR(mean.wind_speed, 10.0 * std::hypot(std::cos(10 * M_PI / 180), 0.5 * std::sin(10 * M_PI / 180)), 1e-9);
    // A point without wind leaves the mean without wind.
    b.wind_speed = std::nan("");
    const std::vector<PointSpectrum> windless = {a, b};
    EXPECT_TRUE(std::isnan(stationspec::formats::mean_spectrum(windless, weights).wind_speed));
}

TEST(TextTokens, SplitsNumbersRunTogetherAndKeepsQuotedNamesWhole) {
    const test_support::ProcessScratch scratch("stationspec-text-tokens-");
    std::filesystem::create_directories(scratch.root());
    const std::filesystem::path path = scratch.root() / "words.txt";
    // The stream is a temporary, closed at the end of this statement, so the file is complete
    // before the tokens are read from it.
    std::ofstream(path) << "'south pier'  35.25-175.35 0.100E-01-0.2E+01\n 7\n";
    stationspec::formats::TextTokens tokens(path.string());
    EXPECT_EQ(tokens.word(), "south pier");
    // A sign inside a run of characters starts the next number, unless it follows the E of an
    // exponent: 0.100E-01-0.2E+01 is 0.01 and then -2.
    EXPECT_EQ(tokens.number("a"), 35.25);
    EXPECT_EQ(tokens.number("b"), -175.35);
    EXPECT_EQ(tokens.number("c"), 0.01);
    EXPECT_EQ(tokens.number("d"), -2.0);
    // The 7 has not been taken yet, so line() tells where the next word stands, not where the last
    // one stood.
    EXPECT_EQ(tokens.line(), 2);
    EXPECT_EQ(tokens.whole("e"), 7);
    EXPECT_TRUE(tokens.at_end());
    try {
        tokens.number("the depth");
        FAIL() << "no failure at the end";
    } catch (const stationspec::core::RunFailure& failure) {
        EXPECT_EQ(failure.kind(), stationspec::core::FailureKind::end_of_file);
        EXPECT_EQ(std::string(failure.what()),
                  "\"" + path.string() + "\" line 3: the file ends where the depth was expected");
    }
}

}  // namespace
