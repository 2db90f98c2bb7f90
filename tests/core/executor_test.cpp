// The run's one budget of threads: at most jobs - 1 beside the caller, each started when
// first wanted and reused, none taking the signals it was told to keep away.
#include "core/executor.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

using stationspec::core::Executor;

TEST(Executor, StartsThreadsAsWantedUpToTheJobsLessTheCaller) {
    for (const unsigned jobs : {0u, 1u, 2u, 4u}) {
        SCOPED_TRACE(jobs);
        Executor executor(jobs);
        std::mutex mutex;
        std::condition_variable changed;
        int holding = 0;
        bool release = false;
        const auto hold = [&] {
            std::unique_lock lock(mutex);
            ++holding;
            changed.notify_all();
            changed.wait(lock, [&] { return release; });
            --holding;
            changed.notify_all();
        };
        const unsigned most = jobs > 1 ? jobs - 1 : 0;
        for (unsigned k = 0; k < most; ++k) EXPECT_TRUE(executor.try_run(hold));
        EXPECT_FALSE(executor.try_run(hold)) << "every thread is busy";
        EXPECT_EQ(executor.threads_started(), most);
        {
            std::unique_lock lock(mutex);
            changed.wait(lock, [&] { return holding == int(most); });
            release = true;
            changed.notify_all();
            changed.wait(lock, [&] { return holding == 0; });
        }
        // Idle again, the same threads take the next work: none is started anew. A thread
        // counts as idle once it waits for work, so each try waits for one to be given.
        for (unsigned k = 0; k < most; ++k) {
            bool ran = false;
            for (int attempt = 0; attempt < 10000 && !ran; ++attempt) {
                ran = executor.try_run([] {});
                if (!ran) std::this_thread::yield();
            }
            EXPECT_EQ(executor.threads_started(), most);
        }
    }
}

TEST(Executor, ItsThreadsNeverTakeTheSignalsKeptAway) {
    sigset_t stops;
    sigemptyset(&stops);
    sigaddset(&stops, SIGHUP);
    Executor executor(2, stops);
    std::mutex mutex;
    std::condition_variable changed;
    bool seen = false;
    int blocked = -1;
    ASSERT_TRUE(executor.try_run([&] {
        sigset_t mask;
        pthread_sigmask(SIG_BLOCK, nullptr, &mask);
        const std::lock_guard lock(mutex);
        blocked = sigismember(&mask, SIGHUP);
        seen = true;
        changed.notify_all();
    }));
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return seen; });
    EXPECT_EQ(blocked, 1);
    sigset_t own;
    pthread_sigmask(SIG_BLOCK, nullptr, &own);
    EXPECT_EQ(sigismember(&own, SIGHUP), 0) << "the caller's mask is as it was";
}

}  // namespace
