#include "engine/step_workers.h"

#include <algorithm>
#include <system_error>

namespace stationspec::engine {

StepWorkers::StepWorkers(unsigned threads) {
    for (unsigned k = 1; k < threads; ++k) {
        try {
            workers_.emplace_back([this] { serve(); });
        } catch (const std::system_error&) {
            break;  // no more threads to be had: the ones started, and the caller, do the work
        }
    }
}

StepWorkers::~StepWorkers() {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    work_ready_.notify_all();
    for (std::thread& worker : workers_) worker.join();
}

void StepWorkers::for_each(std::size_t count, const std::function<void(std::size_t)>& work) {
    if (workers_.empty() || count <= 1) {
        for (std::size_t k = 0; k < count; ++k) work(k);
        return;
    }
    std::unique_lock<std::mutex> lock(mutex_);
    work_ = &work;
    count_ = count;
    next_ = 0;
    ++batch_;
    work_ready_.notify_all();
    take_indices(lock);
    work_done_.wait(lock, [this] { return running_ == 0 && next_ >= count_; });
    work_ = nullptr;
}

void StepWorkers::take_indices(std::unique_lock<std::mutex>& lock) {
    // A few indices at a time, so that thousands of short calls do not queue on the lock,
    // yet enough pieces that a slow one leaves the others work to share.
    const std::size_t piece = std::max<std::size_t>(1, count_ / (8 * std::size_t(threads())));
    while (next_ < count_) {
        const std::size_t first = next_;
        const std::size_t end = std::min(count_, first + piece);
        next_ = end;
        ++running_;
        const std::function<void(std::size_t)>& work = *work_;
        lock.unlock();
        for (std::size_t k = first; k < end; ++k) work(k);
        lock.lock();
        --running_;
    }
    if (running_ == 0) work_done_.notify_all();
}

void StepWorkers::serve() {
    std::unique_lock<std::mutex> lock(mutex_);
    std::size_t seen = 0;
    for (;;) {
        work_ready_.wait(lock, [&] { return stopping_ || (batch_ != seen && work_ != nullptr); });
        if (stopping_) return;
        seen = batch_;
        take_indices(lock);
    }
}

}  // namespace stationspec::engine
