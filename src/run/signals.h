#pragma once
// The signals that would end a run without a word.
//
// SIGPIPE (standard output a closed pipe) and SIGXFSZ (a file grown past the size limit)
// would kill the program in the middle of a write. Ignored, they leave the write failing
// with EPIPE or EFBIG, and the run ends as any failed write ends it: with the reason, the
// channel and the file, after everything written before has been kept.
//
// SIGINT and SIGTERM are held back while output files are open, so that a stop never
// falls in the middle of a time step: the run asks for a held-back stop between time
// steps, once every file holds whole steps, and then ends with a message and the status
// of a run stopped by that signal (128 + its number). While the dialogue waits for an
// answer no output file is open yet and nothing can be lost, so there the signals keep
// their default action and stop the program at once, as a user at the console expects.
// Holding them back by the thread's signal mask, rather than by a handler, needs no state
// shared with a handler; threads created later inherit the mask.
#include <csignal>
#include <optional>
#include <stdexcept>

namespace stationspec::run {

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

// While it lives, SIGINT and SIGTERM are held back in the calling thread. When it is let
// go, a stop still held back is dropped (the run has ended by then, and a failure being
// reported is not cut short), and the earlier mask is back: a stop after that finds the
// output files closed and whole.
class HeldStops {
public:
    HeldStops();
    ~HeldStops();
    HeldStops(const HeldStops&) = delete;
    HeldStops& operator=(const HeldStops&) = delete;

    // Takes a held-back SIGINT or SIGTERM, if one has come: its number.
    std::optional<int> take_stop();

private:
    sigset_t stops_{};
    sigset_t earlier_mask_{};
};

// A run ended by a stop between time steps, after its files were flushed and closed.
class Interrupted : public std::runtime_error {
public:
    explicit Interrupted(int signal_number);
    int signal_number() const { return signal_number_; }
    // 130 for SIGINT, 143 for SIGTERM: as a shell reports a program killed by the signal.
    int exit_status() const { return 128 + signal_number_; }

private:
    int signal_number_;
};

}  // namespace stationspec::run
