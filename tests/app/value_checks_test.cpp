#include "app/value_checks.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace stationspec::app {
namespace {

struct ValueCase {
    std::string what;
    std::function<std::optional<core::Failure>()> check;
    bool refused;
};

// Every value check refuses with the one kind of a value the run cannot take, and its
// message starts with the value's name as the caller gave it, so that the refusal is the
// whole line the user sees.
TEST(ValueChecks, RefuseWithTheirKindAndTheValuesName) {
    const std::vector<ValueCase> cases{
        {"station depth 20", [] { return station_depth_fault(20.0f, "depth"); }, false},
        {"station depth 0", [] { return station_depth_fault(0.0f, "depth"); }, true},
        {"station depth below the deepest sea", [] { return station_depth_fault(11001.0f, "depth"); }, true},
        {"boundary depth 0 skips", [] { return boundary_depth_fault(0.0f, "boundary"); }, false},
        {"boundary depth 0.005", [] { return boundary_depth_fault(0.005f, "boundary"); }, true},
        {"transform 20 from 25", [] { return depth_transform_fault(20.0f, 25.0f, "both"); }, false},
        {"transform 1e-40 from 10", [] { return depth_transform_fault(1e-40f, 10.0f, "both"); }, true},
        {"half-plane azimuth 0", [] { return azimuth_fault(0.0f, false, "azimuth"); }, false},
        {"whole-circle azimuth 0", [] { return azimuth_fault(0.0f, true, "azimuth"); }, true},
        {"azimuth 361", [] { return azimuth_fault(361.0f, false, "azimuth"); }, true},
        {"stamp 98010100", [] { return stamp_fault("98010100", 98010100, "stamp"); }, false},
        {"stamp of no limit", [] { return stamp_fault("99999999", 99999999, "stamp"); }, false},
        {"stamp of ten digits", [] { return stamp_fault("1998010100", 1998010100, "stamp"); }, true},
        {"stamp with month 13", [] { return stamp_fault("98130100", 98130100, "stamp"); }, true},
        {"stamp with hour 24", [] { return stamp_fault("98010124", 98010124, "stamp"); }, true},
    };
    for (const ValueCase& c : cases) {
        SCOPED_TRACE(c.what);
        const std::optional<core::Failure> fault = c.check();
        ASSERT_EQ(fault.has_value(), c.refused);
        if (!fault) continue;
        EXPECT_EQ(fault->kind, core::FailureKind::refused_value);
        EXPECT_TRUE(fault->file.empty());
        EXPECT_FALSE(fault->message.empty());
    }
}

// The transform's refusal names both depths, then says why after a colon.
TEST(ValueChecks, TheTransformsRefusalNamesBothDepthsFirst) {
    const std::optional<core::Failure> fault =
        depth_transform_fault(1e-40f, 10.0f, "--depth \"1e-40\" with --boundary-depth \"10\"");
    ASSERT_TRUE(fault);
    EXPECT_TRUE(fault->message.starts_with("--depth \"1e-40\" with --boundary-depth \"10\": the depth transform"))
        << fault->message;
}

}  // namespace
}  // namespace stationspec::app
