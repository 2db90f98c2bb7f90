/*
 * Checks the reading of spectrum files by writing small texts to disk or memory and comparing what
 * the reader leaves in header, record and matrix. The first fixture holds one source and its read
 * state: a test opens a file, reads its header, which gives the grid, and then reads records until
 * none is left or the run ends in a failure. The second fixture runs two readers over the same
 * files, one converting every record and one leaving other stations' rows as text, and demands
 * equal results. The remaining tests compare the record header line with a column read of its
 * layout and check how the matrix grows.
 */
#include "input/spectrum_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <bit>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "core/failure.h"
#include "format/columns.h"
#include "format/layout.h"
#include "format/name_line.h"
#include "support/text_input.h"

namespace stationspec::input {
namespace {

namespace fs = std::filesystem;

// A record header line: two skipped columns, then I8, 2I5 and 3F7.0 right-justified.
std::string record_line(std::string_view stamp, std::string_view i, std::string_view j, std::string_view aux,
                        std::string_view wind, std::string_view direction) {
    // Pads on the left to the column width. The text must not be longer than the width, because
    // the difference is unsigned and would wrap to a huge count.
    auto field = [](std::string_view text, std::size_t width) {
        return std::string(width - text.size(), ' ') + std::string(text);
    };
    // The widths add up to 2 + 8 + 5 + 5 + 7 + 7 + 7 = 41 characters, so anything a test appends
    // to the line starts beyond the last field.
    return "  " + field(stamp, 8) + field(i, 5) + field(j, 5) + field(aux, 7) + field(wind, 7) + field(direction, 7);
}

// Gives each test its own working folder and one set of read state. The header, record and matrix
// are members, so they carry over from one open() to the next within a test, and several tests
// depend on that.
class SpectrumFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id in the name keeps test processes that run at the same time out of each
        // other's files.
        folder_ = fs::temp_directory_path() / ("ssin" + std::to_string(::getpid()));
        fs::create_directories(folder_);
        // Names are 30-character fields, so the files are opened by their names in the folder.
        home_ = fs::current_path();
        fs::current_path(folder_);
    }
    void TearDown() override {
        // The order matters: the source lets go of its file first, then the process leaves the
        // folder, and after that the folder is deleted.
        io::close_source(source_);
        fs::current_path(home_);
        fs::remove_all(folder_);
    }

    // Writes the file and opens it through its 30-character name, blank padded on both sides.
    void open(const std::string& contents, const std::string& file = "a.spc") {
        // The stream is a temporary, destroyed at the end of this statement, so the contents are
        // flushed and the file closed before it is opened for reading. Binary mode keeps CR LF
        // pairs as written.
        std::ofstream(folder_ / file, std::ios::binary) << contents;
        path_ = file;
        // A failed ASSERT returns from this helper but not from the test that called it, so the
        // test would go on with a source that did not open.
        ASSERT_TRUE(open_spectrum_file(source_, path_));
    }

    // Has to come before record_result() on a newly opened file: it moves the source past the
    // header lines and fills the nf and nd by which the records are read.
    HeaderResult header_result() { return read_file_header(source_, header_); }
    RecordResult record_result() { return read_record(source_, header_, record_, matrix_); }

    // The message of the failure that the call ends the run with.
    template <typename Call>
    std::string failure_of(Call call) {
        // Just core::RunFailure counts as the end of a run. Another type of exception passes
        // through and fails the test by itself.
        try {
            call();
        } catch (const core::RunFailure& failure) {
            return failure.what();
        }
        // ADD_FAILURE is used because a fatal ASSERT cannot stand in a function that returns a
        // value. The empty string returned next then fails the caller's searches for message text
        // too.
        ADD_FAILURE() << "the run did not end";
        return {};
    }

    fs::path folder_;
    fs::path home_;
    std::string path_;
    io::LineSource source_;
    core::SpectrumFileHeader header_;
    core::RecordHeader record_;
    core::EnergyMatrix matrix_;
};

// A grid of 3 frequencies by 4 directions. The third value of the third line, 270.0, is the
// reference angle, and the frequencies run over two lines, where the surplus 99.0 must be dropped.
const std::string small_header =
    "3 4\n"
    "7 8 0.5\n"
    "1.0 2.0 270.0 4.0\n"
    "0.05 0.06\n"
    "0.07 99.0\n";

TEST_F(SpectrumFileTest, ReadsHeaderAndRecordsAcrossLines) {
    open(small_header + record_line("98010100", "12", "34", "2.5", "7.5", "270") + "\n" +
         "1 2\n\n3 4 5\n"  // row 1 split over lines with a blank one between; 5 is ignored
         "5,6,7,8\n"
         "9 10 11 12\n" +
         record_line("98010106", "12", "35", "0", "3", "90.5") + "   trailing text\n" +
         "21 22 23 24\n22 23 24 25\n23 24 25 26\n");

    ASSERT_EQ(header_result(), HeaderResult::read);
    EXPECT_EQ(header_.nf, 3);
    EXPECT_EQ(header_.nd, 4);
    EXPECT_EQ(header_.reference_angle, 270.0f);
    // The list may be longer than nf, so the test asks for at least three entries and looks at the
    // first three.
    ASSERT_GE(header_.frequencies.size(), 3u);
    EXPECT_EQ(header_.frequencies[0], 0.05f);
    EXPECT_EQ(header_.frequencies[1], 0.06f);
    EXPECT_EQ(header_.frequencies[2], 0.07f);

    ASSERT_EQ(record_result(), RecordResult::read);
    EXPECT_EQ(record_.stamp, 98010100);
    EXPECT_EQ(record_.ni, 12);
    EXPECT_EQ(record_.nj, 34);
    EXPECT_EQ(record_.aux_value, 2.5f);
    EXPECT_EQ(record_.wind_speed, 7.5f);
    EXPECT_EQ(record_.wind_direction, 270.0f);
    // With a wind other than exactly 1, the series value is the same as the wind speed.
    EXPECT_EQ(record_.series_wind, 7.5f);
    // The array counts from 0 and the matrix from 1, hence the i - 1 and j - 1 in the comparison.
    const float expected[3][4] = {{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}};
    for (int i = 1; i <= 3; ++i) {
        for (int j = 1; j <= 4; ++j) EXPECT_EQ(matrix_.at(i, j), expected[i - 1][j - 1]) << i << "," << j;
    }
    // Both indices have to match: a station that shares just ni or just nj with the target is
    // another station.
    EXPECT_TRUE(is_target_station(record_, 12, 34));
    EXPECT_FALSE(is_target_station(record_, 12, 35));
    EXPECT_FALSE(is_target_station(record_, 13, 34));

    ASSERT_EQ(record_result(), RecordResult::read);
    EXPECT_EQ(record_.stamp, 98010106);
    EXPECT_EQ(record_.nj, 35);
    EXPECT_EQ(record_.wind_direction, 90.5f);
    // The last cell of the second record. It comes out right only if the trailing text on the
    // header line was ignored and the three rows were taken line for line.
    EXPECT_EQ(matrix_.at(3, 4), 26.0f);

    // A file that ends where a record header would start is the normal end, reported as a result
    // and not as a failure.
    EXPECT_EQ(record_result(), RecordResult::no_record);
}

// A wind of 1 marks a missing wind: the speed becomes 0 and the series value 999. The comparison
// is exact, so 0.99 and 1.01 stay as they are, and a true 0 stays 0 in both fields.
TEST_F(SpectrumFileTest, WindOfExactlyOneMeansNoWind) {
    struct Case {
        const char* wind;
        float wind_speed;
        float series_wind;
    };
    const Case cases[] = {
        {"1", 0.0f, 999.0f},    {"1.0", 0.0f, 999.0f}, {"1.00", 0.0f, 999.0f}, {"1.01", 1.01f, 1.01f},
        {"0.99", 0.99f, 0.99f}, {"0", 0.0f, 0.0f},     {"12", 12.0f, 12.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.wind);
        // Each case rewrites the same file and opens it anew on the same source, so header and
        // record are read from the start every time.
        open("1 1\n0 0 0\n0 0 0 0\n0.1\n" + record_line("98010100", "1", "1", "0", c.wind, "45") + "\n0.5\n");
        ASSERT_EQ(header_result(), HeaderResult::read);
        ASSERT_EQ(record_result(), RecordResult::read);
        EXPECT_EQ(record_.wind_speed, c.wind_speed);
        EXPECT_EQ(record_.series_wind, c.series_wind);
        EXPECT_EQ(record_.wind_direction, 45.0f);
    }
}

TEST_F(SpectrumFileTest, ShortRecordHeaderLineReadsMissingFieldsAsZero) {
    // Values other than zero are put in first, so that the zeros expected below prove that the
    // read assigned the fields and did not just leave them alone.
    record_.aux_value = 5.0f;
    record_.wind_direction = 5.0f;
    // The record line stops after 2 + 8 + 5 + 5 = 20 characters, so the three real fields are
    // missing altogether.
    open("1 2\n0 0 0\n0 0 0 0\n0.1\n  98010100   12   34\n1 2\n");
    ASSERT_EQ(header_result(), HeaderResult::read);
    ASSERT_EQ(record_result(), RecordResult::read);
    EXPECT_EQ(record_.nj, 34);
    EXPECT_EQ(record_.aux_value, 0.0f);
    EXPECT_EQ(record_.wind_speed, 0.0f);
    EXPECT_EQ(record_.wind_direction, 0.0f);
    EXPECT_EQ(record_.series_wind, 0.0f);
}

// A bad header field gives the same result as the end of the file, with no failure thrown. The
// first line has the letter O among the digits of its stamp, the second an x as its wind.
TEST_F(SpectrumFileTest, MalformedRecordHeaderFieldIsNoRecord) {
    for (const std::string& line :
         {record_line("98O10100", "1", "1", "0", "0", "0"), record_line("98010100", "1", "1", "0", "x", "0")}) {
        SCOPED_TRACE(line);
        open("1 1\n0 0 0\n0 0 0 0\n0.1\n" + line + "\n0.5\n");
        ASSERT_EQ(header_result(), HeaderResult::read);
        EXPECT_EQ(record_result(), RecordResult::no_record);
    }
}

// A blank line is a valid header line whose fields are all zero. The reader therefore goes on to
// the rows and meets the end of the file there, which is a failure, unlike an end in place of the
// header.
TEST_F(SpectrumFileTest, BlankLineAfterTheLastRecordIsARecordWithoutRows) {
    open("1 2\n0 0 0\n0 0 0 0\n0.1\n" + record_line("98010100", "3", "4", "0", "0", "0") + "\n1 2\n\n");
    ASSERT_EQ(header_result(), HeaderResult::read);
    ASSERT_EQ(record_result(), RecordResult::read);
    const std::string message = failure_of([&] { record_result(); });
    EXPECT_NE(message.find("end-of-file during read"), std::string::npos) << message;
    EXPECT_NE(message.find("channel 11"), std::string::npos) << message;
    // The record before had station 3, 4, so zeros here show that the blank line really was taken
    // as a header before the rows failed.
    EXPECT_EQ(record_.ni, 0);
    EXPECT_EQ(record_.nj, 0);
}

TEST_F(SpectrumFileTest, MalformedRowValueEndsTheRunNamingFileAndLine) {
    open("2 2\n0 0 0\n0 0 0 0\n0.1 0.2\n" + record_line("98010100", "3", "4", "0", "0", "0") + "\n1 2\n3 x4\n");
    ASSERT_EQ(header_result(), HeaderResult::read);
    const std::string message = failure_of([&] { record_result(); });
    EXPECT_NE(message.find("list-directed I/O syntax error"), std::string::npos) << message;
    EXPECT_NE(message.find("channel 11"), std::string::npos) << message;
    EXPECT_NE(message.find(path_), std::string::npos) << message;
    EXPECT_NE(message.find("line 7"), std::string::npos) << message;
}

// The end of the file is orderly only while the first header line's two counts are being read.
// From the second line on, the same end is a failure, as is a malformed value on any header line.
TEST_F(SpectrumFileTest, HeaderEndsAndFailures) {
    open("");
    EXPECT_EQ(header_result(), HeaderResult::end_of_file);
    open("3\n");  // the end during line 1 is still the orderly end
    EXPECT_EQ(header_result(), HeaderResult::end_of_file);

    struct Case {
        const char* contents;
        const char* text;
    };
    // 20000 by 35 makes only 700000 values and is still expected to be refused. At the 400 columns
    // a new matrix already has, 20000 rows would come to 8 million cells, whereas the 10000 rows
    // accepted in the next test come to 4 million.
    const Case failures[] = {
        {"3 4\n", "end-of-file during read"},
        {"3 4\n1 2 3\n1 2 3 4\n0.1 0.2\n", "end-of-file during read"},
        {"3 x\n", "list-directed I/O syntax error"},
        {"3 4\n1 2 3\n1 2 north 4\n", "list-directed I/O syntax error"},
        {"3 4\n1 2 3\n1 2 3 4\n0.1 0.2 0.3f\n", "list-directed I/O syntax error"},
        // a grid beyond any hindcast's is refused before storage is made for it
        {"100000 100000\n", "larger than the 4194304 values a file may hold"},
        {"5000000 0\n", "larger than the 4194304 values a file may hold"},
        {"20000 35\n", "larger than the 4194304 values a file may hold"},
    };
    for (const Case& c : failures) {
        SCOPED_TRACE(c.contents);
        open(c.contents);
        const std::string message = failure_of([&] { header_result(); });
        EXPECT_NE(message.find(c.text), std::string::npos) << message;
        EXPECT_NE(message.find("channel 11"), std::string::npos) << message;
    }
}

TEST_F(SpectrumFileTest, FilesOfDifferentGridsTogetherStayWithinTheLargestGrid) {
    // Each grid alone fits, but the first widens the matrix to 10000 rows and the second
    // would then widen it to 1000 columns: 10 million values.
    std::string first =
        "10000 35\n0 0 0\n0 0 270 0\n10000*0.1\n" + record_line("98010100", "1", "1", "0", "0", "0") + "\n";
    // The repeat form 35*0 gives a whole row of 35 zeros in one item, which keeps a file of 10000
    // rows small.
    for (int i = 0; i < 10000; ++i) first += "35*0\n";
    open(first);
    ASSERT_EQ(header_result(), HeaderResult::read);
    ASSERT_EQ(record_result(), RecordResult::read);
    // The matrix is deliberately not reset between the two files. Its 10000 rows are what leaves
    // no room for the second grid.
    open("3 1000\n0 0 0\n0 0 270 0\n0.1 0.2 0.3\n" + record_line("98010100", "1", "1", "0", "0", "0") +
         "\n1000*0\n1000*0\n1000*0\n");
    ASSERT_EQ(header_result(), HeaderResult::read);
    // The second header is accepted, since its own grid is small. The refusal comes with the first
    // record, when the matrix would have to grow.
    const std::string message = failure_of([&] { record_result(); });
    EXPECT_NE(message.find("no room for a spectrum of 3 frequencies by 1000 directions"), std::string::npos) << message;
}

// A read of zero values still moves on by one line. If that line were not used up, it would be
// taken for the next record header and all later reads would be shifted.
TEST_F(SpectrumFileTest, NoCountsStillUseUpOneLineEach) {
    // nf = 0: the frequency read takes the next line whatever it holds, and records have no rows.
    open("0 4\n0 0 0\n0 0 0 0\nnot a frequency\n" + record_line("98010100", "1", "1", "0", "0", "0") + "\n" +
         record_line("98010106", "1", "2", "0", "0", "0") + "\n");
    ASSERT_EQ(header_result(), HeaderResult::read);
    ASSERT_EQ(record_result(), RecordResult::read);
    ASSERT_EQ(record_result(), RecordResult::read);
    EXPECT_EQ(record_.nj, 2);
    EXPECT_EQ(record_result(), RecordResult::no_record);

    // nd = 0: every row read takes one line and no value.
    open("2 0\n0 0 0\n0 0 0 0\n0.1 0.2\n" + record_line("98010100", "1", "1", "0", "0", "0") + "\nrow one\nrow two\n" +
         record_line("98010106", "1", "2", "0", "0", "0") + "\n\n\n");
    // The texts "row one" and "row two" would be malformed as numbers, so reading past them shows
    // that no value is looked for. The second record has blank lines as its two rows.
    ASSERT_EQ(header_result(), HeaderResult::read);
    ASSERT_EQ(record_result(), RecordResult::read);
    ASSERT_EQ(record_result(), RecordResult::read);
    EXPECT_EQ(record_.nj, 2);
    EXPECT_EQ(record_result(), RecordResult::no_record);
}

TEST_F(SpectrumFileTest, CarriageReturnLineEndsReadTheSame) {
    const std::string lf =
        small_header + record_line("98010100", "12", "34", "2.5", "1", "270") + "\n1 2 3 4\n5 6\n7 8\n9 10 11 12\n";
    std::string crlf;
    // Builds the same text with CR LF at every line end, so the two files differ in nothing else.
    for (char c : lf) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);

    open(lf, "lf.spc");
    ASSERT_EQ(header_result(), HeaderResult::read);
    ASSERT_EQ(record_result(), RecordResult::read);
    const core::SpectrumFileHeader lf_header = header_;
    const core::RecordHeader lf_record = record_;
    const core::EnergyMatrix lf_matrix = matrix_;
    EXPECT_EQ(record_result(), RecordResult::no_record);

    // Cleared so that equality below comes from the second read and not from values left by the
    // first.
    header_ = {};
    record_ = {};
    matrix_ = {};
    open(crlf, "crlf.spc");
    ASSERT_EQ(header_result(), HeaderResult::read);
    ASSERT_EQ(record_result(), RecordResult::read);
    EXPECT_EQ(header_.nf, lf_header.nf);
    EXPECT_EQ(header_.nd, lf_header.nd);
    EXPECT_EQ(header_.reference_angle, lf_header.reference_angle);
    EXPECT_EQ(header_.frequencies, lf_header.frequencies);
    EXPECT_EQ(record_.stamp, lf_record.stamp);
    EXPECT_EQ(record_.wind_direction, lf_record.wind_direction);
    EXPECT_EQ(record_.series_wind, 999.0f);
    // Compares the whole storage, including cells beyond the 3 by 4 grid. That works because both
    // reads started from a new matrix.
    EXPECT_EQ(matrix_.cells, lf_matrix.cells);
    EXPECT_EQ(record_result(), RecordResult::no_record);
}

// The grid of 60 by 500 is larger both ways than the 50 by 400 of a new matrix, so reading a
// record has to widen it in both directions.
TEST_F(SpectrumFileTest, LargerGridsAreSizedFromTheHeader) {
    constexpr int nf = 60;
    constexpr int nd = 500;
    std::string contents = std::to_string(nf) + " " + std::to_string(nd) + "\n0 0 0\n0 0 0 0\n";
    // Breaks the line after every seventh frequency, so the 60 values spread over several lines.
    for (int i = 1; i <= nf; ++i) contents += std::to_string(i) + (i % 7 == 0 ? "\n" : " ");
    contents += "\n";
    for (int record = 0; record < 2; ++record) {
        contents += record_line("98010100", "1", std::to_string(record + 1), "0", "0", "0") + "\n";
        for (int i = 1; i <= nf; ++i) {
            // Each cell gets a value of its own, because j stays below 1000 and i * 1000 below
            // 1000000. The largest, 1060500, is under 2^24, so a float holds it exactly and the
            // test may compare with ==.
            for (int j = 1; j <= nd; ++j) contents += std::to_string(record * 1000000 + i * 1000 + j) + " ";
            contents += "\n";
        }
    }
    open(contents);
    ASSERT_EQ(header_result(), HeaderResult::read);
    ASSERT_GE(header_.frequencies.size(), std::size_t(nf));
    for (int i = 1; i <= nf; ++i) ASSERT_EQ(header_.frequencies[std::size_t(i - 1)], float(i));

    for (int record = 0; record < 2; ++record) {
        SCOPED_TRACE(record);
        ASSERT_EQ(record_result(), RecordResult::read);
        EXPECT_EQ(record_.nj, record + 1);
        EXPECT_GE(matrix_.row_capacity, nf);
        EXPECT_GE(matrix_.column_capacity, nd);
        for (int i = 1; i <= nf; ++i) {
            for (int j = 1; j <= nd; ++j) ASSERT_EQ(matrix_.at(i, j), float(record * 1000000 + i * 1000 + j));
        }
    }
    EXPECT_EQ(record_result(), RecordResult::no_record);
}

// Reading a 2 by 2 record must write those four cells and nothing else. The markers sit just right
// of the grid, just below it and in the far corner of a new matrix.
TEST_F(SpectrumFileTest, CellsOutsideTheRecordKeepTheirValues) {
    matrix_.at(1, 3) = -1.0f;
    matrix_.at(3, 1) = -2.0f;
    matrix_.at(50, 400) = -3.0f;
    open("2 2\n0 0 0\n0 0 0 0\n0.1 0.2\n" + record_line("98010100", "1", "1", "0", "0", "0") + "\n1 2\n3 4\n");
    ASSERT_EQ(header_result(), HeaderResult::read);
    ASSERT_EQ(record_result(), RecordResult::read);
    EXPECT_EQ(matrix_.at(2, 2), 4.0f);
    EXPECT_EQ(matrix_.at(1, 3), -1.0f);
    EXPECT_EQ(matrix_.at(3, 1), -2.0f);
    EXPECT_EQ(matrix_.at(50, 400), -3.0f);
}

// The station scan: records of other stations are only checked and their rows wait as
// text, yet at every record of the station the matrix holds what reading every record in
// full leaves there, and every file ends the same way.
class StationScanTest : public SpectrumFileTest {
protected:
    // All the state one reader carries from file to file. Both readers have the same struct, but
    // the skipped rows are handed on only in the scan's calls.
    struct Reader {
        io::LineSource source;
        core::SpectrumFileHeader header;
        core::RecordHeader record;
        core::EnergyMatrix matrix;
        SkippedRows skipped;
    };
    static constexpr std::int32_t target_i = 1;
    static constexpr std::int32_t target_j = 1;

    // Both sources are closed before the base class deletes the folder that holds their files.
    void TearDown() override {
        io::close_source(exact_.source);
        io::close_source(scan_.source);
        SpectrumFileTest::TearDown();
    }

    // Reads the files one after another into the same state, each to its end or its first
    // failure, the exact reader every record in full, the scan only the station's.
    void expect_same_scan(const std::vector<std::string>& files) {
        for (std::size_t f = 0; f < files.size(); ++f) {
            SCOPED_TRACE("file " + std::to_string(f + 1));
            // A new name for every file: rewriting a file just written can wait on the disk.
            const std::string name = "f" + std::to_string(files_written_++) + ".spc";
            std::ofstream(folder_ / name, std::ios::binary) << files[f];
            // Each reader opens the same file through its own source, so neither moves the other's
            // position.
            for (Reader* reader : {&exact_, &scan_}) {
                ASSERT_TRUE(io::open_file_source(reader->source, name, input::spectrum_channel));
                ASSERT_EQ(read_file_header(reader->source, reader->header), HeaderResult::read);
            }
            for (int n = 1;; ++n) {
                SCOPED_TRACE("record " + std::to_string(n));
                RecordResult exact_result{};
                RecordResult scan_result{};
                const std::string exact_failure = failure_or_none(
                    [&] { exact_result = read_record(exact_.source, exact_.header, exact_.record, exact_.matrix); });
                const std::string scan_failure = failure_or_none([&] {
                    scan_result = read_record(scan_.source, scan_.header, scan_.record, scan_.matrix, scan_.skipped,
                                              target_i, target_j);
                });
                // Messages are compared before results, because a call that threw has left its
                // result at the initial value.
                ASSERT_EQ(scan_failure, exact_failure);
                if (!exact_failure.empty()) return;  // a failure ends the run
                ASSERT_EQ(scan_result, exact_result);
                // Equal line numbers show that skipping a record's rows uses up exactly the lines
                // that converting them would.
                ASSERT_EQ(scan_.source.line_number(), exact_.source.line_number());
                if (exact_result == RecordResult::no_record) break;
                ASSERT_EQ(scan_.record.ni, exact_.record.ni);
                ASSERT_EQ(scan_.record.nj, exact_.record.nj);
                // Between target records the two matrices may differ, since the scan still holds
                // skipped rows as text. They have to agree again once a record of the target
                // station has been read.
                if (is_target_station(exact_.record, target_i, target_j)) expect_same_cells();
            }
        }
        // Rows skipped after the last target record are still waiting here. Applying them must
        // bring the scan's matrix to the exact reader's final state.
        apply_skipped_rows(scan_.skipped, scan_.matrix);
        expect_same_cells();
    }

    void expect_same_cells() {
        // The capacities come first, since the loops below index both matrices by the exact
        // reader's size.
        ASSERT_EQ(scan_.matrix.row_capacity, exact_.matrix.row_capacity);
        ASSERT_EQ(scan_.matrix.column_capacity, exact_.matrix.column_capacity);
        for (int i = 1; i <= exact_.matrix.row_capacity; ++i) {
            for (int j = 1; j <= exact_.matrix.column_capacity; ++j) {
                // Comparing bits tells -0 from 0 and lets equal NaNs match, neither of which a
                // float comparison would do.
                ASSERT_EQ(std::bit_cast<std::uint32_t>(scan_.matrix.at(i, j)),
                          std::bit_cast<std::uint32_t>(exact_.matrix.at(i, j)))
                    << "E(" << i << ", " << j << ")";
            }
        }
    }

    // Returns the failure's message, or an empty string if the call came back. Unlike
    // failure_of(), it treats both as valid, since the readers just have to end alike.
    template <typename Call>
    static std::string failure_or_none(Call call) {
        try {
            call();
        } catch (const core::RunFailure& failure) {
            return failure.what();
        }
        return {};
    }

    Reader exact_;
    Reader scan_;
    // Runs on through all calls within one test, so a later series does not reuse a file name.
    int files_written_ = 0;
};

// With nf = 0 the last line is empty but still there, because the frequency read takes one line
// even when it has no values to read.
std::string spectrum_header(int nf, int nd) {
    std::string text = std::to_string(nf) + " " + std::to_string(nd) + "\n0 0 0\n0 0 0 0\n";
    for (int i = 1; i <= nf; ++i) text += "0." + std::to_string(i) + " ";
    return text + "\n";
}

// The rows text has to bring its own line ends, the last one included, or the next record header
// would join the final row.
std::string station_record(std::string_view i, std::string_view j, const std::string& rows) {
    return record_line("98010100", i, j, "0", "0", "0") + "\n" + rows;
}

TEST_F(StationScanTest, ACellAReadLeavesUnassignedKeepsTheValueOfARecordSkippedBeforeIt) {
    // In the first file the target's row "10,,12" has a null that keeps the 8 of station 5, 6,
    // giving 10 8 12, and "2* /" assigns nothing, so the second row stays 1 1 1 from 3*1. A scan
    // that dropped the skipped rows would have neither the 8 nor the ones.
    expect_same_scan({
        spectrum_header(2, 3) + station_record("5", "5", "1 2 3\n4 5 6\n") + station_record("5", "6", "7 8 9\n3*1\n") +
            station_record("1", "1", "10,,12\n2* /\n") + station_record("5", "5", "13 14 15\n16 17 18\n") +
            station_record("6", "6", "19 /\n20 21 22\n"),
        // Shorter rows: the cells beyond them keep the last file's values.
        spectrum_header(1, 2) + station_record("5", "5", "23 24\n") + station_record("1", "1", "/\n"),
    });
    // Row 1 ended the first file as 19 14 15, its slash keeping 14 and 15 from the record before.
    // The second file overwrites two cells with 23 24, and the 15 remains. Row 2 is still the 20
    // 21 22 of the last record in the first file.
    EXPECT_EQ(scan_.matrix.at(1, 2), 24.0f);
    EXPECT_EQ(scan_.matrix.at(1, 3), 15.0f);
    EXPECT_EQ(scan_.matrix.at(2, 1), 20.0f);
}

// A file of records for a few stations, the target among them, with rows written as a
// hindcast file writes them, and now and then a null, a slash, a repeat, a CR LF line
// end, ignored text after a row or, rarely, a malformed value or a file cut short.
std::string random_file(std::mt19937& random, int nf, int nd) {
    // The first entry is the target station, so about one record in four is converted at once and
    // the others are skipped.
    const char* stations[][2] = {{"1", "1"}, {"2", "1"}, {"1", "2"}, {"7", "3"}};
    const std::string header = spectrum_header(nf, nd);
    std::string text = header;
    const int records = 1 + int(random() % 12);
    for (int r = 0; r < records; ++r) {
        const auto& station = stations[random() % 4];
        std::string rows;
        for (int i = 1; i <= nf; ++i) {
            // Nulls and slashes come only in rows marked here, about one in six, so that most rows
            // assign all their cells.
            const bool partial = random() % 6 == 0;
            for (int j = 0; j < nd;) {
                const auto pick = random() % 20;
                std::string value = "0." + std::to_string(10000 + random() % 90000);
                if (pick == 0 && nd - j > 1) {
                    // The count runs from 2 to one more than the values left, so a repeat can also
                    // reach past the end of its row. With two values left it is 2 or 3.
                    const int repeats = 2 + int(random() % unsigned(nd - j));
                    value.insert(0, std::to_string(repeats) + "*");
                    j += repeats;
                } else if (pick == 1 && partial) {
                    const bool between_commas = random() % 2 == 0;  // a null, or two repeated
                    value.assign(between_commas ? "" : "2*");
                    j += between_commas ? 1 : 2;
                } else if (pick == 2 && partial) {
                    value.assign(1, '/');
                    j = nd;
                } else if (pick == 3 && random() % 40 == 0) {
                    value.append(1, 'x');
                    ++j;
                } else {
                    ++j;
                }
                rows += "  ";
                rows += value;
                // About four in five separators are commas. The others break the row over two
                // lines, half with CR LF and half with LF.
                if (j < nd) rows += random() % 5 != 0 ? "," : random() % 2 ? "\r\n" : "\n";
            }
            if (random() % 8 == 0) rows += "  99 junk";
            rows += random() % 3 == 0 ? "\r\n" : "\n";
        }
        text += station_record(station[0], station[1], rows);
    }
    // Cuts up to 199 characters off about one file in ten. The cut is less than the text after the
    // header, so the file header stays whole, as expect_same_scan() requires.
    if (random() % 10 == 0)
        text.resize(text.size() - random() % std::min<std::size_t>(text.size() - header.size(), 200));
    return text;
}

// A file of many blocks: the rows that wait as views into the buffer are copied out as it
// is refilled under them, so every record of the station, and the file's end, finds in the
// matrix what reading every record in full leaves there.
TEST_F(StationScanTest, RowsWaitingInTheBufferKeepTheirValuesAcrossRefills) {
    // A fixed seed gives the same sequence on every run, so a failing file can be produced again.
    std::mt19937 random(2026);
    const char* stations[][2] = {{"1", "1"}, {"2", "1"}, {"3", "4"}};
    std::string file = spectrum_header(3, 35);
    for (int r = 0; r < 3000; ++r) {
        // Record 96 and every 97th after it belong to the target, 30 in all. The 96 records before
        // each are skipped, so many rows are waiting when it is read.
        const auto& station = stations[r % 97 == 96 ? 0 : 1 + random() % 2];
        std::string rows;
        for (int i = 0; i < 3; ++i) {
            // Now and then a row that leaves its last values as they were.
            const int given = random() % 40 == 0 ? 20 : 35;
            for (int j = 0; j < given; ++j) {
                rows += "  0." + std::to_string(10000 + random() % 90000);
                if (j % 8 == 7) rows += random() % 4 == 0 ? "\r\n" : "\n";
            }
            // A row of 20 values ends with a slash, so its last 15 cells keep what earlier records
            // put there, skipped ones included.
            rows += given < 35 ? " /\n" : "\n";
        }
        file += station_record(station[0], station[1], rows);
    }
    // Guards the point of the test: if the block size grew, the file might fit in few blocks and
    // hardly any refill would happen.
    ASSERT_GT(file.size(), 4 * io::read_block_size);
    // Reading the same file twice starts the second pass with a filled matrix and with rows still
    // waiting from the first.
    expect_same_scan({file, file});
}

TEST_F(StationScanTest, AgreesWithReadingEveryRecordOnRandomSeries) {
    // Includes grids without directions or without frequencies, where rows hold no values or there
    // are no rows. Each file of a series picks its own grid, so sizes change while the matrix
    // stays.
    const int grids[][2] = {{2, 3}, {3, 3}, {2, 5}, {1, 1}, {4, 35}, {2, 0}, {0, 3}};
    std::mt19937 random(1998);
    for (int series = 0; series < 100; ++series) {
        SCOPED_TRACE("series " + std::to_string(series));
        for (Reader* reader : {&exact_, &scan_}) {
            // As new: no file, nothing read, no row waiting.
            io::close_source(reader->source);
            reader->header = core::SpectrumFileHeader{};
            reader->record = core::RecordHeader{};
            reader->matrix = core::EnergyMatrix{};
            reader->skipped.reset(0);
        }
        std::vector<std::string> files;
        for (int f = 0; f < 3; ++f) {
            const auto& grid = grids[random() % 7];
            files.push_back(random_file(random, grid[0], grid[1]));
        }
        expect_same_scan(files);
        // A failed ASSERT inside expect_same_scan() leaves only that helper, so the loop has to
        // stop here itself.
        if (HasFatalFailure()) return;
    }
}

// The record header line read through the column read of its layout, field by field, with
// the no-wind rule: what read_record_header must give for every line.
struct HeaderRead {
    bool read = false;
    std::string failure;
    std::vector<std::uint32_t> fields;  // the record's fields, reals as bits
    long line = 0;
    std::string next;  // the line after the one the read took

    // Compares every member. With the reals held as bits, a -0 read as 0 counts as a difference.
    bool operator==(const HeaderRead&) const = default;
};

// Reads one record header line by either route and gathers everything a caller could notice:
// outcome, message, values, line number and where the source stands afterwards.
HeaderRead header_read(io::LineSource& source, bool exact) {
    HeaderRead result;
    core::RecordHeader record;
    // Starts from a value that is not a plausible default, so a field the read forgot to assign
    // shows up as -7.
    record.aux_value = record.wind_speed = record.wind_direction = record.series_wind = -7.0f;
    try {
        if (exact) {
            static constexpr format::Layout layout = format::parse_layout("2X,I8,2I5,3F7.0");
            // Each item names one target, an integer or a real, with the other pointer null. Their
            // order has to follow the fields of the layout.
            const format::ColumnItem fields[] = {{&record.stamp, nullptr},      {&record.ni, nullptr},
                                                 {&record.nj, nullptr},         {nullptr, &record.aux_value},
                                                 {nullptr, &record.wind_speed}, {nullptr, &record.wind_direction}};
            result.read =
                format::read_columns(source, layout, fields, format::takes_end_of_file | format::takes_malformed) ==
                format::ReadOutcome::read;
            if (result.read) {
                // The series value is set first, because the next statement turns the 1 it tests
                // for into 0.
                record.series_wind = record.wind_speed == 1.0f ? 999.0f : record.wind_speed;
                if (record.wind_speed == 1.0f) record.wind_speed = 0.0f;
            }
        } else {
            result.read = read_record_header(source, record);
        }
    } catch (const core::RunFailure& failure) {
        result.failure = failure.what();
    }
    // Values count only for a line that was read. After any other outcome the list stays empty, so
    // what a broken line left half assigned is not compared.
    if (result.read) {
        result.fields = {std::uint32_t(record.stamp),
                         std::uint32_t(record.ni),
                         std::uint32_t(record.nj),
                         std::bit_cast<std::uint32_t>(record.aux_value),
                         std::bit_cast<std::uint32_t>(record.wind_speed),
                         std::bit_cast<std::uint32_t>(record.wind_direction),
                         std::bit_cast<std::uint32_t>(record.series_wind)};
    }
    // Taken before the next line is read below, so it is the position that the header read itself
    // left.
    result.line = source.line_number();
    std::string_view next;
    result.next = io::next_line(source, next) ? std::string(next) : "(end)";
    return result;
}

void expect_same_header_read(const std::string& content, std::size_t skip_lines = 0) {
    // Two inputs over the same content, because each read uses up its own source.
    testing_input::Input exact(content);
    testing_input::Input read(content);
    for (std::size_t n = 0; n < skip_lines; ++n) {
        exact.next();
        read.next();
    }
    EXPECT_EQ(header_read(read.source, false), header_read(exact.source, true));
}

// However a record header line is written, the station scan reads it as the column read of
// its layout does: the same values (to the bit), outcome, message and lines.
TEST(RecordHeaderLine, ReadsAsTheColumnReadOfItsLayout) {
    const std::vector<std::string> lines = {
        "  98010100  101   11   8.05  10.76 227.16",
        "  98010100  101   11   8.05  10.76 227.16 and more",
        "xx98010100  101   11   8.05  10.76 227.16",    // the skipped columns hold anything
        "  98010100 -101  +11  -8.05 +10.76-227.16",    // signs
        "  98010100  101   11     -0     -0.  -.000",   // negative zeros
        "  -9999999-9999-9999 999999 .000001 9999999",  // the widest values
        "  00000001    0    0      0      0      0",
        "  98010100  101   11    1.0      1      1",  // the no-wind mark
        "  98010100  101   11  0.125 0.1234 1.23456",
        "  98010100  101   11 .33333 3.33333 0.00001",
        "  98010100  101   11 1.0E+2  1.D-1   1Q+0",  // exponents
        "  98010100  101   11  1.5+2   1.5-2   2E5",
        "  98010100  101   11  1E+40      1      1",  // too large for single precision
        "  98010100  101   11  1E-50      1      1",
        "  9801 100  1 1   11  8. 05   1 0    2 2",  // blanks inside fields
        "  98010100  101   11               10.76",  // blank fields
        "  98010100  101   11   8.05  10.76",        // a short line
        "  98010100  101",
        "",
        "  98010100,101,11,8.05,10.76,227.16",  // commas end fields
        "  98010100  101   11   8.05  10.7,6 227.16",
        "  98O10100  101   11   8.05  10.76 227.16",  // malformed fields
        "  98010100  101   11   8.05      x 227.16",
        "  98010100  101   11   8..5  10.76 227.16",
        "  98010100  101   11      .  10.76 227.16",
        "  98010100  101   11      -  10.76 227.16",
        "  98010100  101   11   8.-5  10.76 227.16",
        "  98010100  1-1   11   8.05  10.76 227.16",
        "  98010100  101   11   8.05  10.76 227.1\x01",
        "  98010100  101   11   8.05  10.76 227\xb6"
        "6",
        "  98010100  101   11   8.05  10.76 227.16\r",  // CR LF
        "  98010100  101   11   8.05  10.76 227.1\r",
        "  98010100  101   11   8.05  10.76 2\r7.16",
    };
    for (const std::string& line : lines) {
        SCOPED_TRACE(line);
        // Each line is tried with a data line after it, to show that exactly one line was taken,
        // and then alone, where the file ends without a line end.
        expect_same_header_read(line + "\n1 2 3\n");
        expect_same_header_read(line);  // the last line, without its LF
    }
    expect_same_header_read("");
    // Random lines of the right columns, of digits, signs, points, blanks and exponents.
    std::mt19937 random(41);
    const std::string alphabet = "0123456789999999999.....  +-E";
    for (int round = 0; round < 3000; ++round) {
        std::string line = "  ";
        // Lines are 36 to 43 characters long, from five short of the 41 columns to two beyond
        // them, so cut fields and surplus text both occur.
        const std::size_t length = 36 + random() % 8;
        while (line.size() < length) line += alphabet[random() % alphabet.size()];
        SCOPED_TRACE(line);
        expect_same_header_read(line + "\n");
    }
}

// A header line that the first block of the file cuts anywhere reads the same.
TEST(RecordHeaderLine, ReadsTheSameWhereverABlockEnds) {
    const std::string line = "  98010100  101   11   8.05  10.76 227.16\r\n";
    const std::size_t block = io::read_block_size - io::buffer_padding;
    // The filler with its LF takes block - cut bytes, so the first cut bytes of the header line
    // fall inside the block and the rest after it. The line has 43 bytes, so the cut runs from 0
    // to 44, and at 42 it separates the CR from the LF.
    for (std::size_t cut = 0; cut <= line.size() + 1; ++cut) {
        SCOPED_TRACE(cut);
        expect_same_header_read(std::string(block - cut - 1, '#') + "\n" + line + "0.5\n", 1);
    }
}

TEST(FitMatrix, GrowsKeepingEveryCellAndNeverShrinks) {
    core::EnergyMatrix matrix;
    matrix.at(1, 1) = 1.0f;
    matrix.at(1, 400) = 2.0f;
    matrix.at(50, 1) = 3.0f;
    matrix.at(50, 400) = 4.0f;

    // A smaller grid changes nothing: a new matrix already has 50 rows and 400 columns.
    fit_matrix(matrix, 20, 35);
    EXPECT_EQ(matrix.row_capacity, 50);
    EXPECT_EQ(matrix.column_capacity, 400);

    // Rows grow first and columns second, each call asking for less than the matrix has in the
    // other dimension. The result is 60 by 500, the larger of each. The cells lie in one block, so
    // growth has to move them to keep each value at its indices.
    fit_matrix(matrix, 60, 10);
    fit_matrix(matrix, 10, 500);
    EXPECT_EQ(matrix.row_capacity, 60);
    EXPECT_EQ(matrix.column_capacity, 500);
    EXPECT_EQ(matrix.cells.size(), 60u * 500u);
    EXPECT_EQ(matrix.at(1, 1), 1.0f);
    EXPECT_EQ(matrix.at(1, 400), 2.0f);
    EXPECT_EQ(matrix.at(50, 1), 3.0f);
    EXPECT_EQ(matrix.at(50, 400), 4.0f);
    // Cells gained by growth start at zero: one in a new column, one in a new row and one in the
    // corner new in both.
    EXPECT_EQ(matrix.at(1, 401), 0.0f);
    EXPECT_EQ(matrix.at(51, 1), 0.0f);
    EXPECT_EQ(matrix.at(60, 500), 0.0f);
}

}  // namespace
}  // namespace stationspec::input
