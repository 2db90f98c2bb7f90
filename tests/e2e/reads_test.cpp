// Reads that fail in the middle of a series, and lines without end: each ends the run with
// the reason, the channel, the file and the line, keeps the steps written before, and
// holds no more memory than a few blocks whatever the input.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "fixtures.h"
#include "harness.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define READS_TEST_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define READS_TEST_SANITIZED 1
#endif

namespace {

using namespace e2e;

const std::vector<double> frequencies = {0.05, 0.10, 0.15};
const std::string first_name = "st198001010000.spc";
const std::string second_name = "st198001010600.spc";
const std::string dialogue = first_name + "\n0\n99999999\n6\nout.eng\n2 3\n20\n10\n190\n";

std::string good_file(int stamp) {
    return spectrum_file(3, 35, 270.0, frequencies,
                         {record(stamp, 1, 1, 3, 35), record(stamp, 2, 3, 3, 35), record(stamp, 4, 4, 3, 35)});
}

bool says(const RunResult& result, std::initializer_list<std::string> parts) {
    for (const std::string& part : parts) {
        if (result.err.find(part) == std::string::npos) return false;
    }
    return true;
}

// Far more than any address space a run needs (its buffers and its largest grid take
// tens of MiB), far less than what holding a 64 MiB line three times over would take.
// The sanitizers reserve terabytes of address space, so under them no limit is set.
std::string memory_limit() {
#ifdef READS_TEST_SANITIZED
    return "";
#else
    return "ulimit -v 262144 &&";
#endif
}

TEST(Reads, ALaterFileThatOpensButFailsItsFirstReadEndsTheRunKeepingTheFirstStep) {
    const fs::path folder = scratch_folder();
    write_file(folder / first_name, good_file(80010100));
    // Reading /proc/self/mem at its start fails with EIO.
    fs::create_symlink("/proc/self/mem", folder / second_name);
    const RunResult result = run_program(folder, dialogue);
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_TRUE(
        says(result, {"read error (Input/output error), channel 11, file \"" + second_name + "\", before line 1"}))
        << result.err;
    const std::string series = read_file(folder / "out.dat");
    EXPECT_EQ(std::count(series.begin(), series.end(), '\n'), 1) << "the first step stays";
}

// The end of the n-th line from the one that starts at from on: the offset of its LF.
std::size_t end_of_line(const std::string& text, std::size_t from, int n) {
    std::size_t at = text.find('\n', from);
    for (int k = 1; k < n; ++k) at = text.find('\n', at + 1);
    return at;
}

int line_number_at(const std::string& text, std::size_t offset) {
    return int(std::count(text.begin(), text.begin() + std::ptrdiff_t(offset), '\n')) + 1;
}

// The station's own record, whose rows are read in full: its header line, and its first
// row, five values a line over seven lines.
struct OwnRecord {
    std::size_t header_start;
    std::size_t row_start;
};

OwnRecord own_record(const std::string& whole) {
    const std::size_t header_start = whole.find("80010100    2    3");
    return {header_start, whole.find('\n', header_start) + 1};
}

TEST(Reads, AReadWhoseValuesReachPastTheFirstFourMebibytesOfItsLineEndsTheRunNamingTheLine) {
    const std::string whole = good_file(80010100);
    const OwnRecord own = own_record(whole);
    const std::string huge(64u << 20, ' ');
    // The last value of the row's last line, " 0.00000", after 64 MiB of blanks.
    const std::size_t last_value = end_of_line(whole, own.row_start, 7) - 8;
    struct Case {
        const char* where;
        std::string text;
        int line;
    } cases[] = {
        {"line 1, one value of 64 Mi digits", std::string(64u << 20, '1') + "\n" + whole, 1},
        {"line 1, its second count after 64 MiB of blanks", "3" + huge + "35" + whole.substr(whole.find('\n')), 1},
        {"a row of the station, 64 MiB of blanks", whole.substr(0, own.row_start) + huge + whole.substr(own.row_start),
         line_number_at(whole, own.row_start)},
        {"a row of the station, 64 MiB of blanks before its last value",
         whole.substr(0, last_value) + huge + whole.substr(last_value), line_number_at(whole, last_value)},
        // Its fields lie in its first 41 columns, and a field that does not convert there
        // says the line is none of a spectrum file's.
        {"the station's record header, an x in its wind direction and 64 MiB after",
         whole.substr(0, own.row_start - 8) + " x" + huge + whole.substr(own.row_start - 1),
         line_number_at(whole, own.header_start)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.where);
        const fs::path folder = scratch_folder();
        write_file(folder / first_name, c.text);
        const RunResult result = run_program(folder, dialogue, memory_limit());
        EXPECT_EQ(result.exit_status, 1);
        EXPECT_TRUE(says(result, {"line too long (4 MiB or more), channel 11, file \"" + first_name + "\", line " +
                                  std::to_string(c.line)}))
            << result.err;
    }
}

// The rows of a station passed over are checked block by block as they stream past, so
// a row of a passed-over station with 64 MiB of blanks is read through within the limit.
TEST(Reads, APassedOverRowOfManyMebibytesIsCheckedWithinAMemoryLimit) {
    const std::string whole = good_file(80010100);
    const std::size_t row_start = [&] {
        std::size_t at = 0;
        for (int n = 0; n < 5; ++n) at = whole.find('\n', at) + 1;  // counts, 2 lines, frequencies, header
        return at;
    }();
    const fs::path plain = scratch_folder();
    write_file(plain / first_name, whole);
    const RunResult expected = run_program(plain, dialogue);
    ASSERT_EQ(expected.exit_status, 0) << expected.err;

    const fs::path folder = scratch_folder();
    write_file(folder / first_name, whole.substr(0, row_start) + std::string(64u << 20, ' ') + whole.substr(row_start));
    const RunResult result = run_program(folder, dialogue, memory_limit());
    EXPECT_EQ(result.exit_status, 0) << result.err;
    for (const char* name : {"out.eng", "out.txt", "out.dat"}) {
        EXPECT_EQ(read_file(folder / name), read_file(plain / name)) << name;
    }
}

// What follows the last value a read takes is passed over in blocks, never held: the run
// gives what the file without it gives, within the memory limit.
TEST(Reads, TextPastTheLastValueOfALineIsPassedOverHoweverLong) {
    const std::string whole = good_file(80010100);
    const OwnRecord own = own_record(whole);
    const fs::path plain = scratch_folder();
    write_file(plain / first_name, whole);
    const RunResult expected = run_program(plain, dialogue);
    ASSERT_EQ(expected.exit_status, 0) << expected.err;

    auto after = [&](std::size_t line_end, const std::string& text) {
        return whole.substr(0, line_end) + text + whole.substr(line_end);
    };
    const std::string other(64u << 20, 'x');
    struct Case {
        const char* where;
        std::string file;
        std::string answers;
    } cases[] = {
        {"line 1, 3 MiB after its counts", after(whole.find('\n'), " " + std::string(3u << 20, 'x')), dialogue},
        {"line 1, 64 MiB after its counts", after(whole.find('\n'), " " + other), dialogue},
        {"the station's record header, 64 MiB after its fields", after(own.row_start - 1, other), dialogue},
        {"a passed-over record's header, 64 MiB after its fields",
         after(whole.find('\n', whole.find("80010100    1    1")), other), dialogue},
        {"a row of the station, 64 MiB after its values", after(end_of_line(whole, own.row_start, 7), " " + other),
         dialogue},
        {"the console's first name, 64 MiB after its 30 characters", whole,
         first_name + std::string(30 - first_name.size(), ' ') + other + dialogue.substr(first_name.size())},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.where);
        const fs::path folder = scratch_folder();
        write_file(folder / first_name, c.file);
        const RunResult result = run_program(folder, c.answers, memory_limit());
        EXPECT_EQ(result.exit_status, 0) << result.err;
        EXPECT_EQ(result.out, expected.out);
        for (const char* name : {"out.eng", "out.txt", "out.dat"}) {
            EXPECT_EQ(read_file(folder / name), read_file(plain / name)) << name;
        }
    }
}

// A line without end after the values the read takes is read to the end of the file: the
// next read then finds the file's end, as a file that ends there would.
TEST(Reads, AnEndlessRestOfALineIsReadToTheFilesEndWithoutGrowingTheMemory) {
    const fs::path folder = scratch_folder();
    write_file(folder / first_name, "3 35 ");
    // Sparse: 512 MiB of NUL bytes, twice the memory limit, that take no room on disk.
    fs::resize_file(folder / first_name, std::uintmax_t(512) << 20);
    const RunResult result = run_program(folder, dialogue, memory_limit());
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_TRUE(says(result, {"end-of-file during read, channel 11, file \"" + first_name + "\", after line 1"}))
        << result.err;
}

TEST(Reads, AnEndlessLineOfNoValueEndsTheRunNamingTheLine) {
    const fs::path folder = scratch_folder();
    fs::create_symlink("/dev/zero", folder / first_name);
    const RunResult file = run_program(folder, dialogue, memory_limit());
    EXPECT_EQ(file.exit_status, 1);
    EXPECT_TRUE(says(file, {"line too long (4 MiB or more), channel 11, file \"" + first_name + "\", line 1"}))
        << file.err;

    // On the console, an answer after 5 MiB of blanks.
    const std::string late_answer =
        first_name + "\n" + std::string(5u << 20, ' ') + "0\n" + dialogue.substr(first_name.size() + 3);
    const RunResult console = run_program(folder, late_answer, memory_limit());
    EXPECT_EQ(console.exit_status, 1);
    EXPECT_TRUE(says(console, {"line too long (4 MiB or more), channel 5, console (standard input), line 2"}))
        << console.err;
}

// /dev/zero on the console gives a first name of 30 NUL bytes and then a line that never
// ends: it is passed over for as long as it comes, the memory staying within the limit
// (a growing buffer would pass the limit and end the run within the first second).
TEST(Reads, AnEndlessConsoleLineAfterTheNameIsPassedOverWithoutGrowingTheMemory) {
    const fs::path folder = scratch_folder();
    const fs::path capture = folder.parent_path() / (folder.filename().string() + ".console");
    fs::create_directories(capture);
    const std::string command = "cd '" + folder.string() + "' && " + memory_limit() + " timeout -s KILL 2 '" +
                                STATIONSPEC_BINARY + "' < /dev/zero > '" + (capture / "out").string() + "' 2> '" +
                                (capture / "err").string() + "'";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 128 + 9) << "still running when stopped";
    EXPECT_EQ(read_file(capture / "err").find("channel 5"), std::string::npos) << "no message of the program";
}

}  // namespace
