#include "engine/series_engine.h"

#include <gtest/gtest.h>

namespace stationspec::engine {
namespace {

TEST(JobsForRun, AreNoMoreThanTheFreeDescriptorsServeAfterTheRunsOwn) {
    const struct {
        unsigned jobs;
        std::uint64_t free;
        unsigned expected;
    } cases[] = {
        {4, 1, 1},                                 // ulimit -n 4: the run's own thread alone
        {4, descriptors_kept_for_the_run, 1},      // none beyond its own
        {4, descriptors_kept_for_the_run + 3, 1},  // one job's two and one over
        {4, descriptors_kept_for_the_run + 4, 2},
        {4, descriptors_kept_for_the_run + 100, 4},  // as many as asked for, no more
        {0, descriptors_kept_for_the_run + 100, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.jobs) + " jobs, " + std::to_string(c.free) + " free");
        const unsigned jobs = jobs_within_descriptors(c.jobs, c.free);
        EXPECT_EQ(jobs, c.expected);
        if (jobs > 1) {
            EXPECT_LE(descriptors_kept_for_the_run + 2 * std::uint64_t(jobs), c.free);
        }
    }
}

}  // namespace
}  // namespace stationspec::engine
