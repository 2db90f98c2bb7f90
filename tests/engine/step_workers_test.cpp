// The stations' shares of a file taken at once: every index once per batch, batch after
// batch, whatever the number of threads.
#include "engine/step_workers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using stationspec::engine::StepWorkers;

TEST(StepWorkers, EveryIndexIsTakenOnceInEveryBatch) {
    for (const unsigned threads : {0u, 1u, 2u, 4u, 9u}) {
        SCOPED_TRACE(threads);
        stationspec::core::Executor executor(threads);
        StepWorkers workers(executor, threads);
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

// A batch never waits on a thread the executor could not give: with every thread busy
// elsewhere (a decoding ahead, a scan ahead), the caller takes every index itself.
TEST(StepWorkers, ABusyExecutorLeavesTheBatchToTheCaller) {
    stationspec::core::Executor executor(3);
    std::mutex mutex;
    std::condition_variable changed;
    bool release = false;
    int holding = 0;
    for (int k = 0; k < 2; ++k) {
        ASSERT_TRUE(executor.try_run([&] {
            std::unique_lock lock(mutex);
            ++holding;
            changed.notify_all();
            changed.wait(lock, [&] { return release; });
        }));
    }
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return holding == 2; });
    }
    EXPECT_FALSE(executor.try_run([] {}));
    StepWorkers workers(executor, 3);
    std::vector<int> taken(500);
    workers.for_each(taken.size(), [&](std::size_t k) { ++taken[k]; });
    EXPECT_EQ(std::count(taken.begin(), taken.end(), 1), 500);
    {
        const std::lock_guard lock(mutex);
        release = true;
    }
    changed.notify_all();
}

// A thread busy when a batch starts joins it once idle: the first index frees the two
// threads held elsewhere, and the caller finds them for the later pieces.
TEST(StepWorkers, AThreadThatTurnsIdleJoinsTheBatch) {
    stationspec::core::Executor executor(3);
    std::mutex mutex;
    std::condition_variable changed;
    bool release = false;
    int holding = 0;
    for (int k = 0; k < 2; ++k) {
        ASSERT_TRUE(executor.try_run([&] {
            std::unique_lock lock(mutex);
            ++holding;
            changed.notify_all();
            changed.wait(lock, [&] { return release; });
            --holding;
            changed.notify_all();
        }));
    }
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return holding == 2; });
    }
    StepWorkers workers(executor, 3);
    std::vector<std::thread::id> by(2000);
    workers.for_each(by.size(), [&](std::size_t k) {
        if (k == 0) {
            std::unique_lock lock(mutex);
            release = true;
            changed.notify_all();
            changed.wait(lock, [&] { return holding == 0; });
        }
        // Each index long enough that the freed threads are idle well before the last.
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        by[k] = std::this_thread::get_id();
    });
    std::sort(by.begin(), by.end());
    EXPECT_EQ(std::unique(by.begin(), by.end()) - by.begin(), 3);
}

}  // namespace
