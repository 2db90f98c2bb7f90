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
    EXPECT_TRUE(says(result, {"read error (Input/output error), channel 11, file \"" + second_name + "\", before line 1"}))
        << result.err;
    const std::string series = read_file(folder / "out.dat");
    EXPECT_EQ(std::count(series.begin(), series.end(), '\n'), 1) << "the first step stays";
}

TEST(Reads, AFolderNamedLikeTheNextFileStillEndsTheSeriesInOrder) {
    const fs::path folder = scratch_folder();
    write_file(folder / first_name, good_file(80010100));
    fs::create_directory(folder / second_name);
    const RunResult result = run_program(folder, dialogue);
    EXPECT_EQ(result.exit_status, 0) << result.err;
    EXPECT_EQ(result.err, "");
}

TEST(Reads, LinesOfManyMebibytesEndTheRunNamingTheLineWithinAMemoryLimit) {
    const std::string whole = good_file(80010100);
    // The first row of the station's own record, which is read in full.
    const std::size_t row_start = whole.find('\n', whole.find("80010100    2    3")) + 1;
    const int row_line = int(std::count(whole.begin(), whole.begin() + std::ptrdiff_t(row_start), '\n')) + 1;
    const std::string huge(64u << 20, ' ');
    struct Case {
        const char* where;
        std::string text;
        int line;
    } cases[] = {
        {"line 1, one value of 64 Mi digits", std::string(64u << 20, '1') + "\n" + whole, 1},
        {"a row of the station, 64 MiB of blanks", whole.substr(0, row_start) + huge + whole.substr(row_start),
         row_line},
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

TEST(Reads, TextPastTheLastValueOfALineShorterThanTheLongestIsIgnored) {
    // 3 MiB of other text after the counts on line 1, within the memory limit: the run
    // gives what the file without them gives.
    const fs::path plain = scratch_folder() / "plain";
    const fs::path padded = plain.parent_path() / "padded";
    fs::create_directories(plain);
    fs::create_directories(padded);
    const std::string whole = good_file(80010100);
    write_file(plain / first_name, whole);
    const std::size_t line_end = whole.find('\n');
    write_file(padded / first_name, whole.substr(0, line_end) + " " + std::string(3u << 20, 'x') + whole.substr(line_end));
    const RunResult expected = run_program(plain, dialogue);
    const RunResult result = run_program(padded, dialogue, memory_limit());
    EXPECT_EQ(result.exit_status, expected.exit_status) << result.err;
    auto outputs = snapshot(padded);
    auto wanted = snapshot(plain);
    outputs.erase(first_name);
    wanted.erase(first_name);
    EXPECT_EQ(outputs, wanted);
}

TEST(Reads, AnEndlessLineEndsTheRunWithAMessageOnAFileAndOnTheConsole) {
    const fs::path folder = scratch_folder();
    fs::create_symlink("/dev/zero", folder / first_name);
    const RunResult file = run_program(folder, dialogue, memory_limit());
    EXPECT_EQ(file.exit_status, 1);
    EXPECT_TRUE(says(file, {"line too long (4 MiB or more), channel 11, file \"" + first_name + "\", line 1"}))
        << file.err;

    const fs::path capture = folder.parent_path() / (folder.filename().string() + ".console");
    fs::create_directories(capture);
    const std::string command = "cd '" + folder.string() + "' && " + memory_limit() + " '" + STATIONSPEC_BINARY +
                                "' < /dev/zero > '" + (capture / "out").string() + "' 2> '" +
                                (capture / "err").string() + "'";
    const int status = std::system(command.c_str());
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    const std::string err = read_file(capture / "err");
    EXPECT_NE(err.find("line too long (4 MiB or more), channel 5, console (standard input), line 1"),
              std::string::npos)
        << err;
}

}  // namespace
