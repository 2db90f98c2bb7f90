#include "engine/step_workers.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>

namespace stationspec::engine {

namespace {

// One for_each: the indices still to take, and the helpers still at work.
struct Batch {
    std::mutex mutex;
    std::condition_variable done;
    std::size_t next = 0;
    std::size_t helping = 0;
};

}  // namespace

StepWorkers::StepWorkers(core::Executor& executor, unsigned threads)
    : executor_(executor), threads_(std::clamp(threads, 1u, executor.jobs())) {}

void StepWorkers::for_each(std::size_t count, const std::function<void(std::size_t)>& work) {
    if (threads_ <= 1 || count <= 1) {
        for (std::size_t k = 0; k < count; ++k) work(k);
        return;
    }
    Batch batch;
    // A few indices at a time, so that thousands of short calls do not queue on the lock,
    // yet enough pieces that a slow one leaves the others work to share.
    const std::size_t piece = std::max<std::size_t>(1, count / (8 * std::size_t(threads_)));
    const auto take_indices = [&] {
        for (;;) {
            std::size_t first = 0;
            {
                const std::lock_guard lock(batch.mutex);
                if (batch.next >= count) return;
                first = batch.next;
                batch.next = std::min(count, first + piece);
            }
            const std::size_t end = std::min(count, first + piece);
            for (std::size_t k = first; k < end; ++k) work(k);
        }
    };
    const std::size_t helpers = std::min<std::size_t>(threads_ - 1, count - 1);
    for (std::size_t h = 0; h < helpers; ++h) {
        {
            const std::lock_guard lock(batch.mutex);
            ++batch.helping;
        }
        const bool handed = executor_.try_run([&] {
            take_indices();
            const std::lock_guard lock(batch.mutex);
            --batch.helping;
            batch.done.notify_all();
        });
        if (!handed) {
            // Every thread is busy: the caller and the helpers already at work share the rest.
            const std::lock_guard lock(batch.mutex);
            --batch.helping;
            break;
        }
    }
    take_indices();
    std::unique_lock lock(batch.mutex);
    batch.done.wait(lock, [&] { return batch.helping == 0; });
}

}  // namespace stationspec::engine
