/*
 * Pins the text write_series_line puts into a TextSink for one record: 53 characters in fixed
 * columns. The first test covers rounding, NaN, infinities and overflow; the second fills the
 * wave, direction and wind fields edge to edge to pin their columns. Both write to a fresh sink
 * and compare the whole list from lines_of, so an extra line fails too.
 */
#include "output/parameter_series.h"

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

TEST(SeriesLine, DateHourWavesAndWindIn53Columns) {
    struct Case {
        const char* what;
        core::StampFields fields;
        spectral::WaveParameters parameters;
        spectral::SeriesDirections directions;
        float series_wind;
        // Halves show the rounding: 7.25 prints as 7.2 and -95.5 as -96., while 2.95f lies just
        // above its decimal and gives 3.0. A number too wide for its six columns gives six stars,
        // and an infinity is cut to a blank and five characters.
        std::string line;
    };
    // The local mean direction (-1) and the wind direction as read (-2) never reach the line.
    const Case cases[] = {
        {"98010106, no wind",
         {98, 1, 1, 6},
         {1.23f, 10.5f, 7.25f, -1.0f, 0.1f, 4, 3.3f},
         {265.4f, 270.0f},
         999.0f,
         "   0 98  1  1  6   1.23  10.5   7.2  265. 999.0  270."},
        {"10100, year 00",
         {0, 1, 1, 0},
         {0.05f, 3.0f, 2.95f, -1.0f, 0.3f, 9, 1.0f},
         {-95.5f, 360.0f},
         12.3f,
         "   0  0  1  1  0   0.05   3.0   3.0  -96.  12.3  360."},
        {"values that do not fit or are not numbers",
         {98, 12, 31, 18},
         {nan, infinity, -infinity, -1.0f, 0.1f, 4, 1.0f},
         {1.0e6f, nan},
         5.0f,
         "   0 98 12 31 18  NaN   Infin -Infi******   5.0 NaN  "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The date here stays 980101 in each case, so the printed date can come only from
        // c.fields.
        core::RecordHeader record{980101, 12, 7, 1.5f, 12.3f, -2.0f, c.series_wind};
        io::TextSink sink;
        write_series_line(sink, c.fields, c.parameters, c.directions, record);
        // Checks the expected literal itself, so a miscounted blank is not taken for a writer's
        // error.
        ASSERT_EQ(c.line.size(), 53u);
        EXPECT_EQ(lines_of(sink), std::vector<std::string>{c.line});
    }
}

TEST(SeriesLine, EachValueInTheColumnsOfTheFileFormat) {
    spectral::WaveParameters parameters;
    parameters.hs = 123.45f;
    parameters.tp = 1234.5f;
    parameters.tm = -123.4f;
    const spectral::SeriesDirections directions{-1234.0f, 12345.0f};
    core::RecordHeader record;
    record.series_wind = 9876.5f;
    io::TextSink sink;
    write_series_line(sink, {98, 12, 31, 18}, parameters, directions, record);
    // From column 18 on, six fields of six characters touch with no blank between them.
    const std::string line = line_of_fields(53, {{1, 4, "   0"},
                                                 {6, 7, "98"},
                                                 {9, 10, "12"},
                                                 {12, 13, "31"},
                                                 {15, 16, "18"},
                                                 {18, 23, "123.45"},
                                                 {24, 29, "1234.5"},
                                                 {30, 35, "-123.4"},
                                                 {36, 41, "-1234."},
                                                 {42, 47, "9876.5"},
                                                 {48, 53, "12345."}});
    EXPECT_EQ(lines_of(sink), std::vector<std::string>{line});
}

}  // namespace
}  // namespace stationspec::output
