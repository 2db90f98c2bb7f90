/*
 * Pins the two header lines and the data row of the spectral table, where 19 columns of 12
 * characters make lines of 228. Expected lines are joined from single columns and compared with
 * what lines_of finds in a fresh sink. Header and row are written by separate calls, so each is
 * tested alone.
 */
#include "output/spectral_table.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "output/sink_lines.h"

namespace stationspec::output {
namespace {

using testing_support::lines_of;

constexpr float nan = std::numeric_limits<float>::quiet_NaN();
constexpr float infinity = std::numeric_limits<float>::infinity();

TEST(TableHeader, TitleThenNineteenTitlesEachEndingInItsTwelfthColumn) {
    const char* titles[] = {"METHOD",   "OPTION",   "TIME",      "INDEX",     "ANGLE(1)", "HS(1)", "TP(1)",
                            "GAMMA(1)", "ANGLE(2)", "HS(2)",     "TP(2)",     "GAMMA(2)", "WIND",  "FETCH",
                            "NN(1)",    "NN(2)",    "STDDEV(1)", "STDDEV(2)", "DEPTH"};
    std::string columns;
    // Padding on the left puts HS(1) after seven blanks; a title over 12 characters would wrap the
    // unsigned subtraction.
    for (const std::string title : titles) columns += std::string(12 - title.size(), ' ') + title;
    ASSERT_EQ(columns.size(), 228u);

    io::TextSink sink;
    write_table_header(sink);
    EXPECT_EQ(lines_of(sink), (std::vector<std::string>{"SPECTRAL TABLE", columns}));
}

TEST(TableRow, NineteenColumnsOfTwelveUnderTheirTitles) {
    struct Case {
        const char* what;
        // The fifth value fills WIND and the seventh stays out of the row: the second case has
        // 12.3456 there, yet FETCH is 999.0000.
        core::RecordHeader record;
        spectral::WaveParameters parameters;
        float depth;
        // Real numbers take the last nine characters with four decimals: -123.45678 gives
        // -123.4568, while 123456.7 would need eleven and gives nine stars. Negative infinity
        // loses its last letter.
        std::vector<const char*> columns;  // the 19 columns, 12 characters each
    };
    const Case cases[] = {
        // A no-wind record: the reader has already set its wind speed to 0.
        {"no wind",
         {98010106, 12, 7, 1.5f, 0.0f, 270.0f, 999.0f},
         {1.5f, 10.0f, 7.0f, -123.45678f, 0.1f, 4, 3.3f},
         8.5f,
         {"           0", "          -1", "    999.0000", "    98010106", "   -123.4568", "      1.5000",
          "     10.0000", "      3.3000", "    999.0000", "    999.0000", "    999.0000", "    999.0000",
          "      0.0000", "    999.0000", "          20", "           0", "    999.0000", "    999.0000",
          "      8.5000"}},
        {"year 00, values that do not fit or are not numbers",
         {10100, 12, 7, 1.5f, 12.3456f, 270.0f, 12.3456f},
         {infinity, -infinity, 7.0f, nan, 0.1f, 4, 123456.7f},
         20.0f,
         {"           0", "          -1", "    999.0000", "       10100", "    NaN     ", "    Infinity",
          "    -Infinit", "   *********", "    999.0000", "    999.0000", "    999.0000", "    999.0000",
          "     12.3456", "    999.0000", "          20", "           0", "    999.0000", "    999.0000",
          "     20.0000"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string row;
        for (const std::string column : c.columns) {
            // Checked column by column, since one too short and one too long would still add up to
            // the right width.
            ASSERT_EQ(column.size(), 12u) << column;
            row += column;
        }
        io::TextSink sink;
        write_table_row(sink, c.record, c.parameters, c.depth);
        EXPECT_EQ(lines_of(sink), std::vector<std::string>{row});
    }
}

}  // namespace
}  // namespace stationspec::output
