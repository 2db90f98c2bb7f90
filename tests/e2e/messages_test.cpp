// Messages in the user's words: a read that fails says what was expected there, a
// station's failure is told once, and a depth transform that adds energy or takes most of
// it away is warned of.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixtures.h"
#include "harness.h"

namespace {

using namespace e2e;

// Their count must equal the 3 given to spectrum_file() and record(); the Frequencies fault below
// expects it in its message.
const std::vector<double> frequencies = {0.05, 0.10, 0.15};
// Stamps are yymmddhh and lie six hours apart, to suit the step of 6 that the tests give.
const std::vector<int> stamps = {80010100, 80010106, 80010112};

// For 80010100 this gives st198001010000.spc. The century is fixed and an int drops a leading
// zero, so a stamp needs its full eight digits.
std::string step_file_name(int stamp) { return "st19" + std::to_string(stamp) + "00.spc"; }

// Station 2,3 has its energy in bin 18 (the centre of the half plane), 4,4 in bin 1 (its edge).
std::string step_file(int stamp) {
    // The order matters: 2,3 comes first and 4,4 last. SkippedRow needs a record to pass over on
    // the way to 4,4, and the station failure test damages the file's last value.
    return spectrum_file(3, 35, 270.0, frequencies,
                         {record(stamp, 2, 3, 3, 35, 0.5, 18), record(stamp, 4, 4, 3, 35, 0.5, 1)});
}

// One good answer for each prompt of the dialogue, in the order asked. An answer at index n stands
// on line n + 1 of the input, which is the line the messages name.
const std::vector<std::string> answers = {
    step_file_name(stamps[0]), "0", "99999999", "6", "out.eng", "2 3", "20", "10", "190"};

struct AnswerCase {
    std::size_t prompt;  // the answer given as "abc"; past the last: the answers end there
    std::string err;
};

class AnswerMessages : public testing::TestWithParam<AnswerCase> {};

TEST_P(AnswerMessages, SayWhatTheAnswerMustBe) {
    const fs::path folder = scratch_folder();
    write_file(folder / step_file_name(stamps[0]), step_file(stamps[0]));
    std::string given;
    for (std::size_t n = 0; n < answers.size() && n <= GetParam().prompt; ++n) {
        given += (n == GetParam().prompt ? "abc" : answers[n]) + "\n";
    }
    // A prompt past the nine answers means an input that ends early: three good lines and then
    // nothing, so the time step is the first answer missing.
    if (GetParam().prompt >= answers.size()) given = answers[0] + "\n0\n99999999\n";
    const RunResult result = run_program(folder, given);
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.err, "stationspec: " + GetParam().err + "\n");
}

// GoogleTest evaluates the instantiation's values when it registers the tests at start-up of main,
// after the strings of this file are built, so they may use it.
const std::string console = ", channel 5, console (standard input), line ";
// Prompts 0 and 4 have no row: they ask for file names, for which "abc" is no syntax error. The 99
// stands for any number past the last answer.
INSTANTIATE_TEST_SUITE_P(
    Each, AnswerMessages,
    testing::Values(AnswerCase{1, "list-directed I/O syntax error" + console +
                                      "2: the starting time stamp answer must be a whole number yymmddhh, or 0"},
                    AnswerCase{2, "list-directed I/O syntax error" + console +
                                      "3: the ending time stamp answer must be a whole number yymmddhh, or 99999999"},
                    AnswerCase{3, "list-directed I/O syntax error" + console +
                                      "4: the time step answer must be a whole number of hours"},
                    AnswerCase{5, "list-directed I/O syntax error" + console +
                                      "6: the location answer must be two whole numbers ni,nj, as in 118,11"},
                    AnswerCase{6, "list-directed I/O syntax error" + console +
                                      "7: the station depth answer must be a number of metres"},
                    AnswerCase{7, "list-directed I/O syntax error" + console +
                                      "8: the boundary depth answer must be a number of metres, or 0 to skip"},
                    AnswerCase{8, "list-directed I/O syntax error" + console +
                                      "9: the revised azimuth answer must be a number of degrees, or 0 to skip"},
                    AnswerCase{
                        99,
                        "end-of-file during read, channel 5, console (standard input), after line 3: the answers end "
                        "before the time step (a whole number of hours)"}));

struct FileFault {
    std::string name;
    // Only the first occurrence is replaced, so from has to be a text whose first place in the
    // file is the one meant.
    std::string from, to;  // the first file's text with from replaced by to
    std::string err_end;
};

class FileFaultMessages : public testing::TestWithParam<FileFault> {};

TEST_P(FileFaultMessages, SayWhatTheFileShouldHoldThere) {
    const fs::path folder = scratch_folder();
    std::string text = step_file(stamps[0]);
    // A from that does not occur makes find() return npos, and replace() then throws
    // std::out_of_range: a changed fixture fails the test and does not pass an undamaged file.
    text.replace(text.find(GetParam().from), GetParam().from.size(), GetParam().to);
    write_file(folder / step_file_name(stamps[0]), text);
    // Asks for station 4,4, the second record, so the program must get past 2,3 first. The two
    // closing zeros skip the depth transform and the revised azimuth.
    const RunResult result = run_program(folder, answers[0] + "\n0\n99999999\n6\nout.eng\n4 4\n20\n0\n0\n");
    EXPECT_EQ(result.exit_status, 1);
    // Only the end is compared, the line number and what was expected there; the wording before it
    // is left open. The count of line ends then makes sure that the message is a single line.
    EXPECT_TRUE(result.err.ends_with(GetParam().err_end + "\n")) << result.err;
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
}

INSTANTIATE_TEST_SUITE_P(Each, FileFaultMessages,
                         testing::Values(FileFault{"Counts", "3 35\n", "3 x\n",
                                                   "line 1: expected header line 1: nf and nd, the numbers of "
                                                   "frequencies and directions"},
                                         FileFault{"ReferenceAngle", "270.0000", "east",
                                                   "line 3: expected header line 3: four numbers, the third the "
                                                   "reference angle"},
                                         FileFault{"Frequencies", "0.15000", "0.1y",
                                                   "line 4: expected the header's 3 frequencies"},
                                         // The first row of station 2,3, which the scan for 4,4 passes over.
                                         FileFault{"SkippedRow", "\n 0.00000", "\n x.00000",
                                                   "line 6: expected the record's 3 rows of 35 numbers (its "
                                                   "energies, one row a frequency)"}),
                         [](const testing::TestParamInfo<FileFault>& fault) { return fault.param.name; });

TEST(StationFailure, IsToldOnceOnStandardErrorAndTheSummarySaysWhere) {
    const fs::path folder = scratch_folder();
    write_file(folder / step_file_name(stamps[0]), step_file(stamps[0]));
    std::string second = step_file(stamps[1]);
    // A stray letter in the last row of station 4,4, the file's last record.
    second.replace(second.rfind("0.00000"), 7, "0.0000x");
    write_file(folder / step_file_name(stamps[1]), second);
    // The columns are ni, nj, station depth, boundary depth, azimuth and output. Both stations
    // have zeros for boundary depth and azimuth, so the damaged file is the one thing that can go
    // wrong.
    write_file(folder / "stations.txt", "2 3 20 0 0 a.eng\n4 4 20 0 0 b.eng\n");
    const RunResult result =
        run_with(folder, {"--first", step_file_name(stamps[0]), "--step", "6", "--stations", "stations.txt"});
    EXPECT_EQ(result.exit_status, 1);
    // The file by its role: the dialogue's channel numbers are for the dialogue.
    const std::string message = "list-directed I/O syntax error, time-step file \"" + step_file_name(stamps[1]) + "\"";
    // Standard output gets the summary line with a pointer to standard error, not the message
    // itself. It counts 1 time step for b.eng, the one from the undamaged first file.
    EXPECT_EQ(result.out.find(message), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("b.eng: 1 time step, failed (see standard error)\n"), std::string::npos) << result.out;
    const std::size_t told = result.err.find("stationspec: station 4,4 (b.eng): " + message);
    // Has to be an ASSERT: the next check adds 1 to the position of the first match, and npos + 1
    // would wrap to 0 and search from the start again.
    ASSERT_NE(told, std::string::npos) << result.err;
    // Looks for the message again from one character past its first place; finding none proves
    // that it was told once.
    EXPECT_EQ(result.err.find(message, result.err.find(message) + 1), std::string::npos) << result.err;
}

struct Transform {
    std::string name;
    std::string station;  // "ni nj"
    std::string depths;   // "station boundary"
    std::string err;      // the whole of standard error
};

class TransformWarnings : public testing::TestWithParam<Transform> {};

TEST_P(TransformWarnings, AreGivenOnceAtTheEnd) {
    const fs::path folder = scratch_folder();
    // Three files make three time steps, the "3 of 3" of the expected warning. A warning given at
    // each step would show up three times and fail the comparison.
    for (int stamp : stamps) write_file(folder / step_file_name(stamp), step_file(stamp));
    // Puts the station, the depths, an azimuth of 0 and the output together, as in "2 3 20 10 0
    // a.eng".
    write_file(folder / "stations.txt", GetParam().station + " " + GetParam().depths + " 0 a.eng\n");
    const RunResult result =
        run_with(folder, {"--first", step_file_name(stamps[0]), "--step", "6", "--stations", "stations.txt"});
    // A warning leaves the exit status at 0, unlike a station's failure.
    EXPECT_EQ(result.exit_status, 0) << result.err;
    EXPECT_EQ(result.err, GetParam().err);
}

const std::string warning_2_3 = "stationspec: station 2,3 (a.eng): warning: ";
const std::string warning_4_4 = "stationspec: station 4,4 (a.eng): warning: ";

// The first and last rows have the same depths, 20 and 10, and differ in where the energy lies: at
// the centre enough is kept for no warning, at the edge 18.4 % is left, below the half that sets
// it off. A boundary depth of 0 skips the transform, so edge energy alone does not warn. The
// shallower station is warned of even with its energy at the centre, since the factor told is that
// of the most oblique directions.
INSTANTIATE_TEST_SUITE_P(
    Each, TransformWarnings,
    testing::Values(
        Transform{"DeeperStationCentreEnergy", "2 3", "20 10", ""}, Transform{"NoTransform", "4 4", "20 0", ""},
        Transform{"ShallowerStation", "2 3", "10 20",
                  warning_2_3 + "the station depth 10 m is shallower than the boundary depth 20 m, so the depth "
                                "transform added energy (the most oblique directions' 5.4266305 times)\n"},
        Transform{"MostEnergyTakenAway", "4 4", "20 10",
                  warning_4_4 + "the depth transform took more than half of the energy away in 3 of 3 time steps (it "
                                "kept 18.4 % at the least)\n"}),
    [](const testing::TestParamInfo<Transform>& transform) { return transform.param.name; });

}  // namespace
