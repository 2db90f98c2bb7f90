/*
 * Runs the free-form reader over small texts and checks what it leaves behind. A typical test
 * builds a source from a text, binds integer and real items to local variables, reads, and then
 * compares the outcome, the variables and the line on which the next read would start. The last
 * argument of the read names the outcomes that come back to the caller; other failures end the run
 * with a message, which failure_of captures for comparison. Reads on one source move it forward,
 * so their order within a test matters. Two tests compare bit patterns instead of listed answers:
 * one against std::from_chars, one against read_free_form_plain.
 */
#include "format/free_form.h"

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "core/failure.h"
#include "support/text_input.h"

namespace stationspec::format {
namespace {

using namespace std::string_literals;

using namespace testing_input;

// Put into integer items before a read, so that an item passed over by a null value or a slash can
// be told from one that was given a value, zero included.
constexpr std::int32_t untouched = -99;

// One text and what a read of two integers must make of it. A field equal to untouched means that
// the read has to leave that item as it was.
struct PairCase {
    std::string text;
    std::int32_t first, second;
    // The default fits texts that the read uses up completely; a case names another line when
    // something must remain for the next read.
    std::string next_line = "(end)";  // the line the next read starts on
};

// Each case starts from fresh input and fresh items, and also checks where the source stands
// afterwards, since a read that gives the right values but stops on the wrong line would spoil the
// reads after it.
TEST(FreeForm, TwoIntegerAnswersInEveryAllowedForm) {
    // Commas mark null values, but blanks and a line end around one comma merge with it. In
    // "12\n,34" the line end and the comma separate once, giving 12 and 34; in "12,\n,34" the
    // first comma has already ended 12, so the second one encloses a null and the second item
    // stays untouched. A slash ends the read with the remaining items as they were. Integers also
    // take real forms and are cut towards zero: 6.9 gives 6, -6.9 gives -6, and 1.99999999999
    // gives 1, which rounding to single precision first would have turned into 2.
    const std::vector<PairCase> cases = {
        {"12 34\n", 12, 34},
        {"12,34\n", 12, 34},
        {"12 ,34\n", 12, 34},
        {"12 , 34\n", 12, 34},
        {"\t12\t34\t\n", 12, 34},
        {"12\n34\n", 12, 34},
        {"12,\n34\n", 12, 34},
        {"\n   \n12\n\n34\n", 12, 34},
        {"12 34 56\nnext\n", 12, 34, "next"},
        {"12 34 abc\n", 12, 34},  // the rest of the line is never looked at
        {"12,,34\nnext\n", 12, untouched, "next"},
        {",34\n", untouched, 34},
        {" , 34\n", untouched, 34},
        {"12,\n,34\n", 12, untouched, "(end)"},
        {"12\n,34\n", 12, 34},  // a line end and a comma are one separator
        {"/\nnext\n", untouched, untouched, "next"},
        {"12/34\n", 12, untouched},
        {"12 /\n34\n", 12, untouched, "34"},
        {"2*7\n", 7, 7},
        {"2*\n", untouched, untouched},
        {"1* 5\n", untouched, 5},
        {"1*,5\n", untouched, 5},
        {"3*4 8\nnext\n", 4, 4, "next"},
        {"6.9 -6.9\n", 6, -6},
        {"1E3 -2.5d1\n", 1000, -25},
        {"+5 -0\n", 5, 0},
        {"0.5 -0.5\n", 0, 0},
        {"2147483647 -2147483648\n", 2147483647, -2147483647 - 1},
        {"00012 1.99999999999\n", 12, 1},
        {"12 34\r\nnext\r\n", 12, 34, "next"},
    };
    // A repeat that is larger than the items left is dropped with the rest of its line: "3*4 8"
    // fills both items with 4, and the next read starts on "next", not on the third 4 or the 8.
    for (const PairCase& c : cases) {
        SCOPED_TRACE(c.text);
        Input input(c.text);
        std::int32_t first = untouched, second = untouched;
        const FreeFormItem items[] = {integer_item(first), integer_item(second)};
        // ASSERT rather than EXPECT, because the values and the next line mean nothing once the
        // read itself has failed.
        ASSERT_EQ(read_free_form(input.source, items, takes_none), ReadOutcome::read);
        EXPECT_EQ(first, c.first);
        EXPECT_EQ(second, c.second);
        EXPECT_EQ(input.next(), c.next_line);
    }
}

// The values are compared exactly, not within a tolerance, so an error in the last bit fails the
// test.
TEST(FreeForm, RealItemsTakeEitherFormRoundedToSinglePrecision) {
    struct Case {
        std::string text;
        float value;
    };
    // Values out of range are not malformed: too large gives a signed infinity, too small gives
    // zero. Around 98010100 floats lie 8 apart and the number falls halfway between 98010096 and
    // 98010104, so the tie goes to 98010096, whose last mantissa bit is even.
    const std::vector<Case> cases = {
        {"5", 5.0f},
        {"1.5D1", 15.0f},
        {"1.5d1", 15.0f},
        {"2.5Q-1", 0.25f},
        {"2.5q+1", 25.0f},
        {"1.5E+01", 15.0f},
        {"-.5", -0.5f},
        {"5.", 5.0f},
        {"+0.1", 0.1f},
        {"2.4373E-04", 2.4373e-4f},
        {"0.0000E+00", 0.0f},
        {"270", 270.0f},
        {"1e50", std::numeric_limits<float>::infinity()},
        {"-1D50", -std::numeric_limits<float>::infinity()},
        {"1e-50", 0.0f},
        {"1.4e-45", std::numeric_limits<float>::denorm_min()},
        {"98010100", 98010096.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Input input(c.text + "\n");
        // No case expects -1, so an item that was not filled cannot pass for a right answer.
        float value = -1.0f;
        const FreeFormItem items[] = {real_item(value)};
        ASSERT_EQ(read_free_form(input.source, items, takes_none), ReadOutcome::read);
        EXPECT_EQ(value, c.value);
    }
    // Negative zero compares equal to positive zero, so the table above could not show a lost
    // sign; signbit does.
    Input negative_zero("-0.0\n");
    float value = 1.0f;
    const FreeFormItem items[] = {real_item(value)};
    read_free_form(negative_zero.source, items, takes_none);
    EXPECT_TRUE(value == 0.0f && std::signbit(value));
}

// The correctly rounded single-precision value of a decimal, as the standard library gives it.
float reference(const std::string& text) {
    std::string plain = text;
    // std::from_chars knows e and E as exponent letters but not D or Q, and would stop in front of
    // them.
    for (char& c : plain) {
        if (c == 'D' || c == 'd' || c == 'Q' || c == 'q') c = 'e';
    }
    bool negative = !plain.empty() && plain[0] == '-';
    // std::from_chars does not accept a leading plus, so the sign is skipped here and a minus is
    // put back at the end, which also gives -0.0 for a negative zero.
    std::size_t skip = !plain.empty() && (plain[0] == '-' || plain[0] == '+') ? 1 : 0;
    float value = 0.0f;
    auto result = std::from_chars(plain.data() + skip, plain.data() + plain.size(), value);
    // A value outside the range of float makes std::from_chars report an error, so texts handed to
    // this function have to stay within that range.
    EXPECT_EQ(result.ec, std::errc{}) << text;
    return negative ? -value : value;
}

// Going through double goes wrong for 1.0000000596046447753906250001: double rounds it to exactly
// halfway between 1 and the next float, and the tie then falls to 1, while rounding once gives the
// next float. The expected bits come from reference, so a text can be added to the list without
// working out its value.
TEST(FreeForm, RealValuesAreRoundedOnceStraightToSinglePrecision) {
    // Awkward decimals: halfway cases either side of a tie, values that a detour through
    // double would round twice, the ends of the normal and subnormal ranges.
    std::vector<std::string> texts = {
        "0.1",
        "0.2",
        "0.3",
        "1.0000001",
        "16777215",
        "16777217",
        "16777219",
        "33554435",
        "1.000000059604644775390625",      // exactly halfway between two floats: ties to even
        "1.0000000596046447753906249999",  // just below the halfway point
        "1.0000000596046447753906250001",  // just above it
        "1.00000017881393432617187499",    // just below the halfway point above 1+2ulp
        "8.589973e9",
        "3.4028235e38",
        "3.4028234663852886e38",
        "1.17549435e-38",
        "1.1754942e-38",
        "7.0064923216240862e-46",
        "1.401298464324817e-45",
        "9999999.5",
        "0.333333333333333333333333",
        "1e10",
        "1e-10",
        "123456.7e3",
        "16777216.5",
        "2.5Q-12",
        "-8.75D+2",
        "0.0000001",
        "1234567890123e-20",
        "123456789012345678901234567890",
    };
    // Short decimals of every shape the hindcast files write, fast and slow alike: leading
    // zeros, either sign, with and without a point or an exponent (E, e or D, its digits
    // zero-padded or not), each followed on its line by nothing, a blank, a comma or a slash.
    std::mt19937 random(12345);
    // With at most twelve mantissa digits and exponents from -15 to 15, the values other than zero
    // lie between about 1e-27 and 1e25, well inside the normal range, so reference meets no range
    // error here.
    for (int n = 0; n < 40000; ++n) {
        int digits = 1 + int(random() % 10);
        std::string mantissa(random() % 3, '0');
        for (int d = 0; d < digits; ++d) mantissa += char('0' + random() % 10);
        // The point may fall before the first digit or after the last one, giving forms such as
        // ".5" and "5.".
        std::size_t point = random() % (mantissa.size() + 1);
        const char* const signs[] = {"", "-", "+"};
        std::string text = signs[random() % 3];
        text += mantissa.substr(0, point);
        // A point that falls after the last digit is always written; elsewhere it is left out one
        // time in four, and the digits then read as a whole number.
        if (random() % 4 != 0 || point == mantissa.size()) text += '.';
        text += mantissa.substr(point);
        // Zero means no exponent; 1 to 3 pick E, e or D from the string, hence the subtraction
        // below.
        if (const unsigned letter = random() % 4; letter != 0) {
            int exponent = int(random() % 31) - 15;
            text += "EeD"[letter - 1];
            if (exponent >= 0 && random() % 2 == 0) text += '+';
            if (exponent < 0) text += '-';
            // Pads one-digit exponents only, so 5 may appear as "05" while 12 stays "12".
            if (random() % 2 == 0 && std::abs(exponent) < 10) text += '0';
            text += std::to_string(std::abs(exponent));
        }
        texts.push_back(text);
    }
    std::string content;
    const char* const after[] = {"", " ", ",", "/", ", 7"};
    // One value per line, so the k-th read below meets the k-th text. What follows the value, even
    // a second number as in ", 7", must neither change it nor be left for the next read.
    for (std::size_t k = 0; k < texts.size(); ++k) content += texts[k] + after[k % 5] + "\n";
    Input input(content);
    for (const std::string& text : texts) {
        float value = 0.0f;
        const FreeFormItem items[] = {real_item(value)};
        ASSERT_EQ(read_free_form(input.source, items, takes_none), ReadOutcome::read);
        // Comparing bits tells -0.0 from 0.0, which == on floats would not.
        ASSERT_EQ(std::bit_cast<std::uint32_t>(value), std::bit_cast<std::uint32_t>(reference(text))) << text;
    }
}

// The quick read of a row's reals against the general read, value by value: random rows
// of the commonest values mixed with every other shape (more digits, exponents, no
// point, repeats, nulls, slashes, signs, tabs, CR LF, lines shorter than a word, a point
// alone), read as runs of reals with the items that may follow them. Both must give the
// same outcome, the same bits in every element (untouched ones included) and stop on
// the same line.
TEST(FreeForm, TheQuickRowReadGivesWhatTheGeneralReadGives) {
    // The fixed seed brings a failing trial back on the next run.
    std::mt19937 random(20270104);
    // A count of zero gives an empty string, which is how the callers below get numbers without
    // digits before or after the point.
    auto digits = [&](int count) {
        std::string text;
        for (int k = 0; k < count; ++k) text += char('0' + random() % 10);
        return text;
    };
    // Five of the twelve draws fall to the default, one digit, a point and five digits, so the
    // common shape makes up much of each text. Some draws are meant to be malformed: cases 0 and 4
    // can give a point alone. Case 3 gives a repeat of either 0.00000 or a null value.
    auto value_text = [&]() -> std::string {
        const char* const signs[] = {"", "", "", "-", "+"};
        std::string sign = signs[random() % 5];
        switch (random() % 12) {
            case 0:
                return sign + digits(int(random() % 4)) + "." + digits(int(random() % 9));
            case 1:
                return sign + digits(1 + int(random() % 8));
            case 2:
                return sign + digits(1 + int(random() % 3)) + "." + digits(int(random() % 4)) + "E-0" + digits(1);
            case 3:
                return std::to_string(1 + random() % 4) + "*" + (random() % 2 ? "0.00000" : "");
            case 4:
                return sign + "." + (random() % 4 ? digits(1 + int(random() % 7)) : "");
            case 5:
                return sign + digits(1) + "." + digits(5) + "D0";
            case 6:
                return sign + "0.0000" + digits(1 + int(random() % 4));
            default:
                return sign + digits(1) + "." + digits(5);
        }
    };
    const char* const separators[] = {",  ", ", ", " ", "  ", "\t", ",", " ,", ", ,", "  ,  "};
    for (int trial = 0; trial < 3000; ++trial) {
        std::string text;
        const int lines = 1 + int(random() % 6);
        for (int line = 0; line < lines; ++line) {
            if (random() % 2) text += std::string(random() % 3, ' ');
            const int values = int(random() % 10);
            for (int v = 0; v < values; ++v) {
                // Two times in three the choice is between the first two separators, otherwise
                // among all nine. The one with two commas puts an extra null value between its
                // neighbours.
                if (v > 0) text += separators[random() % 9 < 6 ? random() % 2 : random() % 9];
                text += value_text();
            }
            if (random() % 20 == 0) text += " /";
            if (random() % 5 == 0) text += ",";
            text += random() % 4 ? "\n" : "\r\n";
        }
        // Each line has added at least a line feed, so there is a character to remove. After a CR
        // LF ending this leaves a carriage return as the last character.
        if (random() % 4 == 0) text.pop_back();  // the last line's end is optional
        const int count = int(random() % 30);
        // One element more than the run, to hold the real item that follows it. Both vectors start
        // out equal, so an element skipped by one read and filled by the other shows up as a
        // difference.
        std::vector<float> quick(std::size_t(count) + 1, -7.0f), plain = quick;
        std::int32_t quick_after = untouched, plain_after = untouched;
        const bool then_integer = random() % 3 == 0;
        // Builds its own source from the same text on each call, so that both reads start at the
        // beginning, and returns the position reached along with the outcome.
        auto read = [&](std::vector<float>& reals, std::int32_t& after, bool quick_read) {
            TextLines source{text};
            std::vector<FreeFormItem> items = {real_run(reals.data(), count), real_item(reals.back())};
            // Ends the list with an integer in place of the last real, so that whatever the run
            // leaves over, such as the rest of a repeat, also passes into an item of another type.
            if (then_integer) items.back() = integer_item(after);
            const ReadOutcome outcome =
                quick_read ? read_free_form(source, items) : read_free_form_plain(source, items);
            return std::pair(outcome, source.at);
        };
        const auto quick_outcome = read(quick, quick_after, true);
        const auto plain_outcome = read(plain, plain_after, false);
        SCOPED_TRACE("\"" + text + "\"");
        ASSERT_EQ(quick_outcome, plain_outcome);
        // Runs past the count to the extra element, and is done whatever the outcome was: a read
        // that fails part way must have filled the same elements in both versions.
        for (std::size_t k = 0; k < quick.size(); ++k) {
            ASSERT_EQ(std::bit_cast<std::uint32_t>(quick[k]), std::bit_cast<std::uint32_t>(plain[k])) << k;
        }
        ASSERT_EQ(quick_after, plain_after);
    }
}

// Of a line longer than a source holds, a real that meets the end of its first part may
// go on past it, and a row that needs more than that part is refused on the line.
TEST(FreeForm, ARowOfRealsEndsAtTheCutOfALongLine) {
    auto blanks = [](std::size_t count) { return std::string(count, ' '); };
    // The blanks place the text so that the cut falls at a chosen character. "0.00036 0.0004 " has
    // 15 characters, so after longest - 15 blanks its final blank is the last character held and
    // the value is known to be complete. With one blank more in front and none behind, the 4 is
    // the last character held, and the hidden 5 would make the value 0.00045.
    const std::size_t longest = io::longest_line;
    struct Case {
        const char* what;
        std::string text;
        bool read;
    } cases[] = {
        {"the last real ends before the cut", blanks(longest - 15) + "0.00036 0.0004 " + "x\nnext\n", true},
        {"the last real meets the cut", blanks(longest - 14) + "0.00036 0.0004" + "5\nnext\n", false},
        {"a word-long real meets the cut", blanks(longest - 16) + "0.00036 0.000445" + "5\nnext\n", false},
        {"the row needs more than the part", blanks(longest - 10) + "0.00036   " + "0.0004\nnext\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Input input(c.text);
        float values[2] = {};
        const FreeFormItem items[] = {real_run(values, 2)};
        // The caller takes malformed values here, yet the run still ends: a line that is too long
        // is not one of the outcomes that can be handed back.
        if (!c.read) {
            EXPECT_EQ(failure_of([&] { read_free_form(input.source, items, takes_malformed); }),
                      "line too long (4 MiB or more), channel 11, file \"x.spc\", line 1");
            continue;
        }
        ASSERT_EQ(read_free_form(input.source, items, takes_none), ReadOutcome::read);
        EXPECT_EQ(values[0], 0.00036f);
        EXPECT_EQ(values[1], 0.0004f);
        // The part of the long line beyond the cut has to be passed over too, or the next read
        // would start in the middle of it.
        EXPECT_EQ(input.next(), "next");
    }
}

// Reads one text in the order a table is laid out, counts first, then the list, then the rows, so
// a read that stops on the wrong line upsets the checks after it.
TEST(FreeForm, RowsSpanLinesAndEachReadStartsOnANewLine) {
    // Header lines, a frequency list over two lines, then rows of four over several lines
    // with repeats, nulls at line starts and values to be ignored after each row.
    Input input(
        "3 4 99\n"
        "\n"
        "0.1 0.2\n"
        "  0.3 0.4 0.5\n"
        "1 2\n"
        "3\n"
        "4 5 6\n"
        "2*7.5\n"
        "2*1.25 ignored\n"
        "1,,3/ 4\n"
        "9\n");
    std::int32_t nf = 0, nd = 0;
    const FreeFormItem counts[] = {integer_item(nf), integer_item(nd)};
    ASSERT_EQ(read_free_form(input.source, counts, takes_none), ReadOutcome::read);
    EXPECT_EQ(nf, 3);
    EXPECT_EQ(nd, 4);

    // One element longer than the run of three, so that the 0.5 left on the line would be noticed
    // if it were stored; the last element must remain 0.
    float frequencies[4] = {};
    const FreeFormItem list[] = {real_run(frequencies, 3)};
    read_free_form(input.source, list, takes_none);
    EXPECT_EQ(std::vector<float>(frequencies, frequencies + 4), (std::vector<float>{0.1f, 0.2f, 0.3f, 0.0f}));

    // The -1 shows which elements the third row leaves alone. In "1,,3/ 4" the two commas skip the
    // second element and the slash ends the read before the fourth, giving 1, -1, 3, -1.
    std::vector<std::vector<float>> rows(3, std::vector<float>(4, -1.0f));
    for (auto& row : rows) {
        const FreeFormItem items[] = {real_run(row.data(), 4)};
        ASSERT_EQ(read_free_form(input.source, items, takes_none), ReadOutcome::read);
    }
    EXPECT_EQ(rows[0], (std::vector<float>{1, 2, 3, 4}));
    EXPECT_EQ(rows[1], (std::vector<float>{7.5f, 7.5f, 1.25f, 1.25f}));
    EXPECT_EQ(rows[2], (std::vector<float>{1, -1, 3, -1}));
    EXPECT_EQ(input.next(), "9");
}

// The four copies of 3 go one to the integer, two to the run and one to the last real, each stored
// in its item's own type. The 8 is not reached.
TEST(FreeForm, RepeatsCarryOverIntoTheNextItems) {
    Input input("4*3 8\n");
    std::int32_t step = 0;
    float pair[2] = {};
    float last = -1.0f;
    const FreeFormItem items[] = {integer_item(step), real_run(pair, 2), real_item(last)};
    ASSERT_EQ(read_free_form(input.source, items, takes_none), ReadOutcome::read);
    EXPECT_EQ(step, 3);
    EXPECT_EQ(pair[0], 3.0f);
    EXPECT_EQ(pair[1], 3.0f);
    EXPECT_EQ(last, 3.0f);
}

// A run of length zero and an empty item list must behave alike: the first read uses up the first
// line, whatever is on it, and the second uses up "5". A blank line counts as that one line here,
// whereas a read that still needs values goes on past it.
TEST(FreeForm, AReadOfNoValuesUsesUpExactlyOneLine) {
    for (const std::string& first : {""s, "1 2 3"s, "   "s}) {
        SCOPED_TRACE(first);
        Input input(first + "\n5\n");
        float unused[1] = {-1.0f};
        const FreeFormItem none[] = {real_run(unused, 0)};
        ASSERT_EQ(read_free_form(input.source, none, takes_none), ReadOutcome::read);
        EXPECT_EQ(read_free_form(input.source, std::span<const FreeFormItem>{}, takes_none), ReadOutcome::read);
        EXPECT_EQ(unused[0], -1.0f);
        EXPECT_EQ(input.next(), "(end)");
    }
    // Even a read of no values needs a line to use up, so an empty source gives an end of file.
    Input empty("");
    EXPECT_EQ(read_free_form(empty.source, std::span<const FreeFormItem>{}, takes_end_of_file),
              ReadOutcome::end_of_file);
}

// Each text is read twice on fresh input: once with malformed taken by the caller, which returns
// the outcome, and once with only end of file taken, which ends the run with a message.
TEST(FreeForm, MalformedValuesAreReportedOrEndTheRunNamingTheLine) {
    struct Case {
        std::string text;
        // Chooses the item type, since some texts are wrong for one type only: 1e10 is a good real
        // but lies outside the integer range, as does 2147483648, one above the largest.
        bool integer = true;
    };
    // The string with the zero character needs the s suffix, as a plain literal would be cut off
    // at that character. A semicolon and a vertical tab are there because they do not separate
    // values.
    const std::vector<Case> cases = {
        {"abc"},         {"12 abc"},
        {"1.2.3"},       {"--5"},
        {"+-5"},         {"5-"},
        {"1e"},          {"1e+"},
        {"1ee5"},        {"5x"},
        {"."},           {"+"},
        {"*5"},          {"0*5"},
        {"-2*5"},        {"2.0*5"},
        {"2*3x"},        {"2**3"},
        {"'a'"},         {"2147483648"},
        {"-2147483649"}, {"99999999999999999999"},
        {"1e10"},        {"-2.2e9"},
        {"2*1e10"},      {"1\0"s},
        {"1;2"},         {"1\v2"},
        {"abc", false},  {"1.5Z", false},
        {"NaN", false},  {"inf", false},
        {"0x10", false}, {"1e5.0", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::int32_t integers[2] = {};
        float reals[2] = {};
        const FreeFormItem items[] = {c.integer ? FreeFormItem{integers, nullptr, 2} : real_run(reals, 2)};
        {
            Input input("\n" + c.text + " 1 1\n");
            EXPECT_EQ(read_free_form(input.source, items, takes_malformed), ReadOutcome::malformed);
        }
        Input input("\n" + c.text + " 1 1\n");
        EXPECT_EQ(failure_of([&] { read_free_form(input.source, items, takes_end_of_file); }),
                  "list-directed I/O syntax error, channel 11, file \"x.spc\", line 2");
    }
}

// Each text supplies fewer than two values. In "1,\n  \n" the comma after the 1 merges with the
// blank line, so no null value fills the second item, and "1*2" counts as one value.
TEST(FreeForm, TheSourceEndingBeforeEveryItemIsFilledIsAnEndOfFile) {
    for (const std::string& text : {""s, "\n\n"s, "1\n"s, "1,\n  \n"s, "1*2\n"s}) {
        SCOPED_TRACE(text);
        float values[2] = {};
        const FreeFormItem items[] = {real_run(values, 2)};
        {
            Input input(text);
            EXPECT_EQ(read_free_form(input.source, items, takes_end_of_file), ReadOutcome::end_of_file);
        }
        Input input(text);
        std::string message = failure_of([&] { read_free_form(input.source, items, takes_malformed); });
        // rfind with position 0 tests for a prefix; the end of the message is left open because it
        // depends on the text.
        EXPECT_EQ(message.rfind("end-of-file during read, channel 11, file \"x.spc\", ", 0), 0u) << message;
    }
    // The second argument makes the source a console, which the message names by its own channel
    // and description instead of a file name.
    Input console("12\n", true);
    std::int32_t i = 0, j = 0;
    const FreeFormItem location[] = {integer_item(i), integer_item(j)};
    EXPECT_EQ(failure_of([&] { read_free_form(console.source, location, takes_none); }),
              "end-of-file during read, channel 5, console (standard input), after line 1");
}

// Of a line longer than a source holds only its first longest_line characters are there:
// a read that ends within them passes over the rest, and one that needs more of the line
// (a value the cut may split, a value past it, a line that is no list at all) ends the
// run naming the line, whatever outcomes the caller takes.
TEST(FreeForm, ALineLongerThanTheLongestGivesTheValuesOfItsFirstPart) {
    auto blanks = [](std::size_t count) { return std::string(count, ' '); };
    // As many blanks as a source holds of a line, so the 99 lies past the cut whatever stands in
    // front.
    const std::string tail = blanks(io::longest_line) + "99\n";
    struct Case {
        const char* what;
        std::string text;
        std::vector<std::int32_t> values;  // empty: refused on the line
        // The line the read ends on, or the one named when it is refused.
        int line = 1;
    };
    // Where a value touches the cut, the hidden character could change it: "2*7" followed by 0
    // would be two times 70. With "abc" the line is reported as too long, not as malformed.
    const std::vector<Case> cases = {
        {"values first", "12 34" + tail + "next\n", {12, 34}},
        {"the last value ends just before the cut", blanks(io::longest_line - 6) + "12 34 " + "x\nnext\n", {12, 34}},
        {"a slash before the cut", "12 /" + tail + "next\n", {12, 0}},
        {"the first line short", "12\n34" + tail + "next\n", {12, 34}, 2},
        {"the last value meets the cut", blanks(io::longest_line - 5) + "12 34" + "5\nnext\n", {}},
        {"a value past the cut", "12" + tail + "next\n", {}},
        {"a repeat meets the cut", blanks(io::longest_line - 2) + "2*" + "7\nnext\n", {}},
        {"a repeat's value meets the cut", blanks(io::longest_line - 3) + "2*7" + "0\nnext\n", {}},
        {"the second line's value past the cut", "12\n" + tail + "next\n", {}, 2},
        {"no value", "abc" + tail + "next\n", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (bool console : {false, true}) {
            SCOPED_TRACE(console ? "console" : "file");
            Input input(c.text, console);
            std::int32_t values[2] = {};
            const FreeFormItem items[] = {FreeFormItem{values, nullptr, 2}};
            // Both outcomes are taken here, so only a failure that is not an outcome can still end
            // the run.
            if (c.values.empty()) {
                EXPECT_EQ(failure_of([&] { read_free_form(input.source, items, takes_end_of_file | takes_malformed); }),
                          "line too long (4 MiB or more), channel " +
                              std::string(console ? "5, console (standard input)" : "11, file \"x.spc\"") + ", line " +
                              std::to_string(c.line));
                continue;
            }
            ASSERT_EQ(read_free_form(input.source, items, takes_none), ReadOutcome::read);
            EXPECT_EQ(std::vector<std::int32_t>(values, values + 2), c.values);
            EXPECT_EQ(input.next(), "next");
            // After the next line has been read the count is one higher, so the long line must
            // have counted as a single line although its end was skipped.
            EXPECT_EQ(input.source.line_number(), c.line + 1);
        }
    }
}

// Someone at a console must get the reply to one answer before typing the next, so the read may
// not fetch ahead. The blank line takes 1 character and "6.9 extra" with its line end 10, so the
// stream has to stand at 11; fetching the following line as well would leave it at 15.
TEST(FreeForm, TheConsoleAnswerIsTakenWithoutReadingTheNextLine) {
    Input console("\n6.9 extra\n2*3\n", true);
    std::int32_t step = 0;
    const FreeFormItem items[] = {integer_item(step)};
    ASSERT_EQ(read_free_form(console.source, items, takes_none), ReadOutcome::read);
    EXPECT_EQ(step, 6);
    EXPECT_EQ(std::ftell(console.stream), 11);
    // Starts on the line after the first answer, so "extra" is gone, and the second copy from
    // "2*3" has no item to go to.
    ASSERT_EQ(read_free_form(console.source, items, takes_none), ReadOutcome::read);
    EXPECT_EQ(step, 3);
}

}  // namespace
}  // namespace stationspec::format
