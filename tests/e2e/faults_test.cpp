// Every way a run can fail: each case checks the exit status, what standard error says,
// and that every line written before the failure is in the output files.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "fixtures.h"
#include "harness.h"

namespace {

using namespace e2e;

// Starts the program in a scratch folder holding one or two small spectrum files, feeds answers to
// its prompts, and breaks one thing at a time: the text of a file, the answers, or the place the
// outputs go. good_file makes readable input and dialogue makes a full set of answers; a test
// spoils one of them, or the folder, before run_program takes both. The exit status, standard
// error, the prompts shown and the files left in the folder then tell how far the run got. A few
// cases are odd or oversized input that must still convert.
const std::vector<double> frequencies = {0.05, 0.10, 0.15};
const std::string first_name = "st198001010000.spc";
const std::string second_name = "st198001010600.spc";

// Station 2,3, which dialogue asks for, is the middle one of three records, so the run has to get
// past another station's record to reach it and has one more behind it. Only this record is given
// the value 0.5; the other two take the default.
std::string good_file(int stamp) {
    return spectrum_file(3, 35, 270.0, frequencies,
                         {record(stamp, 1, 1, 3, 35), record(stamp, 2, 3, 3, 35, 0.5), record(stamp, 4, 4, 3, 35)});
}

// Nine answers in the order of the prompts: first file, window start, window end, step, output
// name, station, and three numbers for the station. The window from 0 to 99999999 shuts no stamp
// out. Only the output name varies between tests, and the .txt and .dat names follow from it.
// answer_lines holds the same nine answers one by one, so a change here belongs there too.
std::string dialogue(const std::string& eng = "out.eng") {
    return first_name + "\n0\n99999999\n6\n" + eng + "\n2 3\n20\n10\n190\n";
}

// True when each part occurs somewhere in standard error; the order of the parts and the text
// between them do not matter.
bool says(const RunResult& result, std::initializer_list<std::string> parts) {
    for (const std::string& part : parts) {
        if (result.err.find(part) == std::string::npos) return false;
    }
    return true;
}

TEST(SpectrumFileFaults, AnEmptyFirstFileEndsTheRunAsAFailureWithNoFileMade) {
    const fs::path folder = scratch_folder();
    write_file(folder / first_name, "");
    const RunResult result = run_program(folder, dialogue());
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_NE(result.err.find("is empty; no time step written"), std::string::npos) << result.err;
    EXPECT_EQ(result.out, run_window_prompts());
    // The one file left is the empty input itself. The prompts checked above stop short of the
    // station's, so the empty file ends the run before the station is asked for.
    EXPECT_EQ(snapshot(folder).size(), 1u);
}

TEST(SpectrumFileFaults, AFileCutShortEndsTheRunWithAnEndOfFileMessage) {
    const std::string whole = good_file(80010100);
    auto cut_after_lines = [&](int lines, int extra) {
        std::size_t at = 0;
        for (int n = 0; n < lines; ++n) at = whole.find('\n', at) + 1;
        return whole.substr(0, at + std::size_t(extra));
    };
    // asked_station tells on which side of the station prompts the cut is met: the header and the
    // frequency list are read before them, the matrix rows after them.
    struct Case {
        const char* where;
        std::string text;
        bool asked_station;
    } cases[] = {
        {"inside header line 2", "3 35\n1 2\n", false},
        {"inside the frequency list", cut_after_lines(3, 9), false},
        {"inside a matrix row", cut_after_lines(7, 0), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.where);
        const fs::path folder = scratch_folder();
        write_file(folder / first_name, c.text);
        const RunResult result = run_program(folder, dialogue());
        EXPECT_NE(result.exit_status, 0);
        EXPECT_TRUE(says(result, {"end-of-file during read", "channel 11, ", first_name})) << result.err;
        EXPECT_EQ(result.out, run_window_prompts() + (c.asked_station ? station_prompts() : ""));
    }
}

TEST(SpectrumFileFaults, AStrayByteInARowEndsTheRunNamingTheLine) {
    // The second value holds a NUL byte, so its length of 7 is given; without it the string would
    // stop at "0.0". The literal is in two pieces because \0 followed by more zeros would be read
    // as one octal escape and swallow two of them.
    for (const std::string& bad : {std::string("0.0x000"), std::string("0.0\0"
                                                                       "000",
                                                                       7)}) {
        const fs::path folder = scratch_folder();
        std::string text = good_file(80010100);
        std::size_t line_6 = 0;
        for (int n = 0; n < 5; ++n) line_6 = text.find('\n', line_6) + 1;
        text.replace(line_6 + 1, 7, bad);
        write_file(folder / first_name, text);
        const RunResult result = run_program(folder, dialogue());
        EXPECT_NE(result.exit_status, 0);
        EXPECT_TRUE(says(result, {"list-directed I/O syntax error", "channel 11, ", first_name, "line 6"}))
            << result.err;
    }
}

TEST(SpectrumFileFaults, AStrayLetterInALaterRecordHeaderEndsTheRunInOrderKeepingEarlierSteps) {
    const fs::path folder = scratch_folder();
    write_file(folder / first_name, good_file(80010100));
    std::string second = good_file(80010106);
    // find gives the first match, so only the header of the first record, that of station 1,1,
    // gets the letter O in place of a zero. The records of the other two stations keep a readable
    // stamp.
    second.replace(second.find("80010106"), 8, "8001O106");
    write_file(folder / second_name, second);
    const RunResult result = run_program(folder, dialogue());
    EXPECT_EQ(result.exit_status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(count_lines(read_file(folder / "out.dat")), 1);
    EXPECT_EQ(count_lines(read_file(folder / "out.txt")), 3);
    // Two lines of file header (the counts and one line of frequencies), then 16 for the single
    // step: its own header line and 3 frequencies of 5 lines each. A second step would bring the
    // count to 34.
    EXPECT_EQ(count_lines(read_file(folder / "out.eng")), 2 + 16);
}

TEST(SpectrumFileFaults, AMegabyteLineReadsLikeAShortOne) {
    const fs::path plain = scratch_folder() / "plain";
    const fs::path long_line = plain.parent_path() / "long";
    write_file(plain / first_name, good_file(80010100));
    // the first row of the first record on one line, followed by a megabyte of values it ignores
    std::string text = good_file(80010100);
    std::size_t line_6 = 0;
    for (int n = 0; n < 5; ++n) line_6 = text.find('\n', line_6) + 1;
    std::size_t row_end = line_6;
    // The 35 values of the row take seven lines, 6 to 12. Joining them with spaces puts a complete
    // row at the head of the long line, so the values added behind it are surplus.
    for (int n = 0; n < 7; ++n) row_end = text.find('\n', row_end) + 1;
    std::string row = text.substr(line_6, row_end - line_6);
    std::replace(row.begin(), row.end(), '\n', ' ');
    std::string extra;
    while (extra.size() < (1u << 20)) extra += " 9.99999";
    // The added text is 131072 copies of eight characters, 1048576 in all. The single line end put
    // back here closes the joined line, so the next row still starts on a line of its own.
    text.replace(line_6, row_end - line_6, row + extra + "\n");
    write_file(long_line / first_name, text);
    const RunResult a = run_program(plain, dialogue());
    const RunResult b = run_program(long_line, dialogue());
    EXPECT_EQ(a.exit_status, 0) << a.err;
    EXPECT_EQ(b.exit_status, 0) << b.err;
    // Equal prompts and equal output files show that none of the surplus 9.99999 values was taken
    // for data.
    EXPECT_EQ(a.out, b.out);
    for (const char* name : {"out.eng", "out.txt", "out.dat"})
        EXPECT_EQ(read_file(plain / name), read_file(long_line / name));
}

TEST(SpectrumFileFaults, FilesBeyondFiftyFrequenciesOrFourHundredDirectionsAreConverted) {
    // The line counts are those expected in the .eng file. For 60 by 35 the total is 1 + 6 + 1 +
    // 60 * 5 = 308 lines, and for 3 by 500 it is 1 + 1 + 1 + 3 * 72 = 219.
    struct Case {
        int nf;
        int nd;
        int frequency_lines;
        int lines_per_frequency;
        const char* counts;
    } cases[] = {{60, 35, 6, 5, " 60 35"}, {3, 500, 1, 72, "  3500"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.counts);
        const fs::path folder = scratch_folder();
        std::vector<double> f;
        for (int i = 0; i < c.nf; ++i) f.push_back(0.04 + 0.005 * i);
        write_file(folder / first_name,
                   spectrum_file(c.nf, c.nd, 270.0, f, {record(80010100, 2, 3, c.nf, c.nd, 0.25, 18)}));
        const RunResult result = run_program(folder, dialogue());
        EXPECT_EQ(result.exit_status, 0) << result.err;
        const std::string eng = read_file(folder / "out.eng");
        // Each count is three characters wide, so with CR LF the first line is eight bytes. 500
        // fills its column, which is why 3 and 500 stand together as "  3500" with no blank
        // between them.
        EXPECT_EQ(eng.substr(0, 8), std::string(c.counts) + "\r\n");
        EXPECT_EQ(count_lines(eng), 1 + c.frequency_lines + 1 + c.nf * c.lines_per_frequency);
        EXPECT_EQ(count_lines(read_file(folder / "out.dat")), 1);
    }
}

const std::vector<std::string> answer_lines = {first_name, "0", "99999999", "6", "out.eng", "2 3", "20", "10", "190"};

TEST(ConsoleFaults, TheAnswersEndingAtAnyPromptEndTheRunWithAMessage) {
    // given runs from 0, no answer at all, to 8, where only the last one is missing. The full set
    // of nine is left out, since it would convert.
    for (std::size_t given = 0; given < answer_lines.size(); ++given) {
        SCOPED_TRACE(given);
        const fs::path folder = scratch_folder();
        write_file(folder / first_name, good_file(80010100));
        std::string answers;
        for (std::size_t n = 0; n < given; ++n) answers += answer_lines[n] + "\n";
        const RunResult result = run_program(folder, answers);
        EXPECT_NE(result.exit_status, 0);
        EXPECT_TRUE(says(result, {"end-of-file during read", "console"})) << result.err;
        // the output files exist only once the last answer has been given
        EXPECT_EQ(snapshot(folder).size(), 1u);
    }
}

TEST(ConsoleFaults, AMalformedAnswerAtAnyNumericPromptEndsTheRunWithAMessage) {
    // Positions in answer_lines counted from 0. 0 and 4 are left out because they are file names,
    // for which "abc" is no malformed answer.
    for (std::size_t prompt : {1u, 2u, 3u, 5u, 6u, 7u, 8u}) {
        SCOPED_TRACE(prompt);
        const fs::path folder = scratch_folder();
        write_file(folder / first_name, good_file(80010100));
        std::string answers;
        for (std::size_t n = 0; n < answer_lines.size(); ++n) answers += (n == prompt ? "abc" : answer_lines[n]) + "\n";
        const RunResult result = run_program(folder, answers);
        EXPECT_NE(result.exit_status, 0);
        EXPECT_TRUE(says(result, {"list-directed I/O syntax error", "console"})) << result.err;
        EXPECT_EQ(snapshot(folder).size(), 1u);
    }
}

// Only a CR just before the LF is part of the line end: one that ends the answers, with no
// LF after it, is part of the last answer, which is then no number.
TEST(ConsoleFaults, ACarriageReturnEndsTheLastAnswerOnlyBeforeALineFeed) {
    // In "190\r\r\n" the line end takes one CR and the other stays in the answer. "0\r" shows that
    // the refusal does not depend on which number the CR follows.
    const struct {
        const char* last_answer;
        bool converted;
    } cases[] = {{"190\r\n", true}, {"190", true}, {"190\r", false}, {"190\r\r\n", false}, {"0\r", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.last_answer)));
        const fs::path folder = scratch_folder();
        write_file(folder / first_name, good_file(80010100));
        std::string answers;
        for (std::size_t n = 0; n + 1 < answer_lines.size(); ++n) answers += answer_lines[n] + "\n";
        const RunResult result = run_program(folder, answers + c.last_answer);
        if (c.converted) {
            EXPECT_EQ(result.exit_status, 0) << result.err;
            // The input and the three outputs. A refused answer leaves the input alone.
            EXPECT_EQ(snapshot(folder).size(), 4u);
        } else {
            EXPECT_NE(result.exit_status, 0);
            EXPECT_TRUE(says(result, {"list-directed I/O syntax error, channel 5, console (standard input), line 9"}))
                << result.err;
            EXPECT_EQ(snapshot(folder).size(), 1u);
        }
    }
}

TEST(OutputFaults, AnOutputFileThatCannotBeCreatedEndsTheRunNamingChannelAndFile) {
    // failing is the file the message must name, which need not be the name typed: in the second
    // case out.eng is typed and can be made, but out.txt, derived from it, cannot.
    struct Case {
        const char* what;
        std::string eng;
        std::string failing;
        const char* channel;
    } cases[] = {
        {"missing folder", "nodir/out.eng", "nodir/out.eng", "18"},
        {"a folder in the way", "out.eng", "out.txt", "15"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path folder = scratch_folder();
        write_file(folder / first_name, good_file(80010100));
        // Made in both cases but in the way only in the second; in the first the outputs go to
        // nodir, which does not exist.
        fs::create_directory(folder / "out.txt");
        const RunResult result = run_program(folder, dialogue(c.eng));
        EXPECT_NE(result.exit_status, 0);
        EXPECT_TRUE(says(result, {c.failing, c.channel})) << result.err;
        // The full set of prompts and the banner are out by now, so the outputs are opened only
        // after the last answer has been taken.
        EXPECT_EQ(result.out, run_window_prompts() + station_prompts() + banner("   180.0000    "));
        if (c.failing == "out.txt") {
            // The .eng file had been opened before .txt failed. It stays behind, with nothing
            // written in it.
            EXPECT_EQ(read_file(folder / "out.eng"), "");
        }
    }
}

TEST(OutputFaults, AReadOnlyFolderEndsTheRunWithTheReason) {
    // Permissions do not hold for root, so as root the program runs as the unprivileged
    // user "nobody", for whom the folder is read-only.
    std::string prefix;
    if (::geteuid() == 0) {
        // Looked up before anything is set up, so a machine without the tool skips the test and
        // does not report a failure that has nothing to do with the program.
        if (std::system("command -v setpriv > /dev/null") != 0) GTEST_SKIP() << "no setpriv to run as another user";
        prefix = "setpriv --reuid=65534 --regid=65534 --clear-groups";
    }
    const fs::path folder = scratch_folder();
    write_file(folder / first_name, good_file(80010100));
    fs::create_directory(folder / "ro");
    const auto open_to_all = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                             fs::perms::others_read | fs::perms::others_exec;
    // The other user must be able to pass through each folder on the way down to the scratch
    // folder, so read and search rights are added to it and its parents, below the temporary
    // folder. A path that is its own parent is the root, which ends the climb if the temporary
    // folder is never met.
    for (fs::path p = folder; p != p.parent_path() && p != fs::temp_directory_path(); p = p.parent_path()) {
        fs::permissions(p, open_to_all, fs::perm_options::add);
    }
    // Without an option this call replaces the rights instead of adding to them, so no one is left
    // with write permission, the owner included.
    fs::permissions(folder / "ro", fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                       fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
    const RunResult result = run_program(folder, dialogue("ro/out.eng"), prefix);
    // Given back as soon as the run is over, so that an ordinary user can delete whatever a
    // failing run might have left inside.
    fs::permissions(folder / "ro", fs::perms::owner_all);
    EXPECT_NE(result.exit_status, 0);
    EXPECT_TRUE(says(result, {"ro/out.eng", "channel 18, ", "Permission denied"})) << result.err;
    EXPECT_TRUE(fs::is_empty(folder / "ro"));
}

// Each output in turn is the one that cannot be written. The other two must not exist at all
// afterwards; being there but empty would fail the test as well.
TEST(OutputFaults, AFullDiskEndsTheRunAndNoFileHoldsAStepTheOthersLack) {
    struct Case {
        const char* full;
        const char* channel;
    } cases[] = {{"out.eng", "18"}, {"out.txt", "15"}, {"out.dat", "19"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.full);
        const fs::path folder = scratch_folder();
        write_file(folder / first_name, good_file(80010100));
        write_file(folder / second_name, good_file(80010106));
        // /dev/full can be opened, but writing to it fails with "No space left on device". The
        // link therefore lets the run get past opening the file and fail when it writes.
        fs::create_symlink("/dev/full", folder / c.full);
        const RunResult result = run_program(folder, dialogue());
        EXPECT_NE(result.exit_status, 0);
        EXPECT_TRUE(says(result, {c.full, c.channel, "No space left on device"})) << result.err;
        // The first time step, which one file could not take, is in none of them.
        for (const char* other : {"out.eng", "out.txt", "out.dat"}) {
            if (std::string(other) != c.full) {
                EXPECT_FALSE(fs::exists(folder / other)) << other;
            }
        }
    }
}

// A typed name ending in .txt or .dat is the very name that the second or third output would get.
// The name without an extension is refused at the same point.
TEST(OutputFaults, AnOutputNameThatWouldOverwriteTheInputOrAnotherOutputIsRefused) {
    for (const std::string& eng :
         {first_name, std::string("st198001010000.txt"), std::string("x.dat"), std::string("noext")}) {
        SCOPED_TRACE(eng);
        const fs::path folder = scratch_folder();
        write_file(folder / first_name, good_file(80010100));
        const auto before = snapshot(folder);
        const RunResult result = run_program(folder, dialogue(eng));
        EXPECT_NE(result.exit_status, 0);
        EXPECT_FALSE(result.err.empty());
        // The station prompts are missing here, so the name is refused before the station is asked
        // for, and the snapshot below shows that the input is untouched.
        EXPECT_EQ(result.out, run_window_prompts());
        EXPECT_EQ(snapshot(folder), before);
    }
}

}  // namespace
