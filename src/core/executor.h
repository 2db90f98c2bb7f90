#pragma once
// The threads a run works on, one budget for all that it does at once: the scans of the
// files ahead, the stations' shares of a step and the decoding ahead of compressed files.
//
// The budget counts the run's own thread, so an executor for n jobs starts at most n - 1
// threads, each when first wanted. Work is handed only to a thread that is idle at that
// moment; when none is, the one who asked does the work itself. Nobody then ever waits
// on work that no thread has taken, so the users of one executor cannot hold one another
// up however busy it is, and the work done is the same whichever thread does it.
#include <signal.h>

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace stationspec::core {

class Executor {
public:
    // jobs counts the caller's thread: 1 (or 0) starts no thread, and everything asked of
    // the executor is left to the one who asks. Its threads block blocked_signals (a run's
    // stops, which the run's own thread and its stop thread take) from their start,
    // whenever they start.
    explicit Executor(unsigned jobs, const sigset_t& blocked_signals = no_signals());

    static sigset_t no_signals();
    Executor(const Executor&) = delete;
    Executor& operator=(const Executor&) = delete;
    // Joins the threads. Whoever handed work waits for it before letting go of what it
    // uses, so by then every thread is idle.
    ~Executor();

    // Runs task on a thread of the executor that is idle, starting one while the budget
    // allows; false when every thread is busy, or none can be started (the system's limit
    // on threads reached), and the caller does the work itself. task must not throw.
    bool try_run(std::function<void()> task);

    // The threads working at once at most, the caller's among them.
    unsigned jobs() const { return jobs_; }
    // The threads started so far.
    std::size_t threads_started() const;

private:
    void serve(std::function<void()> first);

    const unsigned jobs_;
    const sigset_t blocked_signals_;
    std::size_t most_threads_;  // jobs_ - 1, fewer once the system refused a thread
    mutable std::mutex mutex_;
    std::condition_variable handed_out_;
    std::vector<std::function<void()>> handed_;  // each already has an idle thread waiting for it
    std::size_t idle_ = 0;                       // threads waiting, less the tasks handed to them
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace stationspec::core
