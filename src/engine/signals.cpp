#include "engine/signals.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <utility>

namespace stationspec::engine {

namespace {

struct sigaction ignore_signal(int signal_number) {
    struct sigaction ignored {};
    ignored.sa_handler = SIG_IGN;
    sigemptyset(&ignored.sa_mask);
    struct sigaction earlier {};
    sigaction(signal_number, &ignored, &earlier);
    return earlier;
}

}  // namespace

std::string signal_name(int signal_number) {
    switch (signal_number) {
        case SIGINT:
            return "SIGINT";
        case SIGTERM:
            return "SIGTERM";
        case SIGHUP:
            return "SIGHUP";
        default:
            return "signal " + std::to_string(signal_number);
    }
}

namespace {

// How long the run has to take a stop itself before the stop thread ends the process.
constexpr std::chrono::milliseconds grace{250};
// How long the stop thread waits for a time step being written. A write that takes longer
// is one that blocks (an output that is a FIFO nobody reads); the files not being written
// at that moment are put in place without it, each still holding whole steps.
constexpr std::chrono::milliseconds step_wait{500};

[[noreturn]] void die_by(int signal_number) {
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signal_number, &action, nullptr);
    sigset_t one;
    sigemptyset(&one);
    sigaddset(&one, signal_number);
    pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
    std::raise(signal_number);
    ::_exit(128 + signal_number);
}

}  // namespace

sigset_t stop_signals() {
    sigset_t stops;
    sigemptyset(&stops);
    sigaddset(&stops, SIGINT);
    sigaddset(&stops, SIGTERM);
    sigaddset(&stops, SIGHUP);
    return stops;
}

void open_missing_standard_streams() {
    for (int descriptor = STDIN_FILENO; descriptor <= STDERR_FILENO; ++descriptor) {
        if (::fcntl(descriptor, F_GETFD) != -1 || errno != EBADF) continue;
        // open() takes the lowest free descriptor, which is this one.
        const int opened = ::open("/dev/null", descriptor == STDIN_FILENO ? O_RDONLY : O_WRONLY);
        if (opened != descriptor && opened >= 0) {
            ::dup2(opened, descriptor);
            ::close(opened);
        }
    }
}

IgnoredWriteSignals::IgnoredWriteSignals()
    : pipe_action_(ignore_signal(SIGPIPE)), file_size_action_(ignore_signal(SIGXFSZ)) {}

IgnoredWriteSignals::~IgnoredWriteSignals() {
    sigaction(SIGXFSZ, &file_size_action_, nullptr);
    sigaction(SIGPIPE, &pipe_action_, nullptr);
}

void raise_open_file_limit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max) return;
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
}

HeldStops::HeldStops() {
    stops_ = stop_signals();
    pthread_sigmask(SIG_BLOCK, &stops_, &earlier_mask_);
}

HeldStops::~HeldStops() {
    while (take_stop()) {
    }
    pthread_sigmask(SIG_SETMASK, &earlier_mask_, nullptr);
}

std::optional<int> HeldStops::take_stop() {
    const timespec no_wait{};
    const int signal_number = sigtimedwait(&stops_, nullptr, &no_wait);
    if (signal_number <= 0) return std::nullopt;
    return signal_number;
}

StopThread::StopThread(io::StagedFiles& staged) : staged_(staged), thread_([this] { watch(); }) {}

StopThread::~StopThread() {
    done_ = true;
    taken_changed_.notify_all();
    // A SIGTERM sent to the stop thread alone wakes it; seeing done_, it ends.
    pthread_kill(thread_.native_handle(), SIGTERM);
    thread_.join();
}

std::shared_lock<std::shared_timed_mutex> StopThread::writing() { return std::shared_lock(steps_); }

void StopThread::set_last_words(std::function<void(int signal_number)> last_words) {
    const std::lock_guard lock(mutex_);
    last_words_ = std::move(last_words);
}

std::optional<int> StopThread::take_stop() {
    {
        const std::lock_guard lock(mutex_);
        if (acting_) return std::nullopt;
        if (pending_) {
            taken_ = true;
            taken_changed_.notify_all();
            return std::exchange(pending_, std::nullopt);
        }
    }
    // One sent to this thread alone, or one it met before the stop thread did.
    const std::optional<int> stop = held_.take_stop();
    if (!stop) return std::nullopt;
    const std::lock_guard lock(mutex_);
    if (acting_) return std::nullopt;
    taken_ = true;
    return stop;
}

void StopThread::watch() {
    const sigset_t stops = stop_signals();
    while (!done_) {
        int signal_number = 0;
        if (sigwait(&stops, &signal_number) != 0 || done_) continue;
        std::unique_lock lock(mutex_);
        // The run ends in order after the stop it took; a second one changes nothing.
        if (taken_) continue;
        if (staged_.empty() && !last_words_) die_by(signal_number);
        pending_ = signal_number;
        if (taken_changed_.wait_for(lock, grace, [this] { return taken_ || done_.load(); })) continue;
        acting_ = true;
        const std::function<void(int)> last_words = last_words_;
        lock.unlock();
        // Whatever the step being written does in the meantime, the files are put in place.
        std::unique_lock steps(steps_, std::defer_lock);
        static_cast<void>(steps.try_lock_for(step_wait));
        staged_.commit_all();
        if (last_words && steps.owns_lock()) last_words(signal_number);
        const std::string message = "stationspec: " + std::string(Interrupted(signal_number).what()) + "\n";
        static_cast<void>(::write(STDERR_FILENO, message.data(), message.size()));
        ::_exit(128 + signal_number);
    }
}

Interrupted::Interrupted(int signal_number)
    : core::RunFailure(core::Failure{core::FailureKind::interrupted,
                                     {},
                                     0,
                                     "interrupted by " + signal_name(signal_number) +
                                         "; the output files hold every time step completed before it"}),
      signal_number_(signal_number) {}

}  // namespace stationspec::engine
