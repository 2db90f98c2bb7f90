#include "app/netcdf_steps.h"

#include <gtest/gtest.h>

namespace stationspec::run {
namespace {

// A read takes whole runs of the times a file stores together, as many as the budget
// holds (at least one), and stops at the file's end; a read that starts inside a run ends
// where that run does, so that the next starts on a chunk's edge.
TEST(NetcdfSteps, ABlockTakesWholeChunksWithinTheBudget) {
    struct Case {
        std::size_t first, times, stored_together, bytes_per_time, budget, expected;
    };
    for (const Case& c : std::vector<Case>{
             {0, 2000, 1, 432000, 8 << 20, 19},   // 50 stations of 30 by 36 doubles
             {0, 2000, 10, 432000, 8 << 20, 10},  // one chunk of ten is all that fits
             {0, 2000, 4, 100, 1000, 8},          // two chunks
             {6, 2000, 4, 100, 1000, 6},          // to the end of the second chunk after
             {1995, 2000, 1, 100, 8 << 20, 5},    // the file's end
             {0, 3, 1, 0, 8 << 20, 3},            // no stations: all the times
             {0, 50, 1, 100000000, 8 << 20, 1},   // one time larger than the budget
             {2000, 2000, 1, 100, 8 << 20, 0},    // past the end
         }) {
        EXPECT_EQ(times_per_block(c.first, c.times, c.stored_together, c.bytes_per_time, c.budget), c.expected)
            << c.first << " of " << c.times << ", chunks of " << c.stored_together;
    }
}

}  // namespace
}  // namespace stationspec::run
