#pragma once
// Threads that take the stations' shares of a time-step file at once: each station's
// conversion, depth transform, parameters and output lines depend only on the station's
// own state and the file's scan, so the stations a file serves are independent.
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace stationspec::engine {

class StepWorkers {
public:
    // threads counts the calling thread, which takes part in each for_each; 1 or 0 runs
    // everything on the caller's thread.
    explicit StepWorkers(unsigned threads);
    StepWorkers(const StepWorkers&) = delete;
    StepWorkers& operator=(const StepWorkers&) = delete;
    ~StepWorkers();

    // Calls work(k) for every k below count, on the workers and the caller, and returns
    // once every call has returned. work must not throw.
    void for_each(std::size_t count, const std::function<void(std::size_t)>& work);

    unsigned threads() const { return unsigned(workers_.size()) + 1; }

private:
    void serve();
    // Takes indices of the current batch until none is left; the lock is held on entry
    // and on return.
    void take_indices(std::unique_lock<std::mutex>& lock);

    std::mutex mutex_;
    std::condition_variable work_ready_;
    std::condition_variable work_done_;
    const std::function<void(std::size_t)>* work_ = nullptr;
    std::size_t count_ = 0;
    std::size_t next_ = 0;
    std::size_t running_ = 0;
    std::size_t batch_ = 0;  // counts the batches, so that a worker joins each once
    bool stopping_ = false;
    std::vector<std::thread> workers_;
};

}  // namespace stationspec::engine
