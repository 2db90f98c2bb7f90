// The stations of a file: one tab-separated line per record under a header line, from a
// plain or a compressed file, and what a damaged file leaves listed.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "fixtures.h"
#include "harness.h"

namespace {

using namespace e2e;

// Three values, to agree with the nf of 3 that the records are built with and that the listing
// repeats in its next-to-last column.
const std::vector<double> frequencies = {0.05, 0.10, 0.15};
const std::string header = "ni\tnj\tstamp\tdepth\twind_speed\twind_direction\tnf\tnd\n";

// Takes the record by value, so the caller's copy keeps its own line. The replaced line is the one
// that counts in the file, which is why listed_file() can pass zeros to record() for the stamp and
// the station.
FixtureRecord with_header(FixtureRecord record, const std::string& header_line) {
    record.header_line = header_line;
    return record;
}

// Three stations, one twice, one without wind (1.0), one stamped in 2005 (leading zero).
std::string listed_file() {
    return spectrum_file(
        3, 35, 270.0, frequencies,
        {with_header(record(0, 0, 0, 3, 35), record_header(80010100, 118, 11, "  20.50", "   5.25", " 270.00")),
         with_header(record(0, 0, 0, 3, 35), record_header(80010100, 2, 3, "   7.00", "   1.00", "  90.00")),
         with_header(record(0, 0, 0, 3, 35), record_header(5010106, 118, 11, "  20.50", "  12.00", "   3.50")),
         with_header(record(0, 0, 0, 3, 35), record_header(80010100, 4, 4, " 1500.0", "    0.0", "    0.0"))});
}

// The numbers are written anew, not copied: "  20.50" becomes 20.5 and " 1500.0" becomes 1500. The
// stamp is filled up to eight digits, so 5010106 is listed as 05010106. Station 118,11 stays
// twice, since a line stands for a record and not for a station.
const std::string listed = header + "118\t11\t80010100\t20.5\t5.25\t270\t3\t35\n" +
                           "2\t3\t80010100\t7\t1\t90\t3\t35\n" + "118\t11\t05010106\t20.5\t12\t3.5\t3\t35\n" +
                           "4\t4\t80010100\t1500\t0\t0\t3\t35\n";

// The name serves both as the test's suffix and as the file's extension, so "gz" gives st.spc.gz.
struct Stored {
    std::string name;
    std::string compress;  // a command compressing standard input to standard output; empty: plain
};

class ListedFile : public testing::TestWithParam<Stored> {};

TEST_P(ListedFile, GivesOneLinePerRecord) {
    const fs::path folder = scratch_folder();
    write_file(folder / "st.spc", listed_file());
    std::string name = "st.spc";
    if (!GetParam().compress.empty()) {
        // The tool is the command's first word: "gzip -6 -c" gives "gzip". It is looked up first
        // so that a machine without it skips the case and does not fail it.
        const std::string tool = GetParam().compress.substr(0, GetParam().compress.find(' '));
        if (std::system(("command -v " + tool + " >/dev/null").c_str()) != 0) GTEST_SKIP() << "no " << tool;
        name = "st.spc." + GetParam().name;
        // The shell enters the folder first, so the names on both sides of the redirection can
        // stay relative. The plain st.spc remains beside the compressed file.
        const std::string line = "cd '" + folder.string() + "' && " + GetParam().compress + " < st.spc > " + name;
        ASSERT_EQ(std::system(line.c_str()), 0);
    }
    const RunResult result = run_with(folder, {"--list", name});
    EXPECT_EQ(result.exit_status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out, listed);
}

// The comma stands inside each #if block, ahead of its value, so the list is valid C++ whichever
// formats the build has, down to the plain case alone.
INSTANTIATE_TEST_SUITE_P(Each, ListedFile,
                         testing::Values(Stored{"plain", ""}
#if STATIONSPEC_GZIP
                                         ,
                                         Stored{"gz", "gzip -6 -c"}
#endif
#if STATIONSPEC_ZSTD
                                         ,
                                         Stored{"zst", "zstd -q -3 -c"}
#endif
#if STATIONSPEC_XZ
                                         ,
                                         Stored{"xz", "xz -c"}
#endif
#if STATIONSPEC_BZIP2
                                         ,
                                         Stored{"bz2", "bzip2 -c"}
#endif
                                         ),
                         [](const testing::TestParamInfo<Stored>& stored) { return stored.param.name; });

// A plain TEST may share the name ListedFile with the parameterized fixture, because GoogleTest
// registers the other suite as Each/ListedFile.
TEST(ListedFile, AStrayByteInASkippedRowEndsTheListingAfterTheRecordsBeforeIt) {
    const fs::path folder = scratch_folder();
    std::string text = listed_file();
    // The first value of the third record's second row.
    const std::size_t third = text.find(record_header(5010106, 118, 11, "  20.50", "  12.00", "   3.50"));
    // Steps over three line ends counted from the third record's header line; the search for the
    // value then starts after one more.
    const std::size_t row_2 = text.find('\n', text.find('\n', text.find('\n', third) + 1) + 1) + 1;
    const std::size_t value = text.find('\n', row_2);
    // Overwrites a single character, 0.00000 to x.00000, so the text keeps its length and its line
    // count.
    text[text.find("0.00000", value + 1)] = 'x';
    write_file(folder / "st.spc", text);

    const RunResult result = run_with(folder, {"--list", "st.spc"});
    EXPECT_EQ(result.exit_status, 1);
    // The third record's header line is intact, yet it is not listed: a record's line appears only
    // if its rows read well too.
    EXPECT_EQ(result.out, header + "118\t11\t80010100\t20.5\t5.25\t270\t3\t35\n" + "2\t3\t80010100\t7\t1\t90\t3\t35\n");
    EXPECT_NE(result.err.find("file \"st.spc\""), std::string::npos) << result.err;
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
}

TEST(ListedFile, AFileThatCannotBeOpenedIsNamed) {
    const RunResult result = run_with(scratch_folder(), {"--list", "none.spc"});
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "stationspec: cannot open the time-step file \"none.spc\": No such file or directory\n");
}

// A file that is no time-step file (a stations table, an empty file) says so, and lists
// nothing, not even the header line.
TEST(ListedFile, AFileThatIsNoTimeStepFileSaysSo) {
    const fs::path folder = scratch_folder();
    write_file(folder / "stations.txt", "# ni nj depth\n118 11 20 10 190 out/a.eng\n");
    write_file(folder / "empty.spc", "");
    // The err text is compared as a beginning, so the stations table's row can stop before the
    // reason that follows the colon.
    const struct {
        const char* file;
        std::string err;
    } cases[] = {
        {"stations.txt", "stationspec: --list: \"stations.txt\" is not a time-step file: "},
        {"empty.spc", "stationspec: --list: \"empty.spc\" is not a time-step file: it holds no record\n"},
    };
    for (const auto& c : cases) {
        const RunResult result = run_with(folder, {"--list", c.file, "-q"});
        EXPECT_EQ(result.exit_status, 1) << c.file;
        EXPECT_EQ(result.out, "");
        EXPECT_TRUE(result.err.starts_with(c.err)) << result.err;
    }
}

}  // namespace
