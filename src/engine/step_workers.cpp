#include "engine/step_workers.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <tuple>
#include <utility>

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
    // Pieces of a share of what is left, so that thousands of short calls do not queue on
    // the lock, and ever smaller towards the end, so that no thread is left with a long
    // piece while the others have nothing more to take.
    const std::size_t share = 4 * std::size_t(threads_);
    // The indices of the next piece, [first, end); empty when none is left.
    const auto take_piece = [&] {
        const std::lock_guard lock(batch.mutex);
        const std::size_t first = batch.next;
        batch.next = std::min(count, first + std::max<std::size_t>(1, (count - first) / share));
        return std::pair{first, batch.next};
    };
    const auto take_indices = [&] {
        for (auto [first, end] = take_piece(); first < end; std::tie(first, end) = take_piece()) {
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
                // A helper for the last index alone would only take it from the caller.
                if (count - batch.next <= 1) return;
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
        const auto [first, end] = take_piece();
        if (first >= end) break;
        for (std::size_t k = first; k < end; ++k) work(k);
    }
    std::unique_lock lock(batch.mutex);
    batch.done.wait(lock, [&] { return batch.helping == 0; });
}

}  // namespace stationspec::engine
