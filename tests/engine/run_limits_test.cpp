#include "engine/run_limits.h"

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

TEST(JobsForRun, AreNoMoreThanAQuarterGibOfAddressSpaceEachServes) {
    constexpr std::uint64_t gib = std::uint64_t(1) << 30;
    const struct {
        unsigned jobs;
        std::uint64_t address_space;
        unsigned expected;
    } cases[] = {
        {8, 100 << 20, 1},                    // too tight for one: still the run's own
        {8, address_space_per_job, 1},        // one job's worth
        {8, gib, 4},                          // ulimit -v of 1 GiB
        {8, gib + address_space_per_job - 1,  // a part of a job's worth counts for none
         4},
        {8, 64 * gib, 8},  // as many as asked for, no more
        {0, 64 * gib, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.jobs) + " jobs, " + std::to_string(c.address_space) + " bytes");
        EXPECT_EQ(jobs_within_address_space(c.jobs, c.address_space), c.expected);
    }
}

TEST(JobsForRun, AreAtLeastOneAndNoMoreThanAsked) {
    for (const unsigned asked : {1u, 2u, 7u}) {
        const unsigned jobs = jobs_for_run(asked);
        EXPECT_GE(jobs, 1u);
        EXPECT_LE(jobs, asked);
    }
}

}  // namespace
}  // namespace stationspec::engine
