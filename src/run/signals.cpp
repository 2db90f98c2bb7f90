/*
 * Sets how SIGPIPE, SIGXFSZ, SIGINT and SIGTERM are met for the length of a scope: constructors
 * save the earlier state, destructors restore it, and pending stops are collected by polling.
 */
#include "run/signals.h"

#include <pthread.h>

#include <cstring>
#include <ctime>
#include <string>

namespace stationspec::run {

namespace {

// Returns the action it replaced, which the destructor hands back to sigaction.
struct sigaction ignore_signal(int signal_number) {
    struct sigaction ignored {};
    ignored.sa_handler = SIG_IGN;
    sigemptyset(&ignored.sa_mask);
    struct sigaction earlier {};
    sigaction(signal_number, &ignored, &earlier);
    return earlier;
}

std::string signal_name(int signal_number) {
    switch (signal_number) {
        case SIGINT:
            return "SIGINT";
        case SIGTERM:
            return "SIGTERM";
        default:
            return "signal " + std::to_string(signal_number);
    }
}

}  // namespace

IgnoredWriteSignals::IgnoredWriteSignals()
    : pipe_action_(ignore_signal(SIGPIPE)), file_size_action_(ignore_signal(SIGXFSZ)) {}

IgnoredWriteSignals::~IgnoredWriteSignals() {
    sigaction(SIGXFSZ, &file_size_action_, nullptr);
    sigaction(SIGPIPE, &pipe_action_, nullptr);
}

HeldStops::HeldStops() {
    sigemptyset(&stops_);
    sigaddset(&stops_, SIGINT);
    sigaddset(&stops_, SIGTERM);
    // The whole earlier mask is saved, so a signal already blocked before stays blocked
    // afterwards.
    pthread_sigmask(SIG_BLOCK, &stops_, &earlier_mask_);
}

HeldStops::~HeldStops() {
    // Drained before the mask is restored, since unblocking a pending stop would deliver it at
    // once.
    while (take_stop()) {
    }
    pthread_sigmask(SIG_SETMASK, &earlier_mask_, nullptr);
}

std::optional<int> HeldStops::take_stop() {
    // A zero timeout makes sigtimedwait poll: with nothing pending it returns -1, which becomes
    // nullopt.
    const timespec no_wait{};
    const int signal_number = sigtimedwait(&stops_, nullptr, &no_wait);
    if (signal_number <= 0) return std::nullopt;
    return signal_number;
}

Interrupted::Interrupted(int signal_number)
    : std::runtime_error("interrupted by " + signal_name(signal_number) +
                         "; the output files hold every time step completed before it"),
      signal_number_(signal_number) {}

}  // namespace stationspec::run
