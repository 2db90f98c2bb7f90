/*
 * Checks the signal guards on the real process: signals are raised and a broken pipe is written
 * to, then the mask, the pending set and the handlers are read back. Each guard lives in an inner
 * block, so that what it restores can be checked after the block ends.
 */
#include "engine/signals.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

namespace stationspec::engine {
namespace {

bool blocked(int signal_number) {
    sigset_t mask;
    // With no new set given, the call changes nothing and only reads the calling thread's mask.
    pthread_sigmask(SIG_SETMASK, nullptr, &mask);
    return sigismember(&mask, signal_number) == 1;
}

bool pending(int signal_number) {
    sigset_t set;
    sigpending(&set);
    return sigismember(&set, signal_number) == 1;
}

TEST(HeldStops, AStopThatComesIsHeldUntilTakenAndTheMaskIsBackAfterwards) {
    // The checks after the block expect an unblocked SIGTERM, which holds only if the test began
    // with one.
    ASSERT_FALSE(blocked(SIGTERM));
    {
        HeldStops stops;
        EXPECT_TRUE(blocked(SIGINT));
        EXPECT_TRUE(blocked(SIGTERM));
        EXPECT_FALSE(stops.take_stop());
        // Raised in the opposite order to the one expected below, so that the order of arrival
        // cannot pass for the order by number (2 before 15).
        std::raise(SIGTERM);
        std::raise(SIGINT);
        // both are taken, each once, the lower signal number first
        EXPECT_EQ(stops.take_stop(), SIGINT);
        EXPECT_EQ(stops.take_stop(), SIGTERM);
        EXPECT_FALSE(stops.take_stop());
        // one left untaken is dropped when the guard goes
        std::raise(SIGTERM);
    }
    EXPECT_FALSE(blocked(SIGINT));
    EXPECT_FALSE(blocked(SIGTERM));
    // A SIGTERM still pending when the mask came back would have been delivered then, and its
    // default action ends the process.
    EXPECT_FALSE(pending(SIGTERM));
}

TEST(HeldStops, AnInterruptionEndsWithTheSignalsConventionalStatusAndName) {
    // The status is 128 plus the signal number: 128 + 2 for SIGINT, 128 + 15 for SIGTERM.
    EXPECT_EQ(Interrupted(SIGINT).exit_status(), 130);
    EXPECT_EQ(Interrupted(SIGTERM).exit_status(), 143);
    EXPECT_EQ(std::string(Interrupted(SIGTERM).what()).rfind("interrupted by SIGTERM", 0), 0u);
    // A failure like any other to a caller that does not look for stops, told apart by its kind.
    const core::RunFailure& stop = Interrupted(SIGHUP);
    EXPECT_EQ(stop.kind(), core::FailureKind::interrupted);
    EXPECT_EQ(Interrupted(SIGHUP).exit_status(), 129);
}

TEST(IgnoredWriteSignals, AWriteToAClosedPipeFailsWithEpipeInsteadOfKillingAndTheActionIsBackAfterwards) {
    struct sigaction before {};
    sigaction(SIGPIPE, nullptr, &before);
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    ::close(ends[0]);
    {
        const IgnoredWriteSignals ignored;
        struct sigaction now {};
        sigaction(SIGXFSZ, nullptr, &now);
        EXPECT_EQ(now.sa_handler, SIG_IGN);
        // Cleared so that an EPIPE left by an earlier call cannot satisfy the check.
        errno = 0;
        EXPECT_EQ(::write(ends[1], "x", 1), -1);
        EXPECT_EQ(errno, EPIPE);
    }
    ::close(ends[1]);
    struct sigaction after {};
    sigaction(SIGPIPE, nullptr, &after);
    EXPECT_EQ(after.sa_handler, before.sa_handler);
}

}  // namespace
}  // namespace stationspec::engine
