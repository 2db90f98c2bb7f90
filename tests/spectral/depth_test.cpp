#include "spectral/depth.h"

#include <gtest/gtest.h>

#include <string>

#include "core/failure.h"

namespace stationspec::spectral {
namespace {

TEST(SetUpDepthTransform, ExponentIsTheLogOfTheDepthRatio) {
    struct Case {
        float station;
        float boundary;
        float exponent;
    };
    const Case cases[] = {
        {20, 10, 0.693147182f},
        {10, 20, -0.693147182f},
        {10, 10, 0.0f},
        {10, 0.01f, 6.90775537f},
        // The ratio is carried in double: rounded to single first, these come out one
        // unit off.
        {22, 29, -0.276253372f},
        {10, 10.001f, -0.000100035431f},
        // Capped above only.
        {1e20f, 0.01f, 30.0f},
        {0.01f, 1e20f, -50.6568718f},
        // Both answered zero: equal depths, so no record is ever transformed.
        {0, 0, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.station) + " / " + std::to_string(c.boundary));
        EXPECT_EQ(set_up_depth_transform(c.station, c.boundary), c.exponent);
    }
}

TEST(SetUpDepthTransform, StationDepthWithoutLogarithmIsAMathError) {
    struct Case {
        float station;
        const char* station_text;
    };
    for (const Case& c : {Case{0.0f, "0 / 10"}, Case{-5.0f, "-5 / 10"}}) {
        SCOPED_TRACE(c.station_text);
        try {
            set_up_depth_transform(c.station, 10.0f);
            ADD_FAILURE() << "no math error";
        } catch (const core::RunFailure& failure) {
            const std::string message = failure.what();
            EXPECT_NE(message.find("math error"), std::string::npos) << message;
            EXPECT_NE(message.find("log"), std::string::npos) << message;
            EXPECT_NE(message.find(c.station_text), std::string::npos) << message;
        }
    }
}

class ApplyDepthTransform : public ::testing::Test {
protected:
    static constexpr int nf = 2;
    static constexpr int nd = 40;

    void SetUp() override {
        build_direction_bins(bins);
        fill();
    }

    void fill() {
        for (int i = 1; i <= nf + 1; ++i) {
            for (int j = 1; j <= nd; ++j) matrix.at(i, j) = 1.0f;
        }
    }

    void apply(float station, float boundary) {
        apply_depth_transform(matrix, nf, set_up_depth_transform(station, boundary), station, boundary, bins);
    }

    DirectionBins bins;
    core::EnergyMatrix matrix;
};

TEST_F(ApplyDepthTransform, BinFactorsForBothRatios) {
    struct Case {
        float station;
        float boundary;
        int j;
        double factor;
    };
    const Case cases[] = {
        {20, 10, 1, 0.18428},  {20, 10, 35, 0.18428}, {20, 10, 17, 0.99736},
        {20, 10, 19, 0.99736}, {10, 20, 1, 5.4266},   {10, 20, 35, 5.4266},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.station) + " / " + std::to_string(c.boundary) + ", bin " + std::to_string(c.j));
        fill();
        apply(c.station, c.boundary);
        for (int i = 1; i <= nf; ++i) EXPECT_NEAR(matrix.at(i, c.j), c.factor, 5e-5 * c.factor);
        EXPECT_EQ(matrix.at(1, 18), 1.0f);
        // Columns beyond the 35 bins and rows beyond nf keep their values.
        EXPECT_EQ(matrix.at(1, 36), 1.0f);
        EXPECT_EQ(matrix.at(nf, 40), 1.0f);
        EXPECT_EQ(matrix.at(nf + 1, c.j), 1.0f);
    }
}

TEST_F(ApplyDepthTransform, FactorStaysInDoubleUntilItMultiplies) {
    // Bin 1's factor for depths 20 and 10, rounded to single before multiplying 8.5,
    // would give 1.56634939.
    matrix.at(1, 1) = 8.5f;
    apply(20, 10);
    EXPECT_EQ(matrix.at(1, 1), 1.56634951f);
}

TEST_F(ApplyDepthTransform, EqualDepthsLeaveTheMatrixAlone) {
    // The comparison of the depths decides, not the exponent.
    apply_depth_transform(matrix, nf, 0.7f, 10.0f, 10.0f, bins);
    EXPECT_EQ(matrix.at(1, 1), 1.0f);

    // Nearly equal depths still transform.
    apply(10.0f, 10.001f);
    EXPECT_GT(matrix.at(1, 1), 1.0f);
    EXPECT_LT(matrix.at(1, 1), 1.001f);
}

}  // namespace
}  // namespace stationspec::spectral
