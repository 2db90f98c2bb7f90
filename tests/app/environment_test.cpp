#include "app/environment.h"

#include <gtest/gtest.h>

namespace stationspec::app {
namespace {

// zlib's gzip decoder is taken only where the environment names it; anything else, or
// nothing, leaves the fastest the build has.
TEST(Environment, GzipInflateIsZlibOnlyWhereNamed) {
    RunEnvironment environment;
    EXPECT_EQ(gzip_inflate_chosen(environment), io::GzipInflate::fastest);
    environment.gzip = "zlib";
    EXPECT_EQ(gzip_inflate_chosen(environment), io::GzipInflate::zlib);
    for (const char* other : {"", "isal", "ZLIB"}) {
        environment.gzip = other;
        EXPECT_EQ(gzip_inflate_chosen(environment), io::GzipInflate::fastest) << other;
    }
}

// A STATIONSPEC_JOBS that is set and no number is refused; one that is unset is not.
TEST(Environment, JobsVariableRefusedOnlyWhenSetAndNoNumber) {
    RunEnvironment environment;
    EXPECT_FALSE(jobs_variable_refusal(environment));
    environment.jobs = "four";
    const std::optional<core::Failure> refusal = jobs_variable_refusal(environment);
    ASSERT_TRUE(refusal);
    EXPECT_EQ(refusal->kind, core::FailureKind::refused_value);
}

}  // namespace
}  // namespace stationspec::app
