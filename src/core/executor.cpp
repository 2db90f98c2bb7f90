/*
 * Passes each task to a waiting thread, or to a new one while the budget lasts, and otherwise
 * returns false. A thread runs its first task, then loops in serve, waiting for more. mutex_
 * guards the queue, the idle count, the stop flag and the thread list; tasks themselves run
 * outside it.
 */
#include "core/executor.h"

#include <system_error>
#include <utility>

namespace stationspec::core {

Executor::Executor(unsigned jobs, const sigset_t& blocked_signals)
    : jobs_(jobs > 0 ? jobs : 1), blocked_signals_(blocked_signals), most_threads_(jobs_ - 1) {
    threads_.reserve(most_threads_);
}

sigset_t Executor::no_signals() {
    sigset_t none;
    sigemptyset(&none);
    return none;
}

Executor::~Executor() {
    {
        // The lock must be released before the joins, since a waking thread needs it to see the
        // flag and leave.
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    handed_out_.notify_all();
    for (std::thread& thread : threads_) thread.join();
}

std::size_t Executor::threads_started() const {
    const std::lock_guard lock(mutex_);
    return threads_.size();
}

bool Executor::try_run(std::function<void()> task) {
    const std::lock_guard lock(mutex_);
    if (stopping_) return false;
    if (idle_ > 0) {
        // Lowered here, not by the woken thread, so a second call arriving before it wakes cannot
        // count the same thread again.
        --idle_;
        handed_.push_back(std::move(task));
        handed_out_.notify_one();
        return true;
    }
    if (threads_.size() >= most_threads_) return false;
    // A thread starts with its maker's mask: blocked here, the signals never reach it.
    sigset_t earlier;
    pthread_sigmask(SIG_BLOCK, &blocked_signals_, &earlier);
    bool started = true;
    try {
        threads_.emplace_back([this, first = std::move(task)]() mutable { serve(std::move(first)); });
    } catch (const std::system_error&) {
        // No more threads to be had: the ones started, and the callers, do the work.
        most_threads_ = threads_.size();
        started = false;
    }
    pthread_sigmask(SIG_SETMASK, &earlier, nullptr);
    return started;
}

void Executor::serve(std::function<void()> first) {
    first();
    // Frees what the task captured before the thread takes the lock and counts as idle.
    first = nullptr;
    std::unique_lock lock(mutex_);
    for (;;) {
        ++idle_;
        handed_out_.wait(lock, [this] { return stopping_ || !handed_.empty(); });
        // A stop ends the thread only once the queue is empty; tasks already handed over still
        // run.
        if (handed_.empty()) {
            --idle_;
            return;
        }
        std::function<void()> task = std::move(handed_.back());
        handed_.pop_back();
        lock.unlock();
        task();
        task = nullptr;
        lock.lock();
    }
}

}  // namespace stationspec::core
