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

// Keeps `count` of an executor's threads busy until release(), then lets them end: a
// batch started meanwhile finds those threads taken.
class HeldThreads {
public:
    HeldThreads(stationspec::core::Executor& executor, int count) {
        int started = 0;
        for (int k = 0; k < count; ++k) {
            const bool taken = executor.try_run([this] {
                std::unique_lock lock(mutex_);
                ++holding_;
                changed_.notify_all();
                changed_.wait(lock, [this] { return released_; });
                --holding_;
                changed_.notify_all();
            });
            if (taken) ++started;
        }
        EXPECT_EQ(started, count) << "threads the executor gave";
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return holding_ == started; });
    }
    HeldThreads(const HeldThreads&) = delete;
    HeldThreads& operator=(const HeldThreads&) = delete;
    // Waits until every held thread has let go, so that nothing here is used after.
    ~HeldThreads() {
        release();
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return holding_ == 0; });
    }
    void release() {
        const std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }
    // Releases the threads and waits until they are idle again.
    void release_and_wait() {
        release();
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return holding_ == 0; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool released_ = false;
    int holding_ = 0;
};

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
    const HeldThreads held(executor, 2);
    EXPECT_FALSE(executor.try_run([] {}));
    StepWorkers workers(executor, 3);
    std::vector<int> taken(500);
    workers.for_each(taken.size(), [&](std::size_t k) { ++taken[k]; });
    EXPECT_EQ(std::count(taken.begin(), taken.end(), 1), 500);
}

// A thread busy when a batch starts joins it once idle: the first index frees the two
// threads held elsewhere, and the caller finds them for the later pieces.
TEST(StepWorkers, AThreadThatTurnsIdleJoinsTheBatch) {
    stationspec::core::Executor executor(3);
    HeldThreads held(executor, 2);
    StepWorkers workers(executor, 3);
    std::vector<std::thread::id> by(2000);
    workers.for_each(by.size(), [&](std::size_t k) {
        if (k == 0) held.release_and_wait();
        // Each index long enough that the freed threads are idle well before the last.
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        by[k] = std::this_thread::get_id();
    });
    std::sort(by.begin(), by.end());
    EXPECT_EQ(std::unique(by.begin(), by.end()) - by.begin(), 3);
}

}  // namespace
