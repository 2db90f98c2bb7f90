#pragma once
// The signals that would end a run without a word.
//
// SIGPIPE (standard output a closed pipe) and SIGXFSZ (a file grown past the size limit)
// would kill the program in the middle of a write. Ignored, they leave the write failing
// with EPIPE or EFBIG, and the run ends as any failed write ends it: with the reason, the
// channel and the file, after everything written before has been kept.
//
// SIGINT, SIGTERM and SIGHUP (a closed terminal or ssh session) are held back while output files are open, so that a
// stop never falls in the middle of a time step: the run asks for a held-back stop between time steps, once every file
// holds whole steps, and then ends with a message and the status of a run stopped by that signal (128 + its number). A
// run that waits elsewhere (on a FIFO, a slow file) is ended by the stop thread in the same way. While the dialogue
// waits for an answer no output file is open yet and nothing can be lost, so there the signals keep their default
// action and stop the program at once, as a user at the console expects. Holding them back by the thread's signal mask,
// rather than by a handler, needs no state shared with a handler; threads created later inherit the mask.
#include <atomic>
#include <condition_variable>
#include <csignal>
#include <functional>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <stdexcept>
#include <string>
#include <thread>

#include "core/failure.h"
#include "io/staged_file.h"

namespace stationspec::engine {

// The signals taken as a stop: SIGINT, SIGTERM and SIGHUP.
sigset_t stop_signals();
// "SIGINT", "SIGTERM", "SIGHUP"; "signal N" for any other.
std::string signal_name(int signal_number);

// Descriptors 0, 1 and 2 that a caller left closed (cron, `>&-`) opened on /dev/null, so
// that the first files the run opens cannot take them and receive console lines. Called
// first thing, before any other open.
void open_missing_standard_streams();

// For the program's whole life: SIGPIPE and SIGXFSZ ignored, their earlier actions back
// when it is let go.
class IgnoredWriteSignals {
public:
    IgnoredWriteSignals();
    ~IgnoredWriteSignals();
    IgnoredWriteSignals(const IgnoredWriteSignals&) = delete;
    IgnoredWriteSignals& operator=(const IgnoredWriteSignals&) = delete;

private:
    struct sigaction pipe_action_ {};
    struct sigaction file_size_action_ {};
};

// The soft limit of open files raised to the hard one, as far as the system lets it: the
// run needs only a few descriptors of its own, but files scanned ahead and a caller's
// wrappers may want more. Nothing depends on it succeeding.
void raise_open_file_limit();

// While it lives, the stop signals are held back in the calling thread. When it is let
// go, a stop still held back is dropped (the run has ended by then, and a failure being
// reported is not cut short), and the earlier mask is back: a stop after that finds the
// output files closed and whole.
class HeldStops {
public:
    HeldStops();
    ~HeldStops();
    HeldStops(const HeldStops&) = delete;
    HeldStops& operator=(const HeldStops&) = delete;

    // Takes a held-back stop signal, if one has come: its number.
    std::optional<int> take_stop();

private:
    sigset_t stops_{};
    sigset_t earlier_mask_{};
};

// Stops that act at once. While it lives, the stop signals are held back in every thread
// and a thread of its own waits for them. A stop is handed to the run at its next
// take_stop, between time steps, and the run ends there in order. A run that does not ask
// within a quarter of a second waits somewhere (opening a FIFO, reading a slow or huge
// file, a blocked write): then the stop thread ends the process itself, once no time step
// is being written, after putting every staged output file in place, with the same
// message and status. With no output file staged (before the first match, or after the
// last file is in place) a stop kills the program at once, as the signal's own action.
class StopThread {
public:
    // Made before any other thread of the run, which then inherit the mask.
    explicit StopThread(io::StagedFiles& staged);
    ~StopThread();
    StopThread(const StopThread&) = delete;
    StopThread& operator=(const StopThread&) = delete;

    // A stop signal that has come and not yet been acted on: its number.
    std::optional<int> take_stop();
    // While the lock lives, a time step is being written: a stop taken on the stop thread
    // waits for it.
    std::shared_lock<std::shared_timed_mutex> writing();
    // What the stop thread does when it ends the process itself, after the files are in
    // place and while no time step is being written: the run report, say. It must not
    // throw. With it, a stop before any file is staged waits for the run too.
    void set_last_words(std::function<void(int signal_number)> last_words);

private:
    void watch();

    io::StagedFiles& staged_;
    HeldStops held_;
    std::shared_timed_mutex steps_;
    std::mutex mutex_;
    std::condition_variable taken_changed_;
    std::function<void(int)> last_words_;
    std::optional<int> pending_;  // a stop the thread waits for the run to take
    bool taken_ = false;          // the run took a stop and ends in order
    bool acting_ = false;         // the thread ends the process
    std::atomic<bool> done_{false};
    std::thread thread_;  // last: it starts once the rest is ready
};

// A run ended by a stop between time steps, after its files were flushed and closed: a
// failure of kind interrupted, whose status tells the signal.
class Interrupted : public core::RunFailure {
public:
    explicit Interrupted(int signal_number);
    int signal_number() const { return signal_number_; }
    // 130 for SIGINT, 143 for SIGTERM, 129 for SIGHUP: as a shell reports a program killed by the signal.
    int exit_status() const { return 128 + signal_number_; }

private:
    int signal_number_;
};

}  // namespace stationspec::engine
