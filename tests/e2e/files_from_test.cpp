// A series listed in a file or on standard input (--files-from) is the series of --files:
// the same outputs byte for byte, with comments, blank lines and CR LF ends skipped.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "fixtures.h"
#include "harness.h"

namespace {

using namespace e2e;

// Checks that a series named in a list file, or piped in, gives the same result as the same files
// named on the command line. write_series lays out four equal input files in the folder of each
// run, station puts the shared options after the words that name the series, and outputs reads
// back the three results. The run by --files comes first, because the other two are measured
// against it. A second test covers the refusals. As an example of the names, stamp 80010100 gives
// ff198001010000.spc.
std::string step_name(int stamp) {
    char name[32];
    std::snprintf(name, sizeof name, "ff19%08d00.spc", stamp);
    return name;
}

const std::vector<int> stamps = {80010100, 80010106, 80010112, 80010118};

void write_series(const fs::path& folder) {
    const std::vector<double> frequencies = {0.05, 0.10, 0.15};
    for (int stamp : stamps) {
        write_file(folder / "in" / step_name(stamp),
                   spectrum_file(3, 35, 270.0, frequencies, {record(stamp, 2, 3, 3, 35, 0.6, 19)}));
    }
}

// The words that name the series go first. --files takes names up to the next option, so --step
// also marks the end of the list.
std::vector<std::string> station(std::vector<std::string> series) {
    for (const char* word : {"--step", "6", "--station", "2,3", "--depth", "20", "--output", "out.eng"})
        series.emplace_back(word);
    return series;
}

std::vector<std::string> outputs(const fs::path& folder) {
    return {read_file(folder / "out.eng"), read_file(folder / "out.txt"), read_file(folder / "out.dat")};
}

TEST(FilesFrom, AListInAFileOrOnStandardInputWritesWhatTheSameFilesGivenByFilesWrite) {
    const fs::path root = scratch_folder();
    std::vector<std::string> listed = {"--files"};
    for (int stamp : stamps) listed.push_back("in/" + step_name(stamp));
    write_series(root / "files");
    const RunResult by_files = run_with(root / "files", station(listed));
    // Asserted rather than expected: if the run by --files failed, the comparisons with it would
    // prove nothing.
    ASSERT_EQ(by_files.exit_status, 0) << by_files.err;
    ASSERT_EQ(std::count(by_files.out.begin(), by_files.out.end(), '\n'), 2) << by_files.out;

    // Comments, blank and blank-looking lines, CR LF ends and a last line without its end.
    const std::string list = "# made by find\r\n\r\nin/" + step_name(stamps[0]) + "\r\n   # the second\nin/" +
                             step_name(stamps[1]) + "\n \t\nin/" + step_name(stamps[2]) + "\nin/" +
                             step_name(stamps[3]);
    write_series(root / "named");
    write_file(root / "named" / "list.txt", list);
    const RunResult by_list = run_with(root / "named", station({"--files-from", "list.txt"}));
    EXPECT_EQ(by_list.exit_status, 0) << by_list.err;
    EXPECT_EQ(by_list.out, by_files.out);
    EXPECT_EQ(outputs(root / "named"), outputs(root / "files"));

    write_series(root / "piped");
    // The list is fed in as standard input, which "-" stands for. Its last name has no line end
    // and must still count.
    StartedProgram piped(root / "piped", list, {}, station({"--files-from", "-"}));
    const RunResult by_pipe = piped.wait();
    EXPECT_EQ(by_pipe.exit_status, 0) << by_pipe.err;
    EXPECT_EQ(outputs(root / "piped"), outputs(root / "files"));
}

TEST(FilesFrom, RefusedWhereTheListCannotBeTheSeries) {
    const fs::path folder = scratch_folder();
    write_series(folder);
    // This list can be opened but holds only a comment and a blank line. The cases that name the
    // series two ways use it as well, and there the conflict has to be reported, not the empty
    // list.
    write_file(folder / "empty", "# nothing yet\n\n");
    const struct {
        std::vector<std::string> arguments;
        std::string err;
    } cases[] = {
        {station({"--files-from", "none.txt"}),
         "--files-from \"none.txt\" cannot be opened (No such file or directory)"},
        {station({"--files-from", "empty"}), "--files-from \"empty\" names no file"},
        {station({"--files-from", "empty", "--files", "in/" + step_name(stamps[0])}),
         "--files and --files-from name the series two ways; give one"},
        {station({"--files-from", "empty", "--first", "in/" + step_name(stamps[0])}),
         "--files-from and --first name the series two ways; give one"},
        {station({"--first", "-"}), "--first - : standard input has no name to derive the next file's name from"},
    };
    for (const auto& c : cases) {
        const RunResult refused = run_with(folder, c.arguments);
        EXPECT_EQ(refused.exit_status, 2) << c.err;
        EXPECT_TRUE(refused.err.starts_with("stationspec: " + c.err)) << refused.err;
    }
    // The cases share one folder, so this single check covers them all.
    EXPECT_FALSE(fs::exists(folder / "out.eng"));
}

}  // namespace
