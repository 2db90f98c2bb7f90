/*
 * Pins the exact characters of list output, for reals on their own and for whole lines.
 * list_field() has format_list_real write one value into a guarded buffer and returns its 15
 * columns, which a table compares with the expected text. The last test sends texts and a real
 * through write_list into a TextSink and compares all that is pending there.
 */
#include "format/list_output.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <string_view>

namespace stationspec::format {
namespace {

std::string list_field(float value) {
    // There are 15 columns for the field and one guard character on each side, which must still be
    // '#' after the call.
    std::string buffer(17, '#');
    format_list_real(buffer.data() + 1, value);
    EXPECT_EQ(buffer.front(), '#') << "written before the field";
    EXPECT_EQ(buffer.back(), '#') << "written after the field";
    return buffer.substr(1, 15);
}

// 1234567.5 rounds to the seven digits 1234568 and stays fixed, while 12345678 needs eight and
// takes the exponent form. Zero takes the exponent form too, and negative zero shows no sign.
TEST(ListOutput, RealsTakeTheFixedOrTheExponentFormIn15Columns) {
    struct Case {
        float value;
        std::string_view field;
    } cases[] = {
        {180.0f, "   180.0000    "},
        {90.0f, "   90.00000    "},
        {1.0f, "   1.000000    "},
        {0.5f, "  0.5000000    "},
        {9999999.0f, "   9999999.    "},
        {-180.0f, "  -180.0000    "},
        {0.0f, "  0.0000000E+00"},
        {0.001f, "  1.0000000E-03"},
        {12345678.0f, "  1.2345678E+07"},
        {-1e-20f, " -9.9999997E-21"},
        // the bounds of the fixed form are those of the value rounded to 7 digits
        {0.1f, "  0.1000000    "},
        {0.099999994f, "  9.9999994E-02"},
        {1234567.5f, "   1234568.    "},
        {2.5e-5f, "  2.4999999E-05"},
        {10000000.0f, "  1.0000000E+07"},
        {-0.0f, "  0.0000000E+00"},
        {123.45678f, "   123.4568    "},
        {-0.123456784f, " -0.1234568    "},
        {std::numeric_limits<float>::infinity(), "       Infinity"},
        {std::numeric_limits<float>::quiet_NaN(), "            NaN"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(list_field(c.value), c.field);
    }
}

TEST(ListOutput, EachCallWritesOneLineEndingInCrLf) {
    io::TextSink console;
    write_list(console, "  or 0 to skip");
    write_list(console, " ");
    write_list(console, "");
    write_list(console, "name   ");
    write_list(console, 180.0f);
    // A text gets one blank in front, so "" becomes a line of one blank, and its trailing blanks
    // are kept. The real's line is just its 15 columns, with no further blank.
    EXPECT_EQ(console.pending(), "   or 0 to skip\r\n  \r\n \r\n name   \r\n   180.0000    \r\n");
}

}  // namespace
}  // namespace stationspec::format
