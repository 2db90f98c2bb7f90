/*
 * Checks the text of a model spectrum character by character: a header of counts and frequencies,
 * then records made of one 45-column line and the energies of each frequency. Each test fills
 * plain structures, writes them to a new io::TextSink and compares the lines taken back from it
 * with literal text or with line_of_fields, so blanks count as much as digits. Passing a frequency
 * count of 0 to write_spectrum_record leaves the record's first line alone, which is how the
 * column tests isolate it.
 */
#include "output/model_spectrum.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "output/sink_lines.h"

namespace stationspec::output {
namespace {

using testing_support::line_of_fields;
using testing_support::lines_of;

constexpr float nan = std::numeric_limits<float>::quiet_NaN();
constexpr float infinity = std::numeric_limits<float>::infinity();

// The list holds 50 frequencies whatever nf says, so the writer must stop at nf and not at the end
// of the list.
core::SpectrumFileHeader header_with(int nf, int nd) {
    core::SpectrumFileHeader header;
    header.nf = nf;
    header.nd = nd;
    for (int i = 1; i <= 50; ++i) header.frequencies.push_back(float(i / 100.0));
    return header;
}

// 25 frequencies make two full lines of ten and one of five, and the last line is not padded.
TEST(SpectrumHeader, CountsThenTenFrequenciesALine) {
    io::TextSink sink;
    write_spectrum_header(sink, header_with(25, 35));
    const std::vector<std::string> expected{
        " 25 35",
        " 0.01000 0.02000 0.03000 0.04000 0.05000 0.06000 0.07000 0.08000 0.09000 0.10000",
        " 0.11000 0.12000 0.13000 0.14000 0.15000 0.16000 0.17000 0.18000 0.19000 0.20000",
        " 0.21000 0.22000 0.23000 0.24000 0.25000",
    };
    EXPECT_EQ(lines_of(sink), expected);
}

// The edges of the ten-a-line rule: exactly ten must not be followed by an empty line, while zero
// or a negative count still gives one empty line after the counts.
TEST(SpectrumHeader, FrequencyLinesEndAtTheLastValue) {
    struct Case {
        int nf;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {10, {" 10 36", " 0.01000 0.02000 0.03000 0.04000 0.05000 0.06000 0.07000 0.08000 0.09000 0.10000"}},
        {1, {"  1 36", " 0.01000"}},
        // Without frequencies the list keeps its one line, empty.
        {0, {"  0 36", ""}},
        {-2, {" -2 36", ""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("nf = " + std::to_string(c.nf));
        io::TextSink sink;
        write_spectrum_header(sink, header_with(c.nf, 36));
        EXPECT_EQ(lines_of(sink), c.lines);
    }
}

// The line takes the stamp, wind speed, wind direction, peak frequency and the record's fourth
// value, in that order. The other record values do not appear: in the first case 12, 7 and 999 are
// absent.
TEST(SpectrumRecord, HeaderLineKeepsTheValuesAsGiven) {
    struct Case {
        const char* what;
        core::RecordHeader record;
        float peak_frequency;
        std::string line;
    };
    // The cases cover rounding, odd values and overflow. -45.5 is written as -46. and 0.1234567 as
    // 0.12346. A year 00 stamp loses its leading zeros to blanks. -Infinity is cut to -Infini,
    // since its column is 8 wide and keeps one blank in front. A value too long for its column
    // becomes asterisks: 1000.00 needs 7 characters where there are 6.
    const Case cases[] = {
        // A no-wind record: the reader has already set its wind speed to 0.
        {"no wind",
         {98010106, 12, 7, 1.5f, 0.0f, 270.0f, 999.0f},
         0.08f,
         "98010106     0.0       270.   0.08000    1.50"},
        {"year 00",
         {10100, 12, 7, -0.25f, 12.3f, -45.5f, 12.3f},
         0.1234567f,
         "   10100    12.3       -46.   0.12346   -0.25"},
        {"not numbers",
         {98010106, 12, 7, 1.5f, nan, infinity, nan},
         -infinity,
         "98010106   NaN     Infinity   -Infini    1.50"},
        {"too wide",
         {100010100, 12, 7, 1000.0f, 12345.6f, 270.0f, 12345.6f},
         100.0f,
         "********  ******       270.  ********  ******"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Guards the expected text itself: columns of 8, 6, 9, 8 and 6 characters with two blanks
        // between neighbours make 31 + 8 = 39, and the six of the last field bring... the line to
        // 45.
        ASSERT_EQ(c.line.size(), 45u);
        io::TextSink sink;
        spectral::WaveParameters parameters;
        parameters.peak_frequency = c.peak_frequency;
        core::EnergyMatrix matrix;
        // With 0 frequencies no energy lines follow, so the empty matrix is enough.
        write_spectrum_record(sink, c.record, parameters, 0, 35, matrix);
        EXPECT_EQ(lines_of(sink), std::vector<std::string>{c.line});
    }
}

// Each value fills its column to the last character, as -1234567. does in columns 19 to 27, so a
// column shifted or narrowed by one would show.
TEST(SpectrumRecord, HeaderLineValuesInTheColumnsOfTheFileFormat) {
    const core::RecordHeader record{98010106, 12, 7, -12.34f, 9876.5f, -1234567.0f, 1.0f};
    spectral::WaveParameters parameters;
    parameters.peak_frequency = -0.12345f;
    io::TextSink sink;
    write_spectrum_record(sink, record, parameters, 0, 35, core::EnergyMatrix{});
    const std::string line = line_of_fields(
        45, {{1, 8, "98010106"}, {11, 16, "9876.5"}, {19, 27, "-1234567."}, {30, 37, "-0.12345"}, {40, 45, "-12.34"}});
    EXPECT_EQ(lines_of(sink), std::vector<std::string>{line});
}

// E(i, j) = i + j/100, so every value shows its row and column.
core::EnergyMatrix numbered_matrix(int nf, int nd) {
    core::EnergyMatrix matrix;
    for (int i = 1; i <= nf; ++i) {
        // One direction more than nd is filled in. A writer that ran past nd would print it:
        // 1.36000 after 1.35000 for 35 directions.
        for (int j = 1; j <= nd + 1; ++j) matrix.at(i, j) = float(i + j / 100.0);
    }
    return matrix;
}

// 35 is a multiple of seven, so the last line is full and no empty line may follow it.
TEST(SpectrumRecord, ThirtyFiveDirectionsFillFiveLinesOfSeven) {
    core::RecordHeader record{98010100, 1, 1, 2.0f, 5.0f, 90.0f, 5.0f};
    spectral::WaveParameters parameters;
    parameters.peak_frequency = 0.1f;
    io::TextSink sink;
    write_spectrum_record(sink, record, parameters, 1, 35, numbered_matrix(1, 35));
    const std::vector<std::string> expected{
        "98010100     5.0        90.   0.10000    2.00",
        "    1.01000    1.02000    1.03000    1.04000    1.05000    1.06000    1.07000",
        "    1.08000    1.09000    1.10000    1.11000    1.12000    1.13000    1.14000",
        "    1.15000    1.16000    1.17000    1.18000    1.19000    1.20000    1.21000",
        "    1.22000    1.23000    1.24000    1.25000    1.26000    1.27000    1.28000",
        "    1.29000    1.30000    1.31000    1.32000    1.33000    1.34000    1.35000",
    };
    EXPECT_EQ(lines_of(sink), expected);
}

TEST(SpectrumRecord, SevenEnergiesALineInColumnsOfEleven) {
    core::EnergyMatrix matrix;
    // An eighth is exact in binary, so no rounding is involved: j = 1 gives -101.125, written as
    // -101.12500. Those ten characters fill columns 2 to 11 and leave a single blank between
    // neighbours.
    for (int j = 1; j <= 8; ++j) matrix.at(1, j) = float(-100 - j) - 0.125f;
    io::TextSink sink;
    write_spectrum_record(sink, core::RecordHeader{}, spectral::WaveParameters{}, 1, 8, matrix);
    const std::vector<std::string> lines = lines_of(sink);
    // The record's first line, seven energies, and the eighth on a line of its own.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[1], line_of_fields(77, {{2, 11, "-101.12500"},
                                            {13, 22, "-102.12500"},
                                            {24, 33, "-103.12500"},
                                            {35, 44, "-104.12500"},
                                            {46, 55, "-105.12500"},
                                            {57, 66, "-106.12500"},
                                            {68, 77, "-107.12500"}}));
    EXPECT_EQ(lines[2], line_of_fields(11, {{2, 11, "-108.12500"}}));
}

TEST(SpectrumRecord, EachFrequencyStartsANewLine) {
    core::RecordHeader record{98010100, 1, 1, 2.0f, 5.0f, 90.0f, 5.0f};
    spectral::WaveParameters parameters;
    parameters.peak_frequency = 0.1f;
    // 36 directions leave one value over after five lines of seven. It stands alone on a sixth
    // line, and the second frequency starts a new line instead of filling that one up.
    core::EnergyMatrix matrix = numbered_matrix(2, 36);
    // Placed last in the row, NaN shows that its line keeps the trailing blanks up to the full 11
    // columns, while -Infinity, with nine characters, fits whole.
    matrix.at(1, 36) = nan;
    matrix.at(2, 36) = -infinity;
    io::TextSink sink;
    write_spectrum_record(sink, record, parameters, 2, 36, matrix);
    const std::vector<std::string> expected{
        "98010100     5.0        90.   0.10000    2.00",
        "    1.01000    1.02000    1.03000    1.04000    1.05000    1.06000    1.07000",
        "    1.08000    1.09000    1.10000    1.11000    1.12000    1.13000    1.14000",
        "    1.15000    1.16000    1.17000    1.18000    1.19000    1.20000    1.21000",
        "    1.22000    1.23000    1.24000    1.25000    1.26000    1.27000    1.28000",
        "    1.29000    1.30000    1.31000    1.32000    1.33000    1.34000    1.35000",
        "  NaN      ",
        "    2.01000    2.02000    2.03000    2.04000    2.05000    2.06000    2.07000",
        "    2.08000    2.09000    2.10000    2.11000    2.12000    2.13000    2.14000",
        "    2.15000    2.16000    2.17000    2.18000    2.19000    2.20000    2.21000",
        "    2.22000    2.23000    2.24000    2.25000    2.26000    2.27000    2.28000",
        "    2.29000    2.30000    2.31000    2.32000    2.33000    2.34000    2.35000",
        "  -Infinity",
    };
    EXPECT_EQ(lines_of(sink), expected);
}

TEST(SpectrumRecord, RecordGroupsFollowOneAnotherWithoutSeparator) {
    core::RecordHeader record{98010100, 1, 1, 2.0f, 5.0f, 90.0f, 5.0f};
    // The parameters are left at their defaults, and the peak frequency is then written as
    // 0.00000.
    spectral::WaveParameters parameters;
    const core::EnergyMatrix matrix = numbered_matrix(1, 2);
    io::TextSink sink;
    write_spectrum_record(sink, record, parameters, 1, 2, matrix);
    // Only the stamp changes between the two writes, so the second group must repeat the first in
    // everything else and follow it directly, with no blank line or new file header.
    record.stamp = 98010106;
    write_spectrum_record(sink, record, parameters, 1, 2, matrix);
    const std::vector<std::string> expected{
        "98010100     5.0        90.   0.00000    2.00",
        "    1.01000    1.02000",
        "98010106     5.0        90.   0.00000    2.00",
        "    1.01000    1.02000",
    };
    EXPECT_EQ(lines_of(sink), expected);
}

}  // namespace
}  // namespace stationspec::output
