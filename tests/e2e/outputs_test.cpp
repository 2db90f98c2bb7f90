// The three output files, byte for byte, for small spectra whose results were worked out
// by hand from the layouts and the integral-parameter rules (frequencies chosen as exact
// binary fractions, so the bin widths and moments are exact).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixtures.h"
#include "harness.h"

namespace {

using namespace e2e;

const std::string table_title = "SPECTRAL TABLE";
const std::string table_titles =
    "      METHOD      OPTION        TIME       INDEX    ANGLE(1)       HS(1)       TP(1)    GAMMA(1)    ANGLE(2)"
    "       HS(2)       TP(2)    GAMMA(2)        WIND       FETCH       NN(1)       NN(2)   STDDEV(1)   STDDEV(2)"
    "       DEPTH";

const std::string zeros7 = "    0.00000    0.00000    0.00000    0.00000    0.00000    0.00000    0.00000";

// The table row: the run's values in columns 4 to 8, 13 and 19; fixed values elsewhere.
std::string table_row(const std::string& index, const std::string& angle, const std::string& hs, const std::string& tp,
                      const std::string& gamma, const std::string& wind, const std::string& depth) {
    const std::string fixed999 = "    999.0000";
    return "           0          -1    999.0000" + index + angle + hs + tp + gamma + fixed999 + fixed999 + fixed999 +
           fixed999 + wind + fixed999 + "          20           0" + fixed999 + fixed999 + depth;
}

std::string file_header(const std::string& counts, const std::string& frequencies) {
    return counts + "\n1 2 3.5\n  -19.1649   18.1253  270.0000    4.7130\n" + frequencies + "\n";
}

std::string dialogue(const std::string& start, const std::string& depths, const std::string& azimuth) {
    return "hc199801010000.spc\n" + start + "\n99999999\n6\nout.eng\n2 3\n" + depths + "\n" + azimuth + "\n";
}

// Three frequencies of 1/16, 2/16, 3/16 (every bin 1/16 wide) and a spectrum of 2.0 in bin 18
// at the second: m0 = 0.125, m1 = 0.015625, Tm = Tp = 8 s, Hs = 4 sqrt(0.125 x 0.08726646) =
// 0.41777, gamma = 3 + tanh(0.8) = 3.66404, mean direction 0, so 270 - 0 - 180 = 90 in the series.
const std::string single_peak_file = file_header("3 35", "0.0625 0.125 0.1875") + record_header(98010100, 1, 1) +
                                     "\n35*0.0\n35*0.0\n35*0.0\n" + record_header(98010100, 2, 3) +
                                     "\n35*0.0\n17*0.0, 2.0, 17*0.0\n35*0.0\n";

TEST(OutputFiles, OneProcessedRecordInEachFile) {
    const fs::path folder = scratch_folder();
    write_file(folder / "hc199801010000.spc", single_peak_file);
    const RunResult result = run_program(folder, dialogue("0", "20\n0", "0"));
    ASSERT_EQ(result.exit_status, 0) << result.err;

    EXPECT_EQ(read_file(folder / "out.eng"),
              crlf({"  3 35", " 0.06250 0.12500 0.18750", "98010100     5.0       270.   0.12500   10.00", zeros7,
                    zeros7, zeros7, zeros7, zeros7, zeros7, zeros7,
                    "    0.00000    0.00000    0.00000    2.00000    0.00000    0.00000    0.00000", zeros7, zeros7,
                    zeros7, zeros7, zeros7, zeros7, zeros7}));
    EXPECT_EQ(read_file(folder / "out.txt"),
              crlf({table_title, table_titles,
                    table_row("    98010100", "      0.0000", "      0.4178", "      8.0000", "      3.6640",
                              "      5.0000", "     20.0000")}));
    EXPECT_EQ(read_file(folder / "out.dat"), crlf({"   0 98  1  1  0   0.42   8.0   8.0   90.   5.0  270."}));
}

TEST(OutputFiles, AFirstMatchBeforeTheWindowLeavesTheHeadersOnly) {
    const fs::path folder = scratch_folder();
    write_file(folder / "hc199801010000.spc", single_peak_file);
    const RunResult result = run_program(folder, dialogue("98010106", "20\n0", "0"));
    // The window lies after the series' one record: nothing converted, a failure.
    ASSERT_EQ(result.exit_status, 1) << result.err;
    EXPECT_EQ(read_file(folder / "out.eng"), crlf({"  3 35", " 0.06250 0.12500 0.18750"}));
    EXPECT_EQ(read_file(folder / "out.txt"), crlf({table_title, table_titles}));
    EXPECT_EQ(read_file(folder / "out.dat"), "");
}

// 25 frequencies of i/64 and 36 directions, energy 0.5 only in column 36, which lies
// beyond the 35 direction bins: it counts for the energy (m0 = 0.5/64, peak at f(1) =
// 0.015625, written 0.01562 since the exact tie rounds to even; Tp = Tm = 64 s) but not
// for the direction (mean 0). The wind speed of exactly 1.00 marks a record without wind.
TEST(OutputFiles, LongFrequencyListsWideRowsYearZeroAndNoWind) {
    const fs::path folder = scratch_folder();
    std::string frequencies;
    for (int i = 1; i <= 25; ++i) {
        char value[16];
        std::snprintf(value, sizeof value, " %.6f", i / 64.0);
        frequencies += value;
        if (i % 4 == 0) frequencies += "\n";
    }
    std::string text = file_header("25 36", frequencies) + record_header(10100, 2, 3, "  10.00", "   1.00", "  45.00") +
                       "\n35*0.0 0.5\n";
    for (int i = 2; i <= 25; ++i) text += "36*0.0\n";
    write_file(folder / "hc199801010000.spc", text);
    // earlier runs' longer files are replaced by this run's lines
    std::string old_lines;
    for (int n = 0; n < 400; ++n) old_lines += "an earlier run's line\r\n";
    for (const char* name : {"out.eng", "out.txt", "out.dat"}) write_file(folder / name, old_lines);

    const RunResult result = run_program(folder, dialogue("0", "20\n0", "0"));
    ASSERT_EQ(result.exit_status, 0) << result.err;

    std::vector<std::string> eng = {
        " 25 36", " 0.01562 0.03125 0.04688 0.06250 0.07812 0.09375 0.10938 0.12500 0.14062 0.15625",
        " 0.17188 0.18750 0.20312 0.21875 0.23438 0.25000 0.26562 0.28125 0.29688 0.31250",
        " 0.32812 0.34375 0.35938 0.37500 0.39062", "   10100     0.0        45.   0.01562   10.00"};
    for (int i = 1; i <= 25; ++i) {
        for (int n = 0; n < 5; ++n) eng.push_back(zeros7);
        eng.push_back(i == 1 ? "    0.50000" : "    0.00000");
    }
    std::string expected_eng;
    for (const std::string& line : eng) expected_eng += line + "\r\n";
    EXPECT_EQ(read_file(folder / "out.eng"), expected_eng);
    EXPECT_EQ(read_file(folder / "out.txt"),
              crlf({table_title, table_titles,
                    table_row("       10100", "      0.0000", "      0.1044", "     64.0000", "      4.0000",
                              "      0.0000", "     20.0000")}));
    EXPECT_EQ(read_file(folder / "out.dat"), crlf({"   0  0  1  1  0   0.10  64.0  64.0   90. 999.0   45."}));
}

// Revised azimuth 190 against the file's 180 turns the columns by -10 degrees, two whole
// bins: column 16 moves to bin 18, 17 to 19 and 1 to 3. The boundary at half the station
// depth then multiplies bin j by cos(5j - 90)^ln 2: bin 18 by exactly 1, bin 19 by 0.99736,
// bin 3 by 0.39186. The model file keeps the wind direction as read (270); the series has
// it turned by the rotation (280) and the mean direction 270 - 170 - (-1.9251) = 101.9.
TEST(OutputFiles, ARotatedDepthTransformedRunChangesAllButBinEighteen) {
    const fs::path folder = scratch_folder();
    write_file(folder / "hc199801010000.spc", file_header("3 35", "0.0625 0.125 0.1875") +
                                                  record_header(98010100, 2, 3) +
                                                  "\n0.5 34*0.0\n15*0.0 2.0 1.0 18*0.0\n35*0.0\n");
    const RunResult result = run_program(folder, dialogue("0", "20\n10", "190"));
    ASSERT_EQ(result.exit_status, 0) << result.err;

    EXPECT_EQ(
        read_file(folder / "out.eng"),
        crlf({"  3 35", " 0.06250 0.12500 0.18750", "98010100     5.0       270.   0.12500   10.00",
              "    0.00000    0.00000    0.19593    0.00000    0.00000    0.00000    0.00000", zeros7, zeros7, zeros7,
              zeros7, zeros7, zeros7, "    0.00000    0.00000    0.00000    2.00000    0.99736    0.00000    0.00000",
              zeros7, zeros7, zeros7, zeros7, zeros7, zeros7, zeros7}));
    EXPECT_EQ(read_file(folder / "out.txt"),
              crlf({table_title, table_titles,
                    table_row("    98010100", "     -1.9251", "      0.5279", "      8.0000", "      3.6640",
                              "      5.0000", "     20.0000")}));
    EXPECT_EQ(read_file(folder / "out.dat"), crlf({"   0 98  1  1  0   0.53   8.0   8.3  102.   5.0  280."}));
}

}  // namespace
