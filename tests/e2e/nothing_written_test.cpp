// A run that ends in order without converting a single time step is a failure: a script,
// GNU parallel or a batch array must not count it a success. Whatever it showed and made
// stays as it is.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixtures.h"
#include "harness.h"

namespace {

using namespace e2e;

// Three values, to agree with the count of 3 that step_file passes to spectrum_file and record.
const std::vector<double> frequencies = {0.05, 0.10, 0.15};

// The stamp fills eight zero-padded digits between a fixed 19 and 00, so 80010100 gives
// st198001010000.spc: 18 characters, well within the buffer.
std::string step_file_name(int stamp) {
    char name[32];
    std::snprintf(name, sizeof name, "st19%08d00.spc", stamp);
    return name;
}

// Each file holds two records of the same stamp, for 1,1 and 2,3. A case asking for 2,3 must
// therefore get past a record of another station first, and one asking for 7,7 finds none.
std::string step_file(int stamp) {
    return spectrum_file(3, 35, 270.0, frequencies, {record(stamp, 1, 1, 3, 35), record(stamp, 2, 3, 3, 35)});
}

struct NothingWritten {
    std::string name;
    // Must not be empty: the first entry names the file both runs start from.
    std::vector<std::pair<int, std::string>> files;  // stamp of the name, content
    int start;
    // 99999999 leaves the window open, as no eight-digit stamp is larger.
    int end;
    // The comma is required, since the test overwrites it to form the dialogue's answer.
    std::string station;  // "ni,nj"
    // Looked for in the errors of both runs, so it must be wording that the two share.
    std::string reason;   // part of the message
};

class NothingWrittenRuns : public testing::TestWithParam<NothingWritten> {};

// Each case runs twice on identical input, once by typed answers and once by options, in sibling
// folders so that neither run sees the other's output and the two snapshots can be compared at the
// end.
TEST_P(NothingWrittenRuns, EndWithStatus1AndAReasonInTheDialogueAndOnTheCommandLineAlike) {
    const NothingWritten& c = GetParam();
    const fs::path talk = scratch_folder() / "dialogue";
    const fs::path line = talk.parent_path() / "command_line";
    for (const fs::path& folder : {talk, line}) {
        fs::create_directories(folder);
        for (const auto& [stamp, content] : c.files) write_file(folder / step_file_name(stamp), content);
    }
    const std::string first = step_file_name(c.files.front().first);
    std::string station = c.station;
    station[station.find(',')] = ' ';
    // The answers go in the order the program asks for them. The last two zeros have no option in
    // the command below; the other answers match it one for one, which the snapshot comparison
    // relies on.
    const RunResult dialogue = run_program(talk, first + "\n" + std::to_string(c.start) + "\n" + std::to_string(c.end) +
                                                     "\n6\nout.eng\n" + station + "\n20\n0\n0\n");
    // EXPECT rather than ASSERT, so a failure here still lets the command-line run be checked.
    EXPECT_EQ(dialogue.exit_status, 1) << dialogue.err;
    EXPECT_NE(dialogue.err.find(c.reason), std::string::npos) << dialogue.err;
    EXPECT_NE(dialogue.err.find("no time step written"), std::string::npos) << dialogue.err;

    const RunResult command =
        run_with(line, {"--first", first, "--start", std::to_string(c.start), "--end", std::to_string(c.end), "--step",
                        "6", "--station", c.station, "--depth", "20", "--output", "out.eng"});
    EXPECT_EQ(command.exit_status, 1) << command.err;
    EXPECT_NE(command.err.find(c.reason), std::string::npos) << command.err;
    // Both leave the same files: the headers where the station was met, nothing else.
    EXPECT_EQ(snapshot(talk), snapshot(line));
}

// Stamps order as plain integers, year first: 79123118 is below 80010100, so that window closes
// before the only record, while 80020100 is above 80010106, so that one opens after the last. The
// lambda makes each name part of the test's name, so names must be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(
    Ends, NothingWrittenRuns,
    testing::Values(NothingWritten{"StationNotInTheFirstFile",
                                   {{80010100, step_file(80010100)}},
                                   0,
                                   99999999,
                                   "7,7",
                                   "station 7,7 is not in the first time-step file"},
                    NothingWritten{"EmptyFirstFile", {{80010100, ""}}, 0, 99999999, "2,3", "is empty"},
                    NothingWritten{"FirstMatchBeyondTheWindow",
                                   {{80010100, step_file(80010100)}},
                                   0,
                                   79123118,
                                   "2,3",
                                   "lies beyond the window's end 79123118"},
                    NothingWritten{"WindowAfterTheSeriesLastRecord",
                                   {{80010100, step_file(80010100)}, {80010106, step_file(80010106)}},
                                   80020100,
                                   99999999,
                                   "2,3",
                                   "lies after the series' last record of station 2,3 (stamp 80010106)"},
                    // A window between two records is no window after the series.
                    NothingWritten{"WindowBetweenTwoRecords",
                                   {{80010100, step_file(80010100)}, {80010106, step_file(80010106)}},
                                   80010102,
                                   80010104,
                                   "2,3",
                                   "no record of station 2,3 lies inside the window (80010102 to 80010104): the "
                                   "records on either side of it are stamp 80010100 and stamp 80010106"}),
    [](const testing::TestParamInfo<NothingWritten>& param) { return param.param.name; });

}  // namespace
