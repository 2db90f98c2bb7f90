// The series of text time-step files as a step source: the sizing of its scans ahead.
#include "input/text_series.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace stationspec::input {
namespace {

// The scans ahead hold every station's cells: their number keeps them within the budget,
// yet never stops the read-ahead, and never passes what the jobs can use.
TEST(ScansInFlight, StayWithinTheBudgetWithAtLeastOneAndAtMostTwicePerJob) {
    const struct {
        std::size_t stations;
        std::int64_t cells;
        unsigned jobs;
        std::size_t expected;
    } cases[] = {
        {1, 28 * 35, 15, 30},      // one station: as many as the jobs take
        {8000, 28 * 35, 15, 2},    // thousands: a few files
        {100000, 50 * 400, 4, 1},  // more than the budget holds: still one
        {200, 28 * 35, 1, 2},      // one job
        {200, 0, 4, 8},            // a grid not known
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.stations) + " stations of " + std::to_string(c.cells) + " cells");
        const std::size_t in_flight = scans_in_flight(c.stations, c.cells, c.jobs);
        EXPECT_EQ(in_flight, c.expected);
        if (in_flight > 1) {
            EXPECT_LE(in_flight * c.stations * std::size_t(c.cells) * sizeof(float), scan_memory_budget);
        }
    }
}

// Scans that leave the rows in their files hold a few bytes a station: thousands of
// stations still see files ahead for every job, as far as the spare descriptors go.
TEST(ScansInFlight, LeavingRowsStayWithinTheBudgetAndTheSpareDescriptors) {
    constexpr std::uint64_t plenty = 1000000;
    const struct {
        std::size_t stations;
        unsigned jobs;
        std::uint64_t spare;
        std::optional<std::size_t> expected;
    } cases[] = {
        {8000, 15, plenty, 30},                               // thousands: twice the jobs, as for one station
        {10000, 4, plenty, 8},  {2000000, 15, plenty, 1},     // more than the budget holds: still one
        {8000, 15, 9, 8},                                     // one descriptor for each scan kept and one taken
        {8000, 15, 2, 1},       {8000, 15, 1, std::nullopt},  // too few: the scans convert the rows
        {8000, 1, plenty, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.stations) + " stations, " + std::to_string(c.jobs) + " jobs, " +
                     std::to_string(c.spare) + " descriptors spare");
        const std::optional<std::size_t> in_flight = scans_in_flight_leaving_rows(c.stations, c.jobs, c.spare);
        EXPECT_EQ(in_flight, c.expected);
        if (in_flight && *in_flight > 1) {
            EXPECT_LE(*in_flight * c.stations * sizeof(StationScan), scan_memory_budget);
        }
    }
}

}  // namespace
}  // namespace stationspec::input
