// The stations' shares of a file taken at once: every index once per batch, batch after
// batch, whatever the number of threads.
#include "engine/step_workers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <vector>

namespace {

using stationspec::engine::StepWorkers;

TEST(StepWorkers, EveryIndexIsTakenOnceInEveryBatch) {
    for (const unsigned threads : {0u, 1u, 2u, 4u, 9u}) {
        SCOPED_TRACE(threads);
        StepWorkers workers(threads);
        std::vector<std::size_t> counts;
        for (std::size_t count = 0; count < 40; ++count) counts.push_back(count);
        // Enough to be handed out a piece at a time.
        counts.insert(counts.end(), {1000, 8001});
        for (const std::size_t count : counts) {
            std::vector<std::atomic<int>> taken(count);
            workers.for_each(count, [&](std::size_t k) { taken[k].fetch_add(1); });
            for (std::size_t k = 0; k < count; ++k) ASSERT_EQ(taken[k].load(), 1) << "index " << k << " of " << count;
        }
    }
}

}  // namespace
