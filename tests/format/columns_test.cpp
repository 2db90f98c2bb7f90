/*
 * Checks how a line of text is cut into integer and real fields by a column layout. A test builds
 * an Input from literal text, lists the destination variables as items in the layout's field
 * order, and hands both to read_columns, which takes one line and stores the values. The takes
 * flags decide whether a malformed field or the end of the input comes back as a ReadOutcome or
 * ends the run, and failure_of gives the text of such an ending. Where a test calls input.next()
 * afterwards, it checks that the read stopped at the right line.
 */
#include "format/columns.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "core/failure.h"
#include "support/text_input.h"

namespace stationspec::format {
namespace {

using namespace std::string_literals;

using namespace testing_input;

// Columns 1-2 are skipped, 3-10 hold stamp, 11-15 i, 16-20 j, and 21-27, 28-34 and 35-41 the three
// reals. Being constexpr, a layout that does not parse stops the build.
constexpr Layout record_header = parse_layout("2X,I8,2I5,3F7.0");

// The members start at -1 because a blank field reads as 0, so a field that was never stored shows
// up. The defaulted comparison treats -0.0f and 0.0f as equal.
struct Header {
    std::int32_t stamp = -1, i = -1, j = -1;
    float aux = -1.0f, wind = -1.0f, direction = -1.0f;
    bool operator==(const Header&) const = default;
};

ReadOutcome read_header(Input& input, Header& h, unsigned takes = takes_none) {
    // The order must match the fields of record_header. Each item sets one pointer, the first for
    // an integer field and the second for a real one.
    const ColumnItem items[] = {{&h.stamp, nullptr}, {&h.i, nullptr},    {&h.j, nullptr},
                                {nullptr, &h.aux},   {nullptr, &h.wind}, {nullptr, &h.direction}};
    return read_columns(input.source, record_header, items, takes);
}

TEST(Columns, RecordHeaderLinesInTheirWrittenForms) {
    struct Case {
        const char* what;
        std::string line;
        Header expected;
    };
    // A comma ends a field early, and the next field starts right behind it. In "  98010100,12"
    // the stamp has already used its eight columns, so the comma is the first character of i,
    // which is left blank and reads 0, and 12 goes to j.
    const std::vector<Case> cases = {
        {"full line", "  80022818  145   16  31.16  16.62  20.46", {80022818, 145, 16, 31.16f, 16.62f, 20.46f}},
        {"columns after the last field ignored",
         "  98010100    1    2    0.5    1.0  270.0 junk here",
         {98010100, 1, 2, 0.5f, 1.0f, 270.0f}},
        {"whole numbers without a point", "  98010100    1    2      3      1    270", {98010100, 1, 2, 3, 1, 270}},
        {"20 columns: the reals are blank", "  98010100   12   34", {98010100, 12, 34, 0, 0, 0}},
        {"short line", "  9801", {9801, 0, 0, 0, 0, 0}},
        {"empty line", "", {0, 0, 0, 0, 0, 0}},
        {"fields written short, each followed by a comma", "  9801,12,34,1.5,2,270", {9801, 12, 34, 1.5f, 2, 270}},
        {"a comma right after a full field ends the next one at once", "  98010100,12", {98010100, 0, 12, 0, 0, 0}},
        {"a comma at a field's start gives a blank field", "  ,,,1,,2", {0, 0, 0, 1, 0, 2}},
        {"blanks inside a field are ignored",
         "  "s + "98 01 01" + " 1 2 " + " - 3 " + "1 2.5  " + "    1.0" + " 2 7 0 ",
         {980101, 12, -3, 12.5f, 1, 270}},
        {"signs", "  +1234567   -1   +2   -1.5  +0.25     -0", {1234567, -1, 2, -1.5f, 0.25f, -0.0f}},
        {"exponents by letter or by sign alone",
         "  00000001    0    0  1.5E2  1.5+2 15.D-1",
         {1, 0, 0, 150.0f, 150.0f, 1.5f}},
        {"Q and lower-case letters",
         "  00000001    0    0"s + "12.5q-1" + "  2.e+1" + "    5d0",
         {1, 0, 0, 1.25f, 20.0f, 5.0f}},
        {"CR LF line end", "  98010100    1    2    0.5    1.0  270.0\r", {98010100, 1, 2, 0.5f, 1.0f, 270.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Input input(c.line + "\nnext\n");
        Header h;
        ASSERT_EQ(read_header(input, h), ReadOutcome::read);
        EXPECT_EQ(h, c.expected);
        EXPECT_EQ(input.next(), "next");  // exactly one line is read
    }
}

TEST(Columns, RealFieldsHonourImpliedDecimalsAndRoundOnce) {
    struct Case {
        const char* layout;
        std::string field;
        float value;
    };
    // 16777217 lies halfway between the floats 16777216 and 16777218 and goes to the even one. The
    // 1.0000000596046447753906251 case is just above a halfway point: rounding to double first
    // would drop the last digit and then give 1.0f, so it catches a double rounding. A value too
    // small for a float, such as 1.5E-60, reads as zero and is not malformed.
    const std::vector<Case> cases = {
        {"F7.0", "   12.5", 12.5f},
        {"F7.0", "    125", 125.0f},
        {"F7.0", "       ", 0.0f},
        {"F7.2", "   1234", 12.34f},
        {"F7.2", "  1.5  ", 1.5f},  // a point overrides d
        {"F7.2", "  15E1 ", 1.5f},  // the implied decimals come before the exponent
        {"F7.3", "     -5", -0.005f},
        {"F10.0", "  16777217", 16777216.0f},
        {"F12.0", "  0.1", 0.1f},                       // the line ends inside the field
        {"F40.0", "1.000000059604644775390625", 1.0f},  // halfway: ties to even
        {"F40.0", "1.0000000596046447753906251", 1.00000012f},
        {"F12.0", "1.17549E-38", 1.17549e-38f},
        {"F9.0", "1.5E-60", 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.layout) + " '" + c.field + "'");
        Layout layout = parse_layout(c.layout);
        float value = -1.0f;
        const ColumnItem items[] = {{nullptr, &value}};
        Input input(c.field + "\n");
        ReadOutcome outcome = read_columns(input.source, layout, items, takes_malformed);
        ASSERT_EQ(outcome, ReadOutcome::read);
        // Comparing bit patterns also tells 0.0f from -0.0f, which == would not.
        EXPECT_EQ(std::bit_cast<std::uint32_t>(value), std::bit_cast<std::uint32_t>(c.value)) << value;
    }
}

TEST(Columns, GroupsAndSkipsPlaceEveryField) {
    // On the line below, each # falls on a 1X. F4.1 covers " 55 ", which has no point, so its one
    // implied decimal makes it 5.5.
    constexpr Layout layout = parse_layout("1X,2(I2,1X),F4.1,2(1X,I1)");
    std::int32_t a = 0, b = 0, c = 0, d = 0;
    float x = 0.0f;
    const ColumnItem items[] = {{&a, nullptr}, {&b, nullptr}, {nullptr, &x}, {&c, nullptr}, {&d, nullptr}};
    Input input("#12#34# 55 #7#8\n");
    ASSERT_EQ(read_columns(input.source, layout, items, takes_none), ReadOutcome::read);
    EXPECT_EQ(a, 12);
    EXPECT_EQ(b, 34);
    EXPECT_EQ(x, 5.5f);
    EXPECT_EQ(c, 7);
    EXPECT_EQ(d, 8);
}

TEST(Columns, MalformedFieldsAreReportedOrEndTheRunNamingTheLine) {
    struct Case {
        const char* layout;
        std::string field;
    };
    // A sign, a point or an exponent without digits is malformed, although a wholly blank field is
    // zero. The integers 2147483648 and -2147483649 are one past the 32-bit limits, and 1e50 and
    // -1D39 exceed the largest float. The s suffix keeps the NUL in "1\0", which would otherwise
    // end the string.
    const std::vector<Case> cases = {
        {"I5", "  abc"},         {"I5", "  1.5"},        {"I5", "  1-2"},
        {"I5", "   +-"},         {"I5", "    -"},        {"I5", "  1e2"},
        {"I12", " 2147483648"},  {"I12", "-2147483649"}, {"I20", "99999999999999999999"},
        {"I5", "1\0"s},          {"I5", "1\t2"},         {"F7.0", "  1.2.3"},
        {"F7.0", "    1e "},     {"F7.0", "   1E+ "},    {"F7.0", "  --1"},
        {"F7.0", "   .  "},      {"F7.0", "   abc"},     {"F7.0", "  1.5x"},
        {"F7.0", " 1E2E3"},      {"F7.0", " 1.5+-2"},    {"F7.0", "  1e50"},
        {"F7.0", " -1D39"},      {"F7.0", "   -  "},     {"F7.0", "   E5 "},
        {"F9.0", "1.17549E-38"},  // the field ends at column 9, before the exponent's digits
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.layout) + " '" + c.field + "'");
        Layout layout = parse_layout(c.layout);
        std::int32_t integer = 7;
        float real = 7.0f;
        // The layout's first letter picks the pointer, so the item's type agrees with the field's.
        const ColumnItem items[] = {c.layout[0] == 'I' ? ColumnItem{&integer, nullptr} : ColumnItem{nullptr, &real}};
        {
            Input input("first\n" + c.field + "\n");
            input.next();
            EXPECT_EQ(read_columns(input.source, layout, items, takes_malformed), ReadOutcome::malformed);
        }
        Input input("first\n" + c.field + "\n");
        input.next();
        EXPECT_EQ(failure_of([&] { read_columns(input.source, layout, items, takes_end_of_file); }),
                  "input conversion error, channel 11, file \"x.spc\", line 2");
    }
}

// A line longer than a source holds: the fields in its first longest_line characters are
// read and the rest is passed over; a field reaching past them, or one that does not
// convert, ends the run naming the line, whatever outcomes the caller takes.
TEST(Columns, ALineLongerThanTheLongestGivesTheFieldsOfItsFirstPart) {
    // The tail alone is longest_line characters, so any line with fields in front of it is over
    // the limit.
    const std::string tail = std::string(io::longest_line, 'x') + "\nnext\n";
    {
        Input input("  98010100    1    2   1.00   2.00   3.00" + tail);
        Header h;
        ASSERT_EQ(read_header(input, h), ReadOutcome::read);
        EXPECT_EQ(h, (Header{98010100, 1, 2, 1.0f, 2.0f, 3.0f}));
        EXPECT_EQ(input.next(), "next");
    }
    {
        Input input("  98010100    1    2   1.00   2.00   3.0x" + tail);
        Header h;
        // Both flags are given, yet the run still ends: on an overlong line the bad field "
        // 3.0x" is reported as the line's length, not as malformed.
        EXPECT_EQ(failure_of([&] { read_header(input, h, takes_end_of_file | takes_malformed); }),
                  "line too long (4 MiB or more), channel 11, file \"x.spc\", line 1");
    }
    // With longest_line - 8 columns skipped, the eight-column field ends exactly on the last
    // character held. With one more skipped, its final digit, the 2 of 12, falls past the cut.
    for (std::size_t skip : {io::longest_line - 8, io::longest_line - 7}) {
        const bool within = skip + 8 <= io::longest_line;
        SCOPED_TRACE(within ? "the field ends at the cut" : "the field reaches past the cut");
        const Layout far = parse_layout(std::to_string(skip) + "X,I8");
        Input input(std::string(skip, ' ') + "      12" + tail);
        std::int32_t value = 0;
        const ColumnItem items[] = {{&value, nullptr}};
        if (within) {
            ASSERT_EQ(read_columns(input.source, far, items, takes_none), ReadOutcome::read);
            EXPECT_EQ(value, 12);
            EXPECT_EQ(input.next(), "next");
        } else {
            EXPECT_EQ(failure_of([&] { read_columns(input.source, far, items, takes_malformed); }),
                      "line too long (4 MiB or more), channel 11, file \"x.spc\", line 1");
        }
    }
}

TEST(Columns, NoLineLeftIsAnEndOfFile) {
    Input input("  98010100    1    2\n");
    Header h;
    ASSERT_EQ(read_header(input, h), ReadOutcome::read);
    Header untouched;
    // The assignment inside the call resets h to its -1 values before the read, so the next check
    // shows that an end of file stores nothing.
    EXPECT_EQ(read_header(input, h = untouched, takes_end_of_file), ReadOutcome::end_of_file);
    EXPECT_EQ(h, untouched);
    // Without takes_end_of_file the same condition ends the run, and the message counts the one
    // line already read.
    EXPECT_EQ(failure_of([&] { read_header(input, h, takes_malformed); }),
              "end-of-file during read, channel 11, file \"x.spc\", after line 1");
}

}  // namespace
}  // namespace stationspec::format
