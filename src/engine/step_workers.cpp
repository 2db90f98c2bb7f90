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
    // The first index of the next piece, or count when none is left.
    const auto take_piece = [&] {
        const std::lock_guard lock(batch.mutex);
        const std::size_t first = batch.next;
        batch.next = std::min(count, first + piece);
        return first;
    };
    const auto take_indices = [&] {
        for (std::size_t first = take_piece(); first < count; first = take_piece()) {
            const std::size_t end = std::min(count, first + piece);
            for (std::size_t k = first; k < end; ++k) work(k);
        }
    };
    const auto help = [&] {
        take_indices();
        const std::lock_guard lock(batch.mutex);
        --batch.helping;
        batch.done.notify_all();
    };
    // Helpers are asked for before each of the caller's pieces: a thread busy when the
    // batch starts (scanning a file ahead, say) joins once it is idle.
    const std::size_t wanted = std::min<std::size_t>(threads_ - 1, count - 1);
    std::size_t asked = 0;
    const auto ask_helpers = [&] {
        while (asked < wanted) {
            {
                const std::lock_guard lock(batch.mutex);
                if (count - std::min(count, batch.next) <= piece) return;
                ++batch.helping;
            }
            if (!executor_.try_run(help)) {
                const std::lock_guard lock(batch.mutex);
                --batch.helping;
                return;
            }
            ++asked;
        }
    };
    for (;;) {
        ask_helpers();
        const std::size_t first = take_piece();
        if (first >= count) break;
        const std::size_t end = std::min(count, first + piece);
        for (std::size_t k = first; k < end; ++k) work(k);
    }
    std::unique_lock lock(batch.mutex);
    batch.done.wait(lock, [&] { return batch.helping == 0; });
}

}  // namespace stationspec::engine
