// The run as a whole: the dialogue, the walk from file to file, and every way it ends.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "fixtures.h"
#include "harness.h"

namespace {

using namespace e2e;

// The length must match the 3 passed to spectrum_file and record; the 3 x 5 energy lines counted
// in the first test depend on it too.
const std::vector<double> frequencies = {0.05, 0.10, 0.15};
// Console output is compared byte for byte, so the padding counts: three spaces, eight characters,
// four spaces.
const std::string existing_180 = "   180.0000    ";

// One file per time step, named st19yymmddhh00.spc, station (2, 3) among others.
std::string step_file_name(int stamp) {
    char name[32];
    // Zero padding keeps the stamp at eight digits, so 80010106 gives st198001010600.spc. That is
    // 18 characters and a terminator, well inside the 32-byte buffer.
    std::snprintf(name, sizeof name, "st19%08d00.spc", stamp);
    return name;
}

// Three records share the stamp, and the middle one, at (2, 3), is the station that answers() asks
// for. Its 0.5 sets it apart from its neighbours, and the records around it make the run search
// past a wrong station first.
std::string one_step_file(int stamp, const std::string& line_end = "\n") {
    return spectrum_file(3, 35, 270.0, frequencies,
                         {record(stamp, 1, 1, 3, 35), record(stamp, 2, 3, 3, 35, 0.5), record(stamp, 4, 4, 3, 35)},
                         line_end);
}

// Nine answers, one to a line, in the order the program asks for them: first file, start, end,
// step, output name, station, then three more numbers. A line added or moved here shifts the later
// answers to the wrong prompts. The single name out.eng also leads to out.txt and out.dat.
std::string answers(const std::string& first, int start, int end, int step, const std::string& azimuth = "0") {
    return first + "\n" + std::to_string(start) + "\n" + std::to_string(end) + "\n" + std::to_string(step) +
           "\nout.eng\n2 3\n20\n0\n" + azimuth + "\n";
}

TEST(Run, WalksFromFileToFileUntilOneIsMissing) {
    const fs::path folder = scratch_folder();
    for (int stamp : {80010100, 80010106, 80010112}) write_file(folder / step_file_name(stamp), one_step_file(stamp));

    // A window from 0 to 99999999 holds the stamps used here, so the missing fourth file is what
    // stops the run.
    const RunResult result = run_program(folder, answers(step_file_name(80010100), 0, 99999999, 6));

    EXPECT_EQ(result.exit_status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    // Three files give three next names, because the name for 80010118 is printed before that file
    // turns out to be missing. Running out of files is a normal end, hence status 0 and an empty
    // error stream.
    EXPECT_EQ(result.out, run_window_prompts() + station_prompts() + banner(existing_180) +
                              next_name_line(step_file_name(80010106)) + next_name_line(step_file_name(80010112)) +
                              next_name_line(step_file_name(80010118)));
    EXPECT_EQ(count_lines(read_file(folder / "out.dat")), 3);
    // Two header lines, then one line per step; out.dat has the step lines without headers.
    EXPECT_EQ(count_lines(read_file(folder / "out.txt")), 2 + 3);
    // counts line, one frequency line, then per step a record line and 3 x 5 energy lines
    EXPECT_EQ(count_lines(read_file(folder / "out.eng")), 2 + 3 * 16);
}

TEST(Run, CrLfFilesGiveTheSameOutputsAsLfFiles) {
    // Both folders sit under one scratch folder, so the two runs can use the same relative names
    // and the same dialogue.
    const fs::path lf = scratch_folder() / "lf";
    const fs::path crlf_folder = lf.parent_path() / "crlf";
    for (int stamp : {80010100, 80010106}) {
        write_file(lf / step_file_name(stamp), one_step_file(stamp));
        write_file(crlf_folder / step_file_name(stamp), one_step_file(stamp, "\r\n"));
    }
    const std::string dialogue = answers(step_file_name(80010100), 0, 99999999, 6);
    const RunResult a = run_program(lf, dialogue);
    const RunResult b = run_program(crlf_folder, dialogue);
    EXPECT_EQ(a.exit_status, 0);
    EXPECT_EQ(b.exit_status, 0) << b.err;
    EXPECT_EQ(a.out, b.out);
    for (const char* name : {"out.eng", "out.txt", "out.dat"}) {
        EXPECT_EQ(read_file(lf / name), read_file(crlf_folder / name)) << name;
        // Two empty outputs would also compare equal, so the comparison above proves something
        // only together with this check.
        EXPECT_FALSE(read_file(lf / name).empty()) << name;
    }
}

TEST(Run, FirstFileWithoutTheStationEndsAtItsEndWithNothingOnTheConsole) {
    const fs::path folder = scratch_folder();
    // Neither record is at (2, 3). The second, at (2, 4), shares the first index, so a match on
    // that index alone would wrongly be taken for the station.
    write_file(
        folder / "st198001010000.spc",
        spectrum_file(3, 35, 270.0, frequencies, {record(80010100, 1, 1, 3, 35), record(80010100, 2, 4, 3, 35)}));
    const RunResult result = run_program(folder, answers("st198001010000.spc", 0, 99999999, 6));
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_NE(result.err.find("is not in the first time-step file"), std::string::npos) << result.err;
    EXPECT_EQ(result.out, run_window_prompts() + station_prompts());
    // The one entry is the spectrum file itself: the outputs are not created until the station has
    // been found.
    EXPECT_EQ(snapshot(folder).size(), 1u);
}

TEST(Run, OnlyTheFirstRecordOfTheStationInAFileIsUsed) {
    const fs::path folder = scratch_folder();
    // The second record of station (2, 3) carries a later stamp and 9.0 in place of 0.5. Were it
    // used as well, the series would gain a line, and stepping from it would name 80010112 instead
    // of 80010106.
    write_file(folder / step_file_name(80010100),
               spectrum_file(3, 35, 270.0, frequencies,
                             {record(80010100, 2, 3, 3, 35, 0.5), record(80010106, 2, 3, 3, 35, 9.0)}));
    const RunResult result = run_program(folder, answers(step_file_name(80010100), 0, 99999999, 6));
    EXPECT_EQ(result.exit_status, 0) << result.err;
    EXPECT_EQ(result.out, run_window_prompts() + station_prompts() + banner(existing_180) +
                              next_name_line(step_file_name(80010106)));
    const std::string series = read_file(folder / "out.dat");
    EXPECT_EQ(count_lines(series), 1);
    // The 17 characters end after the hour field: year 80, month 1, day 1, hour 0, which is the
    // stamp of the first record.
    EXPECT_EQ(series.substr(0, 17), "   0 80  1  1  0 ");
}

TEST(Run, FirstMatchBeforeTheWindowWritesHeadersOnlyAndStepsOn) {
    const fs::path folder = scratch_folder();
    for (int stamp : {80010100, 80010106}) write_file(folder / step_file_name(stamp), one_step_file(stamp));
    // The window starts at the second file's stamp, so the match at 80010100 comes too early to be
    // written but still prints the banner and sets the point to step from.
    const RunResult result = run_program(folder, answers(step_file_name(80010100), 80010106, 99999999, 6));
    EXPECT_EQ(result.exit_status, 0) << result.err;
    EXPECT_EQ(result.out, run_window_prompts() + station_prompts() + banner(existing_180) +
                              next_name_line(step_file_name(80010106)) + next_name_line(step_file_name(80010112)));
    const std::string series = read_file(folder / "out.dat");
    EXPECT_EQ(count_lines(series), 1);
    // Hour 6 shows that the single line comes from the second file and not from the early first
    // match.
    EXPECT_EQ(series.substr(0, 17), "   0 80  1  1  6 ");
}

TEST(Run, FirstMatchBeyondTheWindowLeavesTheHeadersAndEnds) {
    const fs::path folder = scratch_folder();
    write_file(folder / step_file_name(80010100), one_step_file(80010100));
    // The end 79123118 is six hours before the record's 80010100, so the first match is already
    // past the window.
    const RunResult result = run_program(folder, answers(step_file_name(80010100), 0, 79123118, 6));
    EXPECT_EQ(result.exit_status, 1) << result.err;
    EXPECT_NE(result.err.find("lies beyond the window's end"), std::string::npos) << result.err;
    EXPECT_EQ(result.out, run_window_prompts() + station_prompts() + banner(existing_180));
    // The files have been made by the time the window is checked: out.dat exists without lines,
    // while the other two hold their two header lines.
    EXPECT_EQ(read_file(folder / "out.dat"), "");
    EXPECT_EQ(count_lines(read_file(folder / "out.txt")), 2);
    EXPECT_EQ(count_lines(read_file(folder / "out.eng")), 2);
}

TEST(Run, TheLastStepInsideTheWindowOpensTheNextFileWithoutShowingIt) {
    const fs::path folder = scratch_folder();
    for (int stamp : {80010100, 80010106}) write_file(folder / step_file_name(stamp), one_step_file(stamp));
    // The window ends exactly on the first stamp, which still counts as inside: one series line is
    // written.
    const RunResult result = run_program(folder, answers(step_file_name(80010100), 0, 80010100, 6));
    EXPECT_EQ(result.exit_status, 0) << result.err;
    // No next name appears although the file for 80010106 exists. A run that merely lacks its next
    // file does print the name, so this silence belongs to the window's end.
    EXPECT_EQ(result.out, run_window_prompts() + station_prompts() + banner(existing_180));
    EXPECT_EQ(count_lines(read_file(folder / "out.dat")), 1);
}

// Each run has one file; the next name shows how the stamp was stepped.
TEST(Run, StepsAcrossDaysMonthsYearsAndLeapDays) {
    // Stamps read yymmddhh. 80022818 + 6 gives 80022900 because 1980 is a leap year, while
    // 81022818 + 6 goes straight to 81030100. Steps over 24 hours carry several days at once:
    // 80013000 + 72 passes 31 January and 1 February and lands on 80020200.
    struct Case {
        int stamp;
        int step;
        int next;
    } cases[] = {
        {80010118, 6, 80010200}, {80013118, 6, 80020100},  {80123118, 6, 81010100},  {80022818, 6, 80022900},
        {81022818, 6, 81030100}, {80010100, 24, 80010200}, {80010100, 48, 80010300}, {80013000, 72, 80020200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.stamp) + " + " + std::to_string(c.step));
        const fs::path folder = scratch_folder();
        write_file(folder / step_file_name(c.stamp), one_step_file(c.stamp));
        const RunResult result = run_program(folder, answers(step_file_name(c.stamp), 0, 99999999, c.step));
        EXPECT_EQ(result.exit_status, 0) << result.err;
        // The name is printed even though no such file exists, so one input file is enough to see
        // the result of the stepping.
        EXPECT_EQ(result.out, run_window_prompts() + station_prompts() + banner(existing_180) +
                                  next_name_line(step_file_name(c.next)));
    }
}

TEST(Run, AStepBelowOneHourIsRefusedBeforeAnyFileIsOpened) {
    // A step of 0 would name the same file again and -6 would walk backwards, so neither could
    // reach the window's end.
    for (int step : {0, -6}) {
        SCOPED_TRACE(step);
        const fs::path folder = scratch_folder();
        write_file(folder / step_file_name(80010100), one_step_file(80010100));
        const RunResult result = run_program(folder, answers(step_file_name(80010100), 0, 99999999, step));
        EXPECT_NE(result.exit_status, 0);
        EXPECT_NE(result.err.find("time step must be at least 1 hour"), std::string::npos) << result.err;
        // The console stops at the step prompt. The station prompts are absent, so the refusal
        // comes as soon as the step is read, not after the whole dialogue.
        EXPECT_EQ(result.out,
                  crlf({" Type the Varo directional data filename", "         (e.g., sjcspc199801010000.spc)", "  ",
                        " input starting time stamp (yymmddhh or 0)", " input ending time stamp (yymmddhh or 99999999)",
                        "  ", "   or n to output exact every n-hr data"}));
        EXPECT_EQ(snapshot(folder).size(), 1u);
    }
}

TEST(Run, AMalformedRowValueEndsTheRunNamingChannelFileAndLine) {
    const fs::path folder = scratch_folder();
    // line 5 is the record header, lines 6..12 the first row; the stray letter is on line 8
    std::string text = one_step_file(80010100);
    const std::size_t third_line_of_row = [&] {
        std::size_t at = 0;
        for (int n = 0; n < 7; ++n) at = text.find('\n', at) + 1;
        return at;
    }();
    // Seven characters replace seven, starting one past the line's first, so the line keeps its
    // length and the file its line count.
    text.replace(third_line_of_row + 1, 7, "0.0x000");
    write_file(folder / step_file_name(80010100), text);
    const RunResult result = run_program(folder, answers(step_file_name(80010100), 0, 99999999, 6));
    EXPECT_NE(result.exit_status, 0);
    // The damaged row belongs to the first record, at (1, 1), not to the chosen station. The run
    // still ends there, before the banner, so rows of other stations are checked as they are read
    // past.
    EXPECT_EQ(result.out, run_window_prompts() + station_prompts());
    EXPECT_NE(result.err.find("list-directed I/O syntax error"), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("channel 11, "), std::string::npos) << result.err;
    EXPECT_NE(result.err.find(step_file_name(80010100)), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("line 8"), std::string::npos) << result.err;
}

TEST(Run, TheEndOfTheAnswersEndsTheRunWithAMessage) {
    const fs::path folder = scratch_folder();
    write_file(folder / step_file_name(80010100), one_step_file(80010100));
    // The input stops after the starting stamp, so the read that fails is the one for the ending
    // stamp.
    const RunResult result = run_program(folder, step_file_name(80010100) + "\n0\n");
    EXPECT_NE(result.exit_status, 0);
    EXPECT_NE(result.err.find("end-of-file during read"), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("console"), std::string::npos) << result.err;
}

}  // namespace

namespace {

// A run that starts in 95 and reaches the end of February 96 keeps 29 February: the
// length of February is the stepped year's own. (The second file's record is stamped
// later than its name, as hindcast files after a gap are; the run follows the records.)
TEST(Run, ALeapFebruaryIsKeptInARunThatStartedTheYearBefore) {
    const fs::path folder = scratch_folder();
    const struct {
        const char* name;
        int stamp;
    } files[] = {{"st199512311800.spc", 95123118},
                 {"st199601011800.spc", 96022818},
                 {"st199602291800.spc", 96022918},
                 {"st199603011800.spc", 96030118}};
    for (const auto& f : files) write_file(folder / f.name, one_step_file(f.stamp));
    const RunResult result = run_program(folder, answers("st199512311800.spc", 0, 99999999, 24));
    EXPECT_EQ(result.exit_status, 0) << result.err;
    // From 95123118 the run steps to 96010118, whose file holds a record stamped 96022818. Another
    // 24 hours give 96022918, then 96030118, then the missing 96030218. Using the length of
    // February 1995 would skip the file of the 29th.
    EXPECT_EQ(result.out, run_window_prompts() + station_prompts() + banner(existing_180) +
                              next_name_line("st199601011800.spc") + next_name_line("st199602291800.spc") +
                              next_name_line("st199603011800.spc") + next_name_line("st199603021800.spc"));
    const std::string series = read_file(folder / "out.dat");
    // This must stop the test on failure, since substr throws when its start lies beyond the end
    // of a shorter series.
    ASSERT_EQ(count_lines(series), 4);
    EXPECT_EQ(series.substr(0, 17), "   0 95 12 31 18 ");
    // A series line takes 55 characters with its newline, so 55 * 2 is the start of the third
    // line.
    EXPECT_EQ(series.substr(55 * 2, 17), "   0 96  2 29 18 ");
    EXPECT_EQ(series.substr(55 * 3, 17), "   0 96  3  1 18 ");
}

// "ab.spc" has its dot at position 3: the eight stamp digits would fall before the name.
// The stamp goes into the ten characters before the dot of the file's own name; a file
// part shorter than that ends the run as a name without room does, whatever its folder.
TEST(Run, ANameWithNoRoomForTheStampEndsTheRunAfterTheStepIsWritten) {
    std::string message_for_nine_digits;
    // The parts before the dot have nine, two, nine and eight characters, one to eight short of
    // the ten needed. Counted with their folders, the last two would have twelve and seem long
    // enough.
    for (const std::string name : {"901010000.spc", "ab.spc", "in/801010000.spc", "in9/01010000.spc"}) {
        SCOPED_TRACE(name);
        const fs::path folder = scratch_folder();
        write_file(folder / name, one_step_file(80010100));
        const RunResult result = run_program(folder, answers(name, 0, 99999999, 6));
        EXPECT_NE(result.exit_status, 0);
        std::string message = result.err;
        const std::size_t at = message.find("\"" + name + "\"");
        // Without a match, at + 1 would wrap round to 0 and the replacement would overwrite the
        // start of the message.
        ASSERT_NE(at, std::string::npos) << message;
        // Putting the first case's name into each message lets the four be compared as equal text,
        // so they may differ in the quoted name and nowhere else.
        message.replace(at + 1, name.size(), "901010000.spc");
        if (message_for_nine_digits.empty()) message_for_nine_digits = message;
        EXPECT_EQ(message, message_for_nine_digits);
        EXPECT_EQ(result.out, run_window_prompts() + station_prompts() + banner(existing_180));
        // The first step is already in the outputs when the next name is built, so the failure
        // leaves one series line and, in out.txt, a line below the two headers.
        EXPECT_EQ(count_lines(read_file(folder / "out.dat")), 1);
        EXPECT_EQ(count_lines(read_file(folder / "out.txt")), 3);
    }
}

}  // namespace
