// Settings and tables bounded by what the machine has: a number of jobs beyond the cores
// runs on the cores, a setting that is no number is refused before anything is asked or
// opened, and a stations table that is a folder, endless or holds control characters is
// refused naming it.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "fixtures.h"
#include "harness.h"

namespace {

using namespace e2e;

// Runs the built program in scratch folders and compares its exit status, output, messages and
// files with what is expected. The first test takes a run with one job as its reference and
// repeats it with huge numbers of jobs, each in a folder of its own with the same three time-step
// files, so that whole snapshots can be compared. The second gives bad settings and tables and
// expects the folder to stay as it was. Runs go in by arguments or by the dialogue's answers, with
// environment settings or a timeout put before the program as a prefix.
const std::vector<double> frequencies = {0.05, 0.10, 0.15};
const std::string first_name = "st198001010000.spc";
// One answer a line: first file, start, end, hours of a step, output, station, depth, boundary
// depth and azimuth. 0 and 99999999 leave the time window open. Only the position tells one answer
// from another, so the order must stay that of the questions.
const std::string dialogue = first_name + "\n0\n99999999\n6\nout.eng\n2 3\n20\n10\n190\n";

// The record of 1,1 stands before that of 2,3, so a run has to pass over a station it was not
// asked for.
std::string step_file(int stamp) {
    return spectrum_file(3, 35, 270.0, frequencies, {record(stamp, 1, 1, 3, 35), record(stamp, 2, 3, 3, 35)});
}

// The stamps are 6 hours apart, in the names as in the records, to match the step of 6 that the
// runs are given.
void write_series(const fs::path& folder) {
    write_file(folder / first_name, step_file(80010100));
    write_file(folder / "st198001010600.spc", step_file(80010106));
    write_file(folder / "st198001011200.spc", step_file(80010112));
}

std::vector<std::string> one_station(const std::vector<std::string>& more) {
    std::vector<std::string> arguments = {"--first", first_name, "--step", "6",        "--station",
                                          "2,3",     "--depth",  "20",     "--output", "out.eng"};
    arguments.insert(arguments.end(), more.begin(), more.end());
    return arguments;
}

TEST(Bounds, ManyMoreJobsThanCoresGiveTheOutputsOfOneJob) {
    const fs::path one = scratch_folder() / "one";
    fs::create_directories(one);
    write_series(one);
    const RunResult expected = run_with(one, one_station({"--jobs", "1"}));
    // Every comparison below is with this run, so the test stops here if it failed.
    ASSERT_EQ(expected.exit_status, 0) << expected.err;
    // 2147483647 is the largest signed 32-bit number; 4294967296 is 2 to the power 32, which would
    // become 0 if cut to 32 bits. Both must count as very many jobs, not as a bad number.
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        std::string prefix;
    } cases[] = {
        {"jobs-100000", one_station({"--jobs", "100000"}), ""},
        {"jobs-2147483647", one_station({"--jobs", "2147483647"}), ""},
        {"variable-4294967296", one_station({}), "STATIONSPEC_JOBS=4294967296"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path folder = one.parent_path() / c.name;
        fs::create_directories(folder);
        write_series(folder);
        // Thousands of threads would take minutes; the timeout ends such a run with 124.
        const RunResult result = run_with(folder, c.arguments, c.prefix + " timeout 60");
        EXPECT_EQ(result.exit_status, 0) << result.err;
        EXPECT_EQ(result.out, expected.out);
        // The inputs are in both snapshots and alike, so a difference can only come from what the
        // runs wrote.
        EXPECT_EQ(snapshot(folder), snapshot(one));
    }
    // The dialogue takes its jobs from the variable alone.
    const fs::path dialogue_one = one.parent_path() / "dialogue-one";
    const fs::path dialogue_many = one.parent_path() / "dialogue-many";
    for (const fs::path& folder : {dialogue_one, dialogue_many}) {
        fs::create_directories(folder);
        write_series(folder);
    }
    // The dialogue needs a reference of its own, because it answers 10 and 190 for the boundary
    // depth and the azimuth, which the command lines above leave out.
    const RunResult reference = run_program(dialogue_one, dialogue, "STATIONSPEC_JOBS=1");
    const RunResult many = run_program(dialogue_many, dialogue, "STATIONSPEC_JOBS=100000 timeout 60");
    EXPECT_EQ(many.exit_status, 0) << many.err;
    EXPECT_EQ(many.out, reference.out);
    EXPECT_EQ(snapshot(dialogue_many), snapshot(dialogue_one));
}

TEST(Bounds, RefusalsEndWithStatus2AndOneLineBeforeAnythingIsAskedOrMade) {
    // The length is given because a plain C string would end at the NUL: 19 characters up to
    // a.eng, the NUL, then 6 for b.eng and its newline make 26.
    const std::string nul_line = std::string("2 3 20 10 190 a.eng\0b.eng\n", 26);
    const std::string table_refusal =
        "stationspec: the stations table stations.txt, line 2: a control character (byte 0x00) in the line; "
        "a table holds only text (see stationspec --help)\n";
    struct Case {
        const char* name;
        std::vector<std::string> arguments;  // none: the dialogue
        std::string prefix;
        std::string err;
        // Rows that leave this out get an empty string, and no table is written for them.
        std::string table = {};  // stations.txt when not empty
    } cases[] = {
        {"the dialogue with a variable of no number",
         {},
         "STATIONSPEC_JOBS=four",
         "stationspec: STATIONSPEC_JOBS \"four\" is not a whole number of 1 or more (the files scanned at once)\n"},
        {"the command line with a variable of 0", one_station({}), "STATIONSPEC_JOBS=0",
         "stationspec: STATIONSPEC_JOBS \"0\" is not a whole number of 1 or more (the files scanned at once)\n"},
        {"a table line with a NUL",
         {"--first", first_name, "--step", "6", "--stations", "stations.txt"},
         "",
         table_refusal,
         "1 1 20 10 190 c.eng\n" + nul_line},
        {"a folder as the table",
         {"--first", first_name, "--step", "6", "--stations", "."},
         "",
         "stationspec: the stations table \".\" is a folder, not a file (see stationspec --help)\n"},
        {"an endless table",
         {"--first", first_name, "--step", "6", "--stations", "/dev/zero"},
         "timeout 20",
         "stationspec: the stations table /dev/zero, line 1: the line is longer than 1 MiB (a station is ni nj depth "
         "boundary_depth "
         "azimuth output) (see stationspec --help)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path folder = scratch_folder() / c.name;
        fs::create_directories(folder);
        write_file(folder / first_name, step_file(80010100));
        if (!c.table.empty()) write_file(folder / "stations.txt", c.table);
        // Taken after the inputs are written and before the run, so that any file made, changed or
        // removed by the run shows.
        const auto before = snapshot(folder);
        const RunResult result =
            c.arguments.empty() ? run_program(folder, dialogue, c.prefix) : run_with(folder, c.arguments, c.prefix);
        EXPECT_EQ(result.exit_status, 2);
        EXPECT_EQ(result.err, c.err);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(snapshot(folder), before);
    }
}

// A name of any length is shown by its start and its end, so that a message stays a line.
TEST(Bounds, ALongNameIsShownByItsStartAndEnd) {
    const fs::path folder = scratch_folder();
    // 5 + 100000 + 16 characters: far beyond what a file system takes as a name, yet below the 128
    // KiB that Linux allows for one argument, so the program does start.
    const std::string name = "start" + std::string(100000, 'x') + "198001010000.spc";
    const RunResult result =
        run_with(folder, {"--first", name, "--step", "6", "--station", "2,3", "--depth", "20", "--output", "out.eng"});
    // The status is 1 and not 2, as the arguments themselves are accepted and it is the opening of
    // the file that fails.
    EXPECT_EQ(result.exit_status, 1);
    // 150 characters are kept at each end: start and 145 x before the dots, 134 x and the 16 of
    // the stamp and extension after them.
    EXPECT_EQ(result.err, "stationspec: cannot open the first time-step file \"start" + std::string(145, 'x') + "..." +
                              std::string(134, 'x') + "198001010000.spc\": File name too long\n");
}

}  // namespace
