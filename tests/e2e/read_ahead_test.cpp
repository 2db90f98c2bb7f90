// The files ahead are scanned by worker threads, but only regular files: a FIFO among the
// names ahead would hold its reader until something writes to it, and a run that ends
// before it must not wait for that.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "fixtures.h"
#include "harness.h"

namespace {

using namespace e2e;

TEST(ReadAhead, AFifoAheadOfTheSeriesEndIsNeverOpened) {
    const std::vector<double> frequencies = {0.05, 0.10, 0.15};
    const fs::path folder = scratch_folder();
    write_file(folder / "st198001010000.spc",
               spectrum_file(3, 35, 270.0, frequencies, {record(80010100, 2, 3, 3, 35)}));
    // The second file is missing, so the series ends there; the third is a FIFO.
    ASSERT_EQ(::mkfifo((folder / "st198001011200.spc").c_str(), 0600), 0);
    const std::string answers = "st198001010000.spc\n0\n99999999\n6\nout.eng\n2 3\n20\n10\n190\n";
    // A run that waited on the FIFO would be ended by the timeout, with status 124.
    const RunResult result = run_program(folder, answers, "STATIONSPEC_JOBS=4 timeout 20");
    EXPECT_EQ(result.exit_status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    const std::string series = read_file(folder / "out.dat");
    EXPECT_EQ(std::count(series.begin(), series.end(), '\n'), 1);
}

}  // namespace
