#include "format/fixed_format.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/failure.h"

namespace stationspec::format {
namespace {

// Splits rendered output into its lines, checking that each one ends in CR LF.
std::vector<std::string> lines_of(const std::string& rendered) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < rendered.size()) {
        const std::size_t end = rendered.find("\r\n", start);
        EXPECT_NE(end, std::string::npos) << "a line without CR LF: " << rendered.substr(start);
        if (end == std::string::npos) break;
        lines.push_back(rendered.substr(start, end - start));
        start = end + 2;
    }
    return lines;
}

std::string render(std::string_view layout, std::initializer_list<OutItem> items) {
    return render_fixed(parse_layout(layout), std::span<const OutItem>(items.begin(), items.size()));
}

// A single data entry of a layout, written into a field with guard bytes around it.
std::string field_of(std::string_view entry_text, std::int32_t integer, float real) {
    const Layout layout = parse_layout(entry_text);
    const LayoutEntry& entry = layout.entries[0];
    std::string buffer(std::size_t(entry.width) + 2, '#');
    if (entry.kind == LayoutEntry::Kind::integer) {
        format_integer(buffer.data() + 1, integer, entry.width);
    } else {
        format_fixed(buffer.data() + 1, real, entry.width, entry.decimals);
    }
    EXPECT_EQ(buffer.front(), '#') << "written before the field";
    EXPECT_EQ(buffer.back(), '#') << "written after the field";
    return buffer.substr(1, std::size_t(entry.width));
}

TEST(FixedFields, IntegerAndRealFieldsRoundSignAndOverflowExactly) {
    constexpr float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        std::string_view entry;
        std::int32_t integer;
        float real;
        std::string_view field;
    } cases[] = {
        {"I4", 0, 0, "   0"},
        {"I2", -5, 0, "-5"},
        {"I2", -10, 0, "**"},
        {"I3", 1000, 0, "***"},
        {"I8", 100010100, 0, "********"},
        {"I11", std::numeric_limits<std::int32_t>::min(), 0, "-2147483648"},
        {"F9.0", 0, 270.0f, "     270."},
        {"F4.2", 0, 0.25f, "0.25"},
        {"F3.2", 0, 0.25f, ".25"},
        {"F4.2", 0, -0.25f, "-.25"},
        {"F5.2", 0, -0.25f, "-0.25"},
        {"F6.1", 0, -0.04f, "   0.0"},
        {"F6.1", 0, -0.0f, "   0.0"},
        {"F4.1", 0, 0.15f, " 0.2"},
        {"F6.1", 0, 8.25f, "   8.2"},
        {"F3.0", 0, 2.5f, " 2."},
        {"F3.0", 0, 3.5f, " 4."},
        {"F5.2", 0, 0.125f, " 0.12"},
        {"F6.0", 0, -999.5f, "-1000."},
        {"F4.1", 0, 99.95f, "99.9"},
        {"F8.5", 0, 0.999995f, " 0.99999"},
        {"F12.4", 0, 123456.789f, " 123456.7891"},
        {"F12.4", 0, 1234567.0f, "1234567.0000"},
        {"F6.1", 0, 12345.6f, "******"},
        {"F2.0", 0, 9.5f, "**"},
        {"F3.0", 0, 0.4f, " 0."},
        {"F3.0", 0, -0.6f, "-1."},
        // ties go to the even digit also upwards, and the exact binary value decides
        {"F5.2", 0, 0.375f, " 0.38"},
        {"F6.3", 0, 1.0005f, " 1.000"},
        {"F12.4", 0, 3.4e38f, "************"},
        {"F6.2", 0, 1e-45f, "  0.00"},
        {"F2.1", 0, 0.5f, ".5"},
        {"F2.2", 0, 0.5f, "**"},
        // not-a-number and infinity, cut to the field
        {"F9.4", 0, nan, " NaN     "},
        {"F6.1", 0, -nan, " NaN  "},
        {"F4.1", 0, nan, " NaN"},
        {"F12.4", 0, inf, " Infinity   "},
        {"F10.5", 0, -inf, " -Infinity"},
        {"F9.0", 0, inf, " Infinity"},
        {"F6.2", 0, inf, " Infin"},
        {"F9.4", 0, -inf, " -Infinit"},
        {"F8.5", 0, -inf, " -Infini"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.entry) + " of " + std::to_string(c.entry[0] == 'I' ? double(c.integer) : c.real));
        EXPECT_EQ(field_of(c.entry, c.integer, c.real), c.field);
    }
}

// The Fw.d text of any float, from the C library's exact conversion: the magnitude
// rounded half-even on exact ties, a minus only where a digit is not zero, and the point
// written also with no decimals.
std::string reference_fixed(float value, int width, int decimals) {
    std::vector<char> text(std::size_t(width) + 64);
    const int length = std::snprintf(text.data(), text.size(), "%.*f", decimals, double(std::fabs(value)));
    std::string digits(text.data(), std::size_t(length));
    if (decimals == 0) digits += '.';
    const bool zero = digits.find_first_not_of("0.") == std::string::npos;
    if (std::signbit(value) && !zero) digits.insert(0, "-");
    // Below 1 the leading zero goes where the field has no room for it, then the field
    // is all asterisks where the text is still too long.
    const std::size_t zero_at = digits[0] == '-' ? 1 : 0;
    if (digits.size() > std::size_t(width) && digits.compare(zero_at, 2, "0.") == 0) digits.erase(zero_at, 1);
    if (digits.size() > std::size_t(width)) return std::string(std::size_t(width), '*');
    return std::string(std::size_t(width) - digits.size(), ' ') + digits;
}

TEST(FixedFields, EveryFloatIsRoundedAsTheExactConversionRoundsIt) {
    // Ties at every scale, the ends of the float's range, and random bit patterns.
    std::vector<float> values = {
        0.0f,  -0.0f, 0.5f,   1.5f,    2.5f,        0.125f,        0.375f, 1e-45f,     1.17549435e-38f,
        1e-5f, 5e-6f, 15e-6f, 4.5e-9f, 16777216.0f, 3.4028235e38f, 1e9f,   8.589934e9f};
    for (int k = 0; k < 40; ++k) values.push_back(std::ldexp(float(2 * k + 1), -k));  // exact ties
    std::mt19937 random(20261222);
    for (int k = 0; k < 20000; ++k) {
        const float value = std::bit_cast<float>(std::uint32_t(random()));
        if (std::isfinite(value) && std::fabs(value) < 1e30f) values.push_back(value);
        values.push_back(std::ldexp(float(random() % 2000000) - 1e6f, -int(random() % 30)));
    }
    for (const float value : values) {
        for (int decimals = 0; decimals <= 12; ++decimals) {
            for (const int width : {decimals + 1, decimals + 2, decimals + 3, decimals + 8, 60}) {
                std::string field(std::size_t(width) + 2, '#');
                format_fixed(field.data() + 1, value, width, decimals);
                ASSERT_EQ(field.front(), '#');
                ASSERT_EQ(field.back(), '#');
                ASSERT_EQ(field.substr(1, std::size_t(width)), reference_fixed(value, width, decimals))
                    << value << " as F" << width << "." << decimals;
            }
        }
    }
}

// The quick Fw.d writer of the commonest fields against the general one, byte for byte,
// guard bytes around the field: the values a spectrum's rows hold (a few decimals), ties
// of the rounding, the edges of the quick writer's range of digits and exponents, signs
// of values that round to zero, and random bit patterns, under every width and decimals
// near the ones the quick writer takes.
TEST(FixedFields, TheQuickWriterWritesWhatTheGeneralOneWrites) {
    std::vector<float> values = {0.0f,
                                 -0.0f,
                                 1e-45f,
                                 -1e-45f,
                                 1.17549435e-38f,
                                 8388607.5f,
                                 8388608.0f,
                                 9999999.0f,
                                 10000000.0f,
                                 std::numeric_limits<float>::infinity(),
                                 std::numeric_limits<float>::quiet_NaN()};
    for (int k = 0; k < 60; ++k) {
        values.push_back(std::ldexp(float(2 * k + 1), -k));  // exact ties at every place
        values.push_back(-std::ldexp(float(2 * k + 1), -k - 1));
    }
    std::mt19937 random(20270104);
    for (int decimals = 0; decimals <= 7; ++decimals) {
        const float scale = std::pow(10.0f, float(decimals));
        for (const float limit : {1e7f, 9999999.0f, 5e-1f, 1.0f}) {
            // Just below and above the largest scaled value the quick writer takes, and
            // the smallest that rounds up to a unit of the last place.
            const float edge = limit / scale;
            values.push_back(edge);
            values.push_back(std::nextafter(edge, 0.0f));
            values.push_back(std::nextafter(edge, 1e30f));
            values.push_back(-std::nextafter(edge, 0.0f));
        }
        for (int k = 0; k < 1000; ++k) {
            const float written = float(random() % 20000000) / scale;  // as a row's text reads
            values.push_back((random() & 1) != 0 ? -written : written);
        }
    }
    for (int k = 0; k < 6000; ++k) values.push_back(std::bit_cast<float>(std::uint32_t(random())));
    for (const float value : values) {
        for (int decimals = 0; decimals <= 8; ++decimals) {
            for (int width = 7; width <= 19; ++width) {
                std::string quick(std::size_t(width) + 16, '#');
                std::string plain = quick;
                format_fixed(quick.data() + 8, value, width, decimals);
                format_fixed_plain(plain.data() + 8, value, width, decimals);
                ASSERT_EQ(quick, plain) << value << " as F" << width << "." << decimals;
            }
        }
    }
}

TEST(FixedFields, TextFieldsPadOnTheLeftOrKeepTheFirstCharacters) {
    const std::string name = "out.eng                       ";
    EXPECT_EQ(render("A5", {out_text("abc")}), "  abc\r\n");
    EXPECT_EQ(render("A2", {out_text("abc")}), "ab\r\n");
    EXPECT_EQ(render("A30,I2", {out_text(name), out_integer(7)}), name + " 7\r\n");
}

TEST(FixedLines, ASkipOnALaterLineIsBlankWhateverTheLineBeforeHeldThere) {
    // The second and third lines skip the columns where the first wrote its text.
    EXPECT_EQ(render("A6,1(4X,I2)", {out_text("abcdef"), out_integer(1), out_integer(2), out_integer(3)}),
              "abcdef     1\r\n     2\r\n     3\r\n");
}

TEST(FixedLines, AWholeRecordHeaderLine) {
    EXPECT_EQ(render("I8,2X,F6.1,2X,F9.0,2X,F8.5,2X,F6.2",
                     {out_integer(98010106), out_real(12.3f), out_real(270.0f), out_real(0.08f), out_real(1.5f)}),
              "98010106    12.3       270.   0.08000    1.50\r\n");
}

TEST(FixedLines, ItemsBeyondTheLayoutGoOnFromTheLastTopLevelGroup) {
    std::vector<float> values(36);
    for (std::size_t n = 0; n < values.size(); ++n) values[n] = float(n + 1) / 100.0f;
    struct Case {
        std::string_view layout;
        int count;
        std::vector<std::size_t> lengths;
    } cases[] = {
        {"1(10F8.5)", 23, {80, 80, 24}},
        {"1(10F8.5)", 10, {80}},
        {"1(10F8.5)", 1, {8}},
        {"1(7(1X,F10.5))", 3, {33}},
        {"1(7(1X,F10.5))", 35, {77, 77, 77, 77, 77}},
        {"1(7(1X,F10.5))", 36, {77, 77, 77, 77, 77, 11}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.layout) + " with " + std::to_string(c.count) + " items");
        const OutItem items[] = {out_reals(values.data(), c.count)};
        const std::vector<std::string> lines = lines_of(render_fixed(parse_layout(c.layout), items));
        ASSERT_EQ(lines.size(), c.lengths.size());
        for (std::size_t n = 0; n < lines.size(); ++n) EXPECT_EQ(lines[n].size(), c.lengths[n]) << "line " << n + 1;
    }

    const OutItem frequencies[] = {out_reals(values.data(), 23)};
    const std::vector<std::string> lines = lines_of(render_fixed(parse_layout("1(10F8.5)"), frequencies));
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[1].substr(0, 16), " 0.11000 0.12000");
    EXPECT_EQ(lines[2], " 0.21000 0.22000 0.23000");

    const OutItem row[] = {out_reals(values.data(), 8)};
    EXPECT_EQ(render_fixed(parse_layout("1(7(1X,F10.5))"), row),
              "    0.01000    0.02000    0.03000    0.04000    0.05000    0.06000    0.07000\r\n"
              "    0.08000\r\n");
}

TEST(FixedLines, ReversionRestartsTheLastTopLevelGroupWithItsFullCount) {
    std::vector<OutItem> items;
    for (int n = 1; n <= 10; ++n) items.push_back(out_integer(n % 10));
    // entries before the last top-level group are not repeated; the group runs 3 times again
    EXPECT_EQ(render_fixed(parse_layout("I3,2(I2),3(1X,I1)"), items), "  1 2 3 4 5 6\r\n 7 8 9\r\n 0\r\n");
    // an inner group is not a reversion point
    EXPECT_EQ(render_fixed(parse_layout("I1,2(I1,2(I2))"), items), "12 3 45 6 7\r\n8 9 0\r\n");
    // without a group, the whole layout again
    EXPECT_EQ(render_fixed(parse_layout("'<',2I2"), items), "< 1 2\r\n< 3 4\r\n< 5 6\r\n< 7 8\r\n< 9 0\r\n");
}

TEST(FixedLines, TextAndSkipsRunUntilADataEntryFindsNoItem) {
    const std::string header(228, 'H');
    struct Case {
        std::string_view what;
        std::string layout;
        std::vector<OutItem> items;
        std::string expected;
    } cases[] = {
        {"a quoted text alone", "'SPECTRAL TABLE'", {}, "SPECTRAL TABLE\r\n"},
        {"a long quoted text", "'" + header + "'", {}, header + "\r\n"},
        {"text and skips before the first field", "'AB',2X,'C',I3", {}, "AB  C\r\n"},
        {"nothing written before the first field", "2X,I3", {}, "\r\n"},
        {"text after the last item is written", "I3,' m',I3", {out_integer(7)}, "  7 m\r\n"},
        {"no blanks from a trailing skip", "I3,5X", {out_integer(7)}, "  7\r\n"},
        {"no blanks from a skip before a field without item", "I3,5X,I2", {out_integer(7)}, "  7\r\n"},
        {"a skip between fields is blank", "I1,3X,I1", {out_integer(1), out_integer(2)}, "1   2\r\n"},
        {"a skip before text is blank", "1X,'x'", {}, " x\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(render_fixed(parse_layout(c.layout), c.items), c.expected);
    }
}

TEST(FixedLines, ScalarAndArrayItemsMixAndAnEmptyArrayTakesNoEntry) {
    const float row[] = {1.5f, -2.25f, 3.0f};
    const OutItem items[] = {out_integer(5), out_reals(row, 0), out_reals(row, 3), out_real(9.0f)};
    EXPECT_EQ(render_fixed(parse_layout("I2,4F6.2"), items), " 5  1.50 -2.25  3.00  9.00\r\n");
}

TEST(FixedLines, WriteFixedHandsTheSameLinesToTheSink) {
    const float values[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    const OutItem items[] = {out_reals(values, 12)};
    const Layout layout = parse_layout("1(10F8.5)");
    io::TextSink sink;
    io::put_line(sink, "before");
    write_fixed(sink, layout, items);
    EXPECT_EQ(sink.pending(), "before\r\n" + render_fixed(layout, items));
}

TEST(FixedLines, ALayoutThatDoesNotFitItsItemsEndsTheRun) {
    EXPECT_THROW(render("F6.1", {out_integer(1)}), core::RunFailure);
    EXPECT_THROW(render("I3", {out_real(1.0f)}), core::RunFailure);
    EXPECT_THROW(render("A3", {out_integer(1)}), core::RunFailure);
    // no field left to take the second item: it would write text lines for ever
    EXPECT_THROW(render("I3,1('x')", {out_integer(1), out_integer(2)}), core::RunFailure);
}

// A random layout text: data, skip and text entries, counted entries and groups nested
// two deep, now and then a count that makes a pass too long to unroll.
std::string random_layout(std::mt19937& random, int depth = 0) {
    auto pick = [&](int n) { return int(random() % unsigned(n)); };
    std::string text;
    const int entries = 1 + pick(4);
    for (int k = 0; k < entries; ++k) {
        if (k > 0) text += ',';
        const int kind = pick(depth < 2 ? 7 : 6);
        const std::string count = pick(3) == 0 ? std::to_string(1 + pick(4)) : "";
        switch (kind) {
            case 0:
                text += count + "I" + std::to_string(1 + pick(5));
                break;
            case 1:
            case 2: {
                const int decimals = pick(7);
                text += count + "F" + std::to_string(decimals + 1 + pick(6)) + "." + std::to_string(decimals);
                break;
            }
            case 3:
                text += count + "A" + std::to_string(1 + pick(6));
                break;
            case 4:
                text += std::to_string(1 + pick(pick(10) == 0 ? 400 : 12)) + "X";
                break;
            case 5:
                text += "'" + std::string(std::size_t(1 + pick(pick(10) == 0 ? 300 : 3)), char('a' + pick(26))) + "'";
                break;
            default: {
                const std::string rounds = pick(3) == 0 ? std::to_string(1 + pick(pick(6) == 0 ? 150 : 4)) : "";
                text += rounds + "(" + random_layout(random, depth + 1) + ")";
                break;
            }
        }
    }
    return text;
}

// How many entries the layout text makes, or more than a layout holds.
int parse_layout_entries(const std::string& text) {
    try {
        return parse_layout(text).count;
    } catch (const std::invalid_argument&) {
        return layout_capacity + 1;
    }
}

// What a rendering gives: its lines, or the failure that ended it.
template <typename Render>
std::string outcome_of(Render render) {
    try {
        return render();
    } catch (const core::RunFailure& failure) {
        return std::string("failure: ") + failure.what();
    }
}

TEST(FixedLines, UnrolledPassesWriteWhatWalkingTheGroupsWrites) {
    std::mt19937 random(20270104);
    auto pick = [&](int n) { return int(random() % unsigned(n)); };
    std::vector<float> values(400);
    for (float& value : values) value = float(int(random() % 200001) - 100000) / float(1 + pick(1000));
    const std::string texts[] = {"", "x", "abc", "a longer text"};
    std::vector<std::string> layouts = {"2I3", "1(10F8.5)", "I8,2X,F6.1,2X,F9.0,2X,F8.5,2X,F6.2", "1(7(1X,F10.5))",
                                        "I4,1X,4(I2,1X),F6.2,2F6.1,F6.0,F6.1,3F6.0,2F8.2",
                                        "2(9X,I3),F12.4,4X,I8,10(3X,F9.4),2(4X,I8),3(3X,F9.4)", "'SPECTRAL TABLE'",
                                        "I3,1('x')",
                                        // later lines skip the columns where the first one wrote
                                        "A6,2I9,F12.3,1(25X,I2)", "F12.3,2X,I8,3(2X,'ab',I4),1(24X,F6.1,6X,I3)"};
    while (layouts.size() < 400) {
        // A layout of more entries than one holds is refused when it is parsed.
        std::string text = random_layout(random);
        if (parse_layout_entries(text) <= layout_capacity) layouts.push_back(std::move(text));
    }
    int unrolled = 0;
    for (const std::string& text : layouts) {
        const Layout layout = parse_layout(text);
        unrolled += layout.first_pass.count >= 0 ? 1 : 0;
        for (int trial = 0; trial < 12; ++trial) {
            // Items of the kinds the layout's fields ask for in turn, reals now and then in
            // runs (empty ones too), and now and then one of another kind.
            std::vector<OutItem> items;
            const int count = pick(40);
            LayoutWalker walker{layout};
            bool reverted = false;
            for (int n = 0; n < count;) {
                const LayoutEntry* entry = walker.next();
                if (entry == nullptr) {
                    if (reverted && pick(2) == 0) break;
                    walker.revert();
                    reverted = true;
                    continue;
                }
                if (entry->kind == LayoutEntry::Kind::skip || entry->kind == LayoutEntry::Kind::literal) continue;
                ++n;
                int kind = entry->kind == LayoutEntry::Kind::integer ? 0
                           : entry->kind == LayoutEntry::Kind::fixed ? 1
                                                                     : 3;
                if (pick(25) == 0) kind = pick(4);
                switch (kind) {
                    case 0:
                        items.push_back(out_integer(std::int32_t(random() % 20001) - 10000));
                        break;
                    case 1:
                        if (pick(3) == 0) {
                            // A run of reals takes this field and those after it.
                            const int length = pick(pick(4) == 0 ? 60 : 8);
                            items.push_back(out_reals(values.data() + pick(400 - length), length));
                            for (int k = 1; k < length; ++k) walker.next();
                        } else {
                            items.push_back(out_real(values[std::size_t(pick(400))]));
                        }
                        break;
                    case 2:
                        items.push_back(out_reals(values.data(), 0));
                        break;
                    default:
                        items.push_back(out_text(texts[pick(4)]));
                        break;
                }
            }
            SCOPED_TRACE(text + " with " + std::to_string(items.size()) + " items");
            ASSERT_EQ(outcome_of([&] { return render_fixed(layout, items); }),
                      outcome_of([&] { return render_fixed_walked(layout, items); }));
        }
    }
    // Most layouts are unrolled, and some are too long to be.
    EXPECT_GT(unrolled, 300);
    EXPECT_LT(unrolled, int(layouts.size()));
}

}  // namespace
}  // namespace stationspec::format
