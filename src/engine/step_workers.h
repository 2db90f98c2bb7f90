#pragma once
// The stations' shares of a time-step file taken at once: each station's conversion,
// depth transform, parameters and output lines depend only on the station's own state and
// the file's scan, so the stations a file serves are independent. The threads are the
// run's executor's; the caller takes part in each for_each.
#include <cstddef>
#include <functional>

#include "core/executor.h"

namespace stationspec::engine {

class StepWorkers {
public:
    // threads counts the calling thread: the most threads a for_each works on, as far as
    // the executor has them idle; 1 or 0 runs everything on the caller's thread.
    StepWorkers(core::Executor& executor, unsigned threads);

    // Calls work(k) for every k below count, on the executor's threads and the caller, and
    // returns once every call has returned. work must not throw.
    void for_each(std::size_t count, const std::function<void(std::size_t)>& work);

    unsigned threads() const { return threads_; }

private:
    core::Executor& executor_;
    unsigned threads_;
};

}  // namespace stationspec::engine
