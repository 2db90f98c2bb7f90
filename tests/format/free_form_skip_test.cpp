#include "scan/free_form_skip.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <ostream>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "format/free_form.h"
#include "support/text_input.h"

namespace stationspec::format {
namespace {

using namespace std::string_literals;
using namespace testing_input;

// No text reads as this NaN, so a cell still holding it was left as it was.
const float untouched = std::bit_cast<float>(std::uint32_t(0x7FC0DEAD));

// Reads of count reals one after another until a read fails, as the exact read gives them
// or as the skip gives them (its text then converted): each read's cells (as bits), whether
// it gave every value, and the line it ended on; then the failure's message.
struct Reads {
    std::vector<std::vector<std::uint32_t>> cells;
    std::vector<int> every_value;
    std::vector<long> lines;
    std::string failure;

    bool operator==(const Reads&) const = default;
    friend void PrintTo(const Reads& reads, std::ostream* out) {
        *out << reads.cells.size() << " reads; every value:";
        for (int every_value : reads.every_value) *out << ' ' << every_value;
        *out << "; lines:";
        for (long line : reads.lines) *out << ' ' << line;
        *out << "; failure: " << reads.failure;
    }
};

std::vector<std::uint32_t> bits_of(const std::vector<float>& row) {
    std::vector<std::uint32_t> bits;
    for (float value : row) bits.push_back(std::bit_cast<std::uint32_t>(value));
    return bits;
}

template <typename ReadOne>
Reads read_all(io::LineSource& source, int count, ReadOne read_one) {
    Reads reads;
    try {
        for (;;) {
            std::vector<float> row(std::size_t(std::max(count, 1)), untouched);
            const bool every_value = read_one(row);
            reads.cells.push_back(bits_of(row));
            reads.every_value.push_back(every_value);
            reads.lines.push_back(source.line_number());
        }
    } catch (const core::RunFailure& failure) {
        reads.failure = failure.what();
    }
    return reads;
}

Reads read_exactly(io::LineSource& source, int count) {
    return read_all(source, count, [&](std::vector<float>& row) {
        const FreeFormItem items[] = {real_run(row.data(), count)};
        read_free_form(source, items, takes_none);
        for (int j = 0; j < count; ++j) {
            if (std::bit_cast<std::uint32_t>(row[std::size_t(j)]) == std::bit_cast<std::uint32_t>(untouched)) {
                return false;
            }
        }
        return true;
    });
}

Reads read_by_skipping(io::LineSource& source, int count, scan::RowCheckKernel check) {
    return read_all(source, count, [&](std::vector<float>& row) {
        std::string text = "(earlier rows)\n";
        const std::size_t start = text.size();
        const bool every_value = scan::skip_real_run(source, count, text, check);
        TextLines lines{text, start};
        const FreeFormItem items[] = {real_run(row.data(), count)};
        EXPECT_EQ(read_free_form(lines, items), ReadOutcome::read) << text;
        return every_value;
    });
}

// Every kernel of the check of rows this processor runs, and none (the exact skip alone).
std::vector<scan::RowCheckVariant> every_check() {
    std::vector<scan::RowCheckVariant> checks(scan::row_check_variants().begin(), scan::row_check_variants().end());
    checks.push_back({"none", nullptr});
    return checks;
}

void expect_same_reads(const std::string& content, int count) {
    Input exact(content);
    const Reads expected = read_exactly(exact.source, count);
    for (const scan::RowCheckVariant& check : every_check()) {
        SCOPED_TRACE(check.name);
        Input skipped(content);
        const Reads got = read_by_skipping(skipped.source, count, check.check);
        ASSERT_EQ(got.cells.size(), expected.cells.size());
        for (std::size_t n = 0; n < expected.cells.size(); ++n) {
            ASSERT_EQ(got.cells[n], expected.cells[n]) << "read " << n + 1;
            ASSERT_EQ(got.every_value[n], expected.every_value[n]) << "read " << n + 1;
            ASSERT_EQ(got.lines[n], expected.lines[n]) << "read " << n + 1;
        }
        EXPECT_EQ(got.failure, expected.failure);
    }
}

TEST(SkipRealRun, CountsChecksAndKeepsValuesAsTheExactRead) {
    struct Case {
        std::string content;
        int count;
    };
    const std::vector<Case> cases = {
        {"1 2 3\n4,5,6\n", 3},
        {"1 2\n\n  3\n4 5 6\n", 3},            // a row over lines, a blank line inside
        {"1 2 3 junk 1.2.3\n7 8 9\n", 3},      // the rest of the last line is never looked at
        {"3*0.5\n2*1 9\n", 3},                 // repeats, one giving more than the row takes
        {"2* 4\n1*,5,6\n", 3},                 // r* nulls
        {"1,,3\n,2,3\n1, ,3\n", 3},            // nulls between commas and at the start
        {"12,\n,34 5\n", 3},                   // a line end and a comma are one separator
        {"1 / 2\n4 5 6\n/\n", 3},              // slashes end reads early
        {"0.25/ 7 8\n1.5 2.5/\n3*1.5/\n", 3},  // ... right after a value too
        {"1 2 3\r\n4\r\n5 6\r\n", 3},          // CR LF
        {"1 2 3\r\n4 5 6", 3},                 // the last line without its line end
        {"1 2 3\r\n4 5 6\r", 3},               // ... ending in a CR
        {"1 2\r3\n", 3},                       // a CR inside a line is an ordinary byte
        {"1 2 3\r4\n", 3},                     // ... but not looked at after the last value
        {"1 2\r\r\n3\n", 3},                   // only the CR before the LF ends the line
        {"1 2 3\n4 5\n", 3},                   // the file ends inside a row
        {"1 2 3\n4 5 x\n", 3},                 // a malformed value in a later row
        {"1 2 3\n4 5 2.0*5\n", 3},             // a repeat count must be a plain integer
        {"1 2 3\n1 2 0*5\n", 3},
        {"1 2 3\n1 2 -2*5\n", 3},
        {"1 2 3\n1 2 2147483648*5\n", 3},
        {"1 2 3\n1 2 2147483647*5 00002*1\n", 3},
        {"1 2 3\n1 2 2**3\n", 3},
        {"1 2 3\n1 2 2*3*4\n", 3},
        {"1e5 -2.5D-3 +.5Q1\n5. -0.0 1E+2\n", 3},  // every form of a real
        {"1e 2 3\n", 3},                           // exponents without digits
        {"1 2 3e+\n", 3},
        {". 2 3\n", 3},
        {"+ 2 3\n", 3},
        {"1 2 3\n+. 2 3\n", 3},
        {"--5 1 1\n", 3},
        {"1\0 2 3\n"s, 3},
        {"1;2 3 4\n", 3},
        {"1 2 0.5\xB5\n", 3},                    // a byte above 127 is no digit
        {"1 2 3\n\n\n", 3},                      // blank lines only at the end: end of file
        {"a b c\nd e f\n", 0},                   // no values: each read takes one line
        {"0.12345678901234567890123 1 2\n", 3},  // longer than any shape
        {" 0.123456789012345678, 0.12345678901234x678, 1\n", 3},
        {"\t1\t2 ,3\n", 3},
        {"1 2 3\n6*0.5 1\n2*1 3\n", 3},        // the next row's repeat just after a row's end
        {"1 2 3*4\n1 2 12*\n1 2 4*5,1\n", 3},  // the last value's digits are a repeat's count
        // Where the check of rows takes the block the run ends in: a repeat's value that a
        // star follows, before the run's end and as its last value.
        {std::string(70, ' ') + "1 2*2*3 4 5\n" + std::string(70, '9') + "\n", 5},
        {std::string(70, ' ') + "1 2 2*2*3\n" + std::string(70, '9') + "\n", 4},
        {std::string(70, ' ') + "1 2 2*5 3*\n6 7\n" + std::string(70, '9') + "\n", 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.content);
        expect_same_reads(c.content, c.count);
        // Blanks ahead of the rows put them into the blocks the check of rows takes.
        expect_same_reads(std::string(40, ' ') + c.content + std::string(64, ' '), c.count);
    }
}

TEST(SkipRealRun, ReportsWhetherEveryValueWasGiven) {
    struct Case {
        std::string content;
        bool every_value;
    };
    const std::vector<Case> cases = {
        {"1 2 3\n", true}, {"3*7\n", true},    {"1 2*5\n", true}, {"1 2 3,,\n", true},
        {"1,,3\n", false}, {"1 2 /\n", false}, {"1 2*\n", false}, {",2 3\n", false},
    };
    for (const Case& c : cases) {
        for (const scan::RowCheckVariant& check : every_check()) {
            SCOPED_TRACE(c.content + check.name);
            // Blanks ahead of the row put it into the blocks the check takes.
            Input input(std::string(70, ' ') + c.content);
            std::string text;
            EXPECT_EQ(scan::skip_real_run(input.source, 3, text, check.check), c.every_value);
        }
    }
}

// Values written with a fixed format, one shape after another, and near misses of that
// shape: one more digit, a sign, another exponent, a tab for a blank, a point moved.
std::string fixed_format_rows(std::mt19937& random, int rows, int count) {
    const std::vector<std::string> near_misses = {"  0.123456", " -0.12345", "  0.1234E1", "\t0.12345", "  01.2345",
                                                  "  0.12.45",  "  0.1234x", "  2*0.1234", "  0.12:45", "  0.1234?"};
    std::string content;
    for (int row = 0; row < rows; ++row) {
        for (int j = 0; j < count; ++j) {
            std::string value = "  0." + std::to_string(10000 + random() % 90000);
            if (random() % 50 == 0) value = near_misses[random() % near_misses.size()];
            content += value;
            content += j + 1 == count || random() % 8 == 0 ? "\n" : random() % 3 == 0 ? " " : ",";
        }
    }
    return content;
}

// Lines of every feature a free-form read knows, in random order, and now and then a
// malformed value; each read's count of values falls anywhere among them.
std::string random_lines(std::mt19937& random, int lines) {
    const std::vector<std::string> values = {"0.00036", "1",      "-2.5", "+.5",        "5.",
                                             "1.5E-3",  "2.5d+1", "7Q-2", "0.1234E-02", "123456789012345678901234",
                                             "-0",      "00012"};
    const std::vector<std::string> separators = {" ", "  ", ",", ", ", " ,", "\t", ",  "};
    const std::vector<std::string> malformed = {"abc", "1.2.3", "1e", "--5",  "0*5",     "2.0*5",
                                                "1x",  "\r5",   ".",  "0.1:", "0.2\xB7", "1E+\xB1"};
    std::string content;
    for (int line = 0; line < lines; ++line) {
        const int tokens = int(random() % 10);
        for (int t = 0; t < tokens; ++t) {
            const auto pick = random() % 100;
            std::string token;
            if (pick < 70) {
                token = values[random() % values.size()];
            } else if (pick < 80) {
                token = std::to_string(1 + random() % 5) + "*" + values[random() % values.size()];
            } else if (pick < 84) {
                token = std::to_string(1 + random() % 5) + "*";
            } else if (pick < 90) {
                token = ",";  // with the separators around it, often a null
            } else if (pick < 91) {
                token = "/";
            } else if (pick < 92) {
                token = values[random() % values.size()] + "/";
            } else if (pick < 93) {
                token = malformed[random() % malformed.size()];
            } else {
                token = values[random() % 3];
            }
            content += token + separators[random() % separators.size()];
        }
        content += random() % 4 == 0 ? "\r\n" : "\n";
    }
    return content;
}

TEST(SkipRealRun, AgreesWithTheExactReadOnRandomText) {
    std::mt19937 random(20260);
    for (int round = 0; round < 300; ++round) {
        const int count = std::vector<int>{1, 2, 3, 7, 35}[random() % 5];
        const std::string content = round % 2 == 0 ? random_lines(random, 40) : fixed_format_rows(random, 8, count);
        SCOPED_TRACE(content);
        expect_same_reads(content, count);
    }
}

// The source reads its file in blocks; a row may be cut anywhere by a block's end: inside
// a value, between a CR and its LF, right after a repeat's star.
TEST(SkipRealRun, AgreesWithTheExactReadWhereverABlockEnds) {
    const std::string rows =
        "  0.12345,  0.23456,\r\n  0.34567  0.45678,\n\n  0.56789\n  2*0.5  3*\n1,\n,2\r\n  0.12345/ 9\n1 2\n3 4 5\n"
        "  -1.2345E-03,  +.5,  7.D+2 -8Q1  12*-.25E+1\n";
    const int count = 5;
    // The size of the first block, seen from a file of many short lines.
    std::size_t block = 0;
    {
        std::string probe_lines;
        for (int n = 0; n < 1000000; ++n) probe_lines += "x\n";
        Input probe(probe_lines);
        probe.next();
        block = probe.source.unread_end();
    }
    ASSERT_GT(block, rows.size() + 2);
    for (std::size_t cut = 0; cut <= rows.size(); ++cut) {
        SCOPED_TRACE(cut);
        // A first line that puts the block's end cut bytes into the rows.
        const std::string content = std::string(block - cut - 1, '#') + "\n" + rows;
        Input exact(content);
        exact.next();
        const Reads expected = read_exactly(exact.source, count);
        for (const scan::RowCheckVariant& check : every_check()) {
            SCOPED_TRACE(check.name);
            Input skipped(content);
            skipped.next();
            ASSERT_EQ(read_by_skipping(skipped.source, count, check.check), expected);
        }
    }
}

// Rows as hindcast files write them, in the three shapes of value they come in (a fixed
// format, %g's varying widths, E17.8), with now and then what the check of rows leaves to
// the exact skip: a repeat, a null, a slash, a CR LF, a malformed value.
std::string hindcast_rows(std::mt19937& random, int values, bool rare_forms) {
    const std::vector<std::string> rare = {"3*0.5",        "4*",    ",",        ",,",  "/",   "1.5/", "1.2.3",
                                           "1e",           "--5",   "0*5",      "\r5", "5.",  "+.5",  "-0",
                                           "1.E5",         ".E5",   "2**3",     "x",   "1+2", "1E5.", "12*-.25E+1",
                                           "2147483648*1", "1\r\r", "0.0Q/036", "5E/"};
    const int shape = int(random() % 3);
    std::string content;
    for (int j = 0; j < values; ++j) {
        char digits[40];
        const double value = double(random() % 1000000) * std::pow(10.0, double(int(random() % 12) - 9));
        std::string token;
        if (shape == 0) {
            token =
                "  " + std::string(digits, std::to_chars(digits, digits + 40, value, std::chars_format::fixed, 5).ptr);
        } else if (shape == 1) {
            token = std::string(digits, std::to_chars(digits, digits + 40, value, std::chars_format::general, 6).ptr);
        } else {
            token = "   0." + std::to_string(10000000 + random() % 90000000) + (random() % 2 ? "E+" : "E-") +
                    std::to_string(10 + random() % 30);
        }
        if (rare_forms && random() % 30 == 0) token = rare[random() % rare.size()];
        content += token;
        const unsigned end = random() % 16;
        content += end == 0 ? "\n" : end == 1 ? "\r\n" : shape == 1 ? " " : end < 9 ? "," : " ";
    }
    return content + "\n";
}

// The check takes 64 bytes at a time from where the skip stands: rows shifted by every
// offset put every value, repeat, null and line end across every place of a block.
TEST(SkipRealRun, EveryCheckAgreesWithTheExactReadAtEveryOffset) {
    std::mt19937 random(64);
    for (int round = 0; round < 12; ++round) {
        const int count = std::vector<int>{35, 7, 100}[std::size_t(round % 3)];
        const std::string rows = hindcast_rows(random, 3 * count, round % 4 != 3);
        for (std::size_t shift = 0; shift < 64; ++shift) {
            SCOPED_TRACE(std::to_string(shift) + ":" + rows);
            expect_same_reads(std::string(shift, ' ') + rows, count);
        }
    }
}

// The cells a row's text reads to.
std::vector<std::uint32_t> cells_of(std::string_view text, int count) {
    std::vector<float> cells(std::size_t(std::max(count, 1)), untouched);
    TextLines lines{text};
    const FreeFormItem items[] = {real_run(cells.data(), count)};
    EXPECT_EQ(read_free_form(lines, items), ReadOutcome::read) << text;
    return bits_of(cells);
}

// The rows of whole records skipped at once, records of rows rows one after another until
// a read fails: each row converted from the text kept for it (a view into the buffer until
// a refill copies it out) once its record is done, or from the text told of it, in its
// turn. The lines of the rows inside a record are not told: each row has the line its
// record ended on (-1 in the record the failure cuts).
Reads read_records_by_skipping(io::LineSource& source, int rows, int count, scan::RowCheckKernel check) {
    Reads reads;
    scan::RowSkipRoom room;
    scan::RowTexts texts;
    texts.resize(std::size_t(rows));
    std::vector<int> told(static_cast<std::size_t>(rows));  // whether a row told of gave every value; -1: not told
    std::vector<std::vector<std::uint32_t>> told_cells(static_cast<std::size_t>(rows));
    // The record's rows that the skip took, in their order.
    const auto take_rows = [&](long line) {
        for (std::size_t r = 0; r < std::size_t(rows); ++r) {
            if (told[r] < 0 && texts.text(r).empty()) break;
            reads.cells.push_back(told[r] < 0 ? cells_of(texts.text(r), count) : told_cells[r]);
            reads.every_value.push_back(told[r] < 0 ? 1 : told[r]);
            reads.lines.push_back(line);
        }
    };
    try {
        for (;;) {
            texts.clear();
            std::fill(told.begin(), told.end(), -1);
            scan::skip_real_rows(
                source, rows, count, room, texts,
                [&](int row, bool every_value, scan::SkippedText skipped) {
                    // Told only of what a view cannot keep, and its kept text left as it was.
                    EXPECT_TRUE(!every_value || !skipped.in_buffer);
                    EXPECT_TRUE(texts.text(std::size_t(row)).empty());
                    if (skipped.in_buffer) {
                        EXPECT_GE(skipped.text.data(), source.data());
                        EXPECT_LE(skipped.text.data() + skipped.text.size(), source.data() + source.unread_begin());
                    }
                    told[std::size_t(row)] = every_value;
                    told_cells[std::size_t(row)] = cells_of(skipped.text, count);
                },
                check);
            take_rows(source.line_number());
        }
    } catch (const core::RunFailure& failure) {
        take_rows(-1);
        reads.failure = failure.what();
    }
    return reads;
}

// The exact reads as read_records_by_skipping tells them: each row with the line at the
// end of its record of rows, or -1 in a record the failure cuts.
Reads by_records(Reads reads, int rows) {
    const std::vector<long> lines = reads.lines;
    for (std::size_t n = 0; n < lines.size(); ++n) {
        const std::size_t last = n / std::size_t(rows) * std::size_t(rows) + std::size_t(rows) - 1;
        reads.lines[n] = last < lines.size() ? lines[last] : -1;
    }
    return reads;
}

// A record's rows in one call give what the exact read gives row by row, with every kernel,
// at every offset of the blocks, whether a record has one row or many.
TEST(SkipRealRows, AWholeRecordGivesWhatTheExactReadGivesRowByRow) {
    std::mt19937 random(28);
    for (int round = 0; round < 8; ++round) {
        const int count = std::vector<int>{35, 7, 3, 100}[std::size_t(round % 4)];
        const std::string rows =
            round % 4 == 2 ? random_lines(random, 60) : hindcast_rows(random, 12 * count, round % 3 != 2);
        for (std::size_t shift = 0; shift < 64; shift += 7) {
            const std::string content = std::string(shift, ' ') + rows;
            SCOPED_TRACE(std::to_string(count) + "," + std::to_string(shift) + ":" + content);
            Input exact(content);
            const Reads expected = read_exactly(exact.source, count);
            for (const int record_rows : {1, 3, 28}) {
                for (const scan::RowCheckVariant& check : every_check()) {
                    SCOPED_TRACE(std::to_string(record_rows) + " rows, " + check.name);
                    Input skipped(content);
                    ASSERT_EQ(read_records_by_skipping(skipped.source, record_rows, count, check.check),
                              by_records(expected, record_rows));
                }
            }
        }
    }
}

// Where one row ends and the next begins inside a block: the rest of the line after a
// row's last value is passed over unchecked, and the next row starts with no value before
// it (so a comma first is a null). Each case's rows are repeated behind blanks of every
// length, so that each row boundary falls at every place of a block.
TEST(SkipRealRows, RowsThatEndInsideABlockEndAsTheExactReadEndsThem) {
    const std::vector<std::string> cases = {
        "1 2 3 junk 1.2.3\n4 5 6 x\n7 8 9 2**3\n",  // whatever follows a row's last value
        "1 2 3,,\n,2 3\n1, ,3\n",                   // commas after a row's end; a null first
        "1,2,3,\n,5,6\n7,8,9\n",
        "3*0.5\n2*1 9\n2* 4 5\n",          // repeats that end a row
        "1 2 3 4*5\n6 7 8 9*\n9 1 2\n",    // ... and that follow its end
        "1 2\n3 4 5 6\n\n7 8\n\n9\n",      // rows over lines, blank lines
        "1 2 3\r\n4 5 6\r7\r\n7 8 9\r\n",  // CR LF, a CR after the last value
        "1 2 3/\n4 5 6 /\n7 8 /\n",        // slashes after the end and before it
        "1 2 3\n4 5 6\n4 5 x\n",           // a malformed value in a later row
        "  0.12345E+01, -0.5D-2,\t1.\n+.5 2 3\n1E5 2 3 1E\n",
    };
    std::mt19937 random(3);
    for (const std::string& rows : cases) {
        std::string content;
        for (int copy = 0; copy < 24; ++copy) content += std::string(random() % 64, ' ') + rows;
        SCOPED_TRACE(content);
        Input exact(content);
        const Reads expected = read_exactly(exact.source, 3);
        for (const int record_rows : {2, 3, 7}) {
            for (const scan::RowCheckVariant& check : every_check()) {
                SCOPED_TRACE(std::to_string(record_rows) + " rows, " + check.name);
                Input skipped(content);
                ASSERT_EQ(read_records_by_skipping(skipped.source, record_rows, 3, check.check),
                          by_records(expected, record_rows));
            }
        }
    }
}

// Each kernel finds what the portable one finds; and rows of plain values, followed by
// the next record's header as in a file, are nearly always decided whole in one call
// up to their last value in one call: to its end, or to its start when the block ends
// inside it.
TEST(RowCheck, EveryKernelFindsWhatThePortableOneFinds) {
    std::mt19937 random(32);
    const scan::RowCheckKernel portable = scan::row_check_variants().back().check;
    int plain_rounds = 0;
    int decided_whole = 0;
    for (int round = 0; round < 300; ++round) {
        const bool rare_forms = round % 2 == 0;
        const int count = 20 + int(random() % 80);
        const std::string rows =
            std::string(random() % 64, ' ') + hindcast_rows(random, count, rare_forms) +
            "  98010100  101   11   8.05  10.76 227.16\n  98010100  102   11   9.10  11.20 225.00\n";
        const auto* first = reinterpret_cast<const unsigned char*>(rows.data());
        const auto* last = first + rows.size() - 1;  // the LF after the bytes, as in the buffer
        const long long wanted = 1 + static_cast<long long>(random() % unsigned(count));
        const bool after_value = random() % 2 == 0;
        const int more_rows = int(random() % 3);
        const long long per_row = 1 + static_cast<long long>(random() % 10);
        std::vector<scan::RowEnd> expected_ends(std::size_t(more_rows) + 1);
        const scan::RowCheck expected =
            portable(first, last, wanted, after_value, per_row, more_rows, expected_ends.data());
        if (!rare_forms) {
            ++plain_rounds;
            if (expected.values >= wanted - 1 && (expected.finished || last - expected.resume > 80)) ++decided_whole;
        }
        for (const scan::RowCheckVariant& variant : scan::row_check_variants()) {
            SCOPED_TRACE(std::string(variant.name) + ":" + rows);
            std::vector<scan::RowEnd> ends(std::size_t(more_rows) + 1);
            const scan::RowCheck got = variant.check(first, last, wanted, after_value, per_row, more_rows, ends.data());
            ASSERT_EQ(got.rows, expected.rows);
            for (int row = 0; row < got.rows; ++row) {
                const scan::RowEnd& e = expected_ends[std::size_t(row)];
                const scan::RowEnd& g = ends[std::size_t(row)];
                EXPECT_EQ(g.end - first, e.end - first);
                EXPECT_EQ(g.next_line == nullptr, e.next_line == nullptr);
                if (g.next_line != nullptr && e.next_line != nullptr) {
                    EXPECT_EQ(g.next_line - first, e.next_line - first);
                }
                EXPECT_EQ(g.lines, e.lines);
                EXPECT_EQ(g.every_value, e.every_value);
            }
            EXPECT_EQ(got.resume - first, expected.resume - first);
            EXPECT_EQ(got.values, expected.values);
            EXPECT_EQ(got.lines, expected.lines);
            EXPECT_EQ(got.every_value, expected.every_value);
            EXPECT_EQ(got.after_value, expected.after_value);
            EXPECT_EQ(got.finished, expected.finished);
            EXPECT_EQ(got.undecided_until - first, expected.undecided_until - first);
        }
    }
    EXPECT_EQ(decided_whole, plain_rounds);
}

// A record as a hindcast's spectra have it: rows of count values, 8 to a line, the zeros
// at a row's start and end written as repeats, the values in one of the three shapes.
std::string spectrum_record(std::mt19937& random, int rows, int count, int shape) {
    std::string content;
    for (int row = 0; row < rows; ++row) {
        // Leading zeros as a repeat, now and then of one value or with a two-digit count.
        const int leading = int(random() % 8) + (count >= 20 && random() % 5 == 0 ? 10 : 0);
        const int trailing = int(random() % 6);
        std::vector<std::string> tokens;
        if (leading > 0)
            tokens.push_back(std::to_string(leading) + (shape == 2   ? "*0.00000000E+00"
                                                        : shape == 1 ? "*0"
                                                                     : "*0.00000"));
        const int plain = count - leading - (trailing > 1 ? trailing : 0);
        for (int j = 0; j < plain; ++j) {
            const unsigned digits = 10000 + unsigned(random() % 90000);
            if (shape == 0) {
                tokens.push_back((random() % 4 == 0 ? "1" : "0") + ("." + std::to_string(digits)));
            } else if (shape == 1) {
                tokens.push_back(random() % 5 == 0 ? std::to_string(digits % 9 + 1) + "." + std::to_string(digits) +
                                                         "e-0" + std::to_string(digits % 7 + 1)
                                                   : "0.000" + std::to_string(digits));
            } else {
                tokens.push_back("0." + std::to_string(digits) + "123E" + (random() % 3 == 0 ? "+0" : "-0") +
                                 std::to_string(digits % 10));
            }
        }
        if (trailing > 1) tokens.push_back(std::to_string(trailing) + (shape == 1 ? "*0" : "*0.00000"));
        for (std::size_t j = 0; j < tokens.size(); ++j) {
            content += (shape == 1 ? " " : j % 8 == 0 ? " " : "  ") + tokens[j];
            content += j + 1 == tokens.size() || j % 8 == 7 ? "\n" : shape == 1 ? "," : ",";
        }
    }
    return content;
}

// A kernel's check against the portable one's: the rows it took to their end, each row's
// end, and what it found up to where the exact skip goes on.
// Where a kernel's check stopped, and with what, as against the portable kernel's.
void expect_same_stop(const scan::RowCheck& got, const scan::RowCheck& expected, const unsigned char* first) {
    ASSERT_EQ(got.resume - first, expected.resume - first);
    ASSERT_EQ(got.values, expected.values);
    ASSERT_EQ(got.lines, expected.lines);
    ASSERT_EQ(got.after_value, expected.after_value);
    ASSERT_EQ(got.undecided_until - first, expected.undecided_until - first);
}

void expect_same_rows(const scan::RowCheck& got, const std::vector<scan::RowEnd>& ends, const scan::RowCheck& expected,
                      const std::vector<scan::RowEnd>& expected_ends, const unsigned char* first) {
    ASSERT_EQ(got.rows, expected.rows);
    for (int row = 0; row < got.rows; ++row) {
        const scan::RowEnd& e = expected_ends[std::size_t(row)];
        const scan::RowEnd& g = ends[std::size_t(row)];
        ASSERT_EQ(g.end - first, e.end - first) << "row " << row;
        ASSERT_EQ(g.next_line == nullptr ? -1 : g.next_line - first, e.next_line == nullptr ? -1 : e.next_line - first)
            << "row " << row;
        ASSERT_EQ(g.lines, e.lines) << "row " << row;
        ASSERT_EQ(g.every_value, e.every_value) << "row " << row;
    }
    ASSERT_EQ(got.resume - first, expected.resume - first);
    ASSERT_EQ(got.values, expected.values);
    ASSERT_EQ(got.lines, expected.lines);
    ASSERT_EQ(got.every_value, expected.every_value);
    ASSERT_EQ(got.after_value, expected.after_value);
    ASSERT_EQ(got.finished, expected.finished);
}

// Records as the station scan meets them, plain or with CR LF line ends, and with one byte
// changed or put in (a tab, a CR, a Q, a point or a sign where a value starts, a comma
// that makes a null, a star, a slash): each kernel finds what the portable one finds, from
// every start, for the whole record at once.
TEST(RowCheck, EveryKernelFindsWhatThePortableOneFindsInSpectrumRecords) {
    std::mt19937 random(1998);
    const scan::RowCheckKernel portable = scan::row_check_variants().back().check;
    const std::vector<std::string> faults = {"\t", "\r", "Q", ".", "+", ",", "*", "/", "e", "\r\n", " ", "-", "9*"};
    for (int round = 0; round < 60; ++round) {
        const int count = std::vector<int>{35, 7, 3}[std::size_t(round % 3)];
        const int rows = 4 + int(random() % 6);
        std::string record =
            spectrum_record(random, rows, count, round % 3) + "  98010100  101   11   8.05  10.76 227.16\n  0.1 0.2\n";
        if (round % 5 == 1) {
            // CR LF line ends: a CR in nearly every block, which the quick look leaves to the full one.
            std::string with_crlf;
            for (const char c : record) with_crlf += c == '\n' ? "\r\n" : std::string(1, c);
            record = with_crlf;
        }
        if (round % 4 != 0) {
            const std::size_t at = std::size_t(random() % (record.size() - 60));
            const std::string& fault = faults[std::size_t(random()) % faults.size()];
            if (random() % 2 == 0) {
                record.replace(at, 1, fault);
            } else {
                record.insert(at, fault);
            }
        }
        const auto* bytes = reinterpret_cast<const unsigned char*>(record.data());
        const auto* last = bytes + record.size() - 1;
        for (std::size_t shift = 0; shift < 160; shift += 1 + random() % 9) {
            const auto* first = bytes + shift;
            const bool after_value = random() % 2 == 0;
            const long long wanted = 1 + static_cast<long long>(random() % unsigned(count));
            const int more_rows = int(random() % unsigned(rows));
            std::vector<scan::RowEnd> expected_ends(std::size_t(more_rows) + 1);
            const scan::RowCheck expected =
                portable(first, last, wanted, after_value, count, more_rows, expected_ends.data());
            for (const scan::RowCheckVariant& variant : scan::row_check_variants()) {
                SCOPED_TRACE(std::string(variant.name) + " from " + std::to_string(shift) + ":" + record);
                std::vector<scan::RowEnd> ends(std::size_t(more_rows) + 1);
                const scan::RowCheck got =
                    variant.check(first, last, wanted, after_value, count, more_rows, ends.data());
                ASSERT_NO_FATAL_FAILURE(expect_same_rows(got, ends, expected, expected_ends, first));
                ASSERT_EQ(got.undecided_until - first, expected.undecided_until - first);
            }
        }
        // And the skip of the records' rows reads as the exact read does.
        if (round % 6 == 0) {
            SCOPED_TRACE(record);
            Input exact(record);
            const Reads expected_reads = by_records(read_exactly(exact.source, count), rows);
            for (const scan::RowCheckVariant& check : every_check()) {
                SCOPED_TRACE(check.name);
                Input skipped(record);
                ASSERT_EQ(read_records_by_skipping(skipped.source, rows, count, check.check), expected_reads);
            }
        }
    }
}

// Where the check stops inside a value (the next block holds what it cannot decide, or the
// bytes end), it goes back to the value's start, or to its repeat's count: at every place
// a block's end may cut the value.
TEST(RowCheck, EveryKernelGoesBackToTheStartOfAValueTheBlocksCut) {
    const scan::RowCheckKernel portable = scan::row_check_variants().back().check;
    const std::vector<std::string> rows = {
        "1 2 3 17*0.12345678, 4 5 6\n",     // a repeat's value
        "1, 2, 3, 0.12345678E-01, 4\n",     // a plain value
        "  1.5  2.5 3*-0.25e+1 4\n 5 6\n",  // a signed repeat value with an exponent
    };
    const std::vector<std::string> after = {"\t7 8 9\n", "/\n", "\r7\n", ""};
    for (const std::string& row : rows) {
        for (const std::string& tail : after) {
            for (std::size_t shift = 0; shift < 64; ++shift) {
                // The row in the blocks the quick look takes, what follows it in the next one.
                const std::string content = std::string(64 + shift, ' ') + row + std::string(64, ' ') + tail + "\n";
                const auto* first = reinterpret_cast<const unsigned char*>(content.data());
                const auto* last = first + content.size() - 1;
                for (const auto* end : {last, first + 64 + shift + 20}) {
                    SCOPED_TRACE(std::to_string(shift) + ":" + content + std::to_string(end - first));
                    scan::RowEnd expected_end;
                    const scan::RowCheck expected = portable(first, end, 40, false, 40, 0, &expected_end);
                    for (const scan::RowCheckVariant& variant : scan::row_check_variants()) {
                        SCOPED_TRACE(variant.name);
                        scan::RowEnd got_end;
                        const scan::RowCheck got = variant.check(first, end, 40, false, 40, 0, &got_end);
                        ASSERT_NO_FATAL_FAILURE(expect_same_stop(got, expected, first));
                    }
                }
            }
        }
    }
}

// CR LF line ends, with each kind of text before a CR and the CR at every place of a
// block (the edge included): every kernel finds what the portable one finds, rows and
// all, where a CR stands just before its LF and where it does not.
TEST(RowCheck, EveryKernelTakesCrLfLineEndsAsThePortableOneDoes) {
    const scan::RowCheckKernel portable = scan::row_check_variants().back().check;
    const std::vector<std::string> before_cr = {"1.5", "2.", "1.5E", "1.5E+", "-", "3*", "3*1.5", "1.5,", "1.5 ", ","};
    const std::vector<std::string> after_cr = {"\n", " 7\n", "\r\n"};
    for (const std::string& text : before_cr) {
        for (const std::string& next : after_cr) {
            for (std::size_t shift = 0; shift < 64; ++shift) {
                const std::string content = std::string(shift, ' ') + "1 2 3 " + text + "\r" + next +
                                            " 4 5 6 7 8\r\n 9 10 11 12 13\r\n" + std::string(140, ' ') + "\r\n";
                const auto* first = reinterpret_cast<const unsigned char*>(content.data());
                const auto* last = first + content.size() - 1;
                std::vector<scan::RowEnd> expected_ends(3);
                const scan::RowCheck expected = portable(first, last, 6, false, 5, 2, expected_ends.data());
                for (const scan::RowCheckVariant& variant : scan::row_check_variants()) {
                    SCOPED_TRACE(std::string(variant.name) + " " + std::to_string(shift) + ":" + content);
                    std::vector<scan::RowEnd> ends(3);
                    const scan::RowCheck got = variant.check(first, last, 6, false, 5, 2, ends.data());
                    ASSERT_NO_FATAL_FAILURE(expect_same_rows(got, ends, expected, expected_ends, first));
                }
            }
        }
    }
}

// The forms whose grammar the masks decide across bytes (a second point, a sign inside a
// value, an exponent without its digits or without a mantissa, a point alone, a repeat
// without its count or of nulls, a null between commas, a tab, a CR inside a line), each
// put among plain rows at every place around the edge of the second block, so that the
// edge cuts it at each of its bytes: every kernel finds what the portable one finds.
TEST(RowCheck, EveryKernelDecidesTheFormsThatSpanBytesWhereverTheBlockEdgeCutsThem) {
    const scan::RowCheckKernel portable = scan::row_check_variants().back().check;
    const std::vector<std::string> forms = {
        "1.5.5", "12.34.5", "1.5E3.2", "1.5E3E2", "1-5",    "1.5+3",   "1.5E",   "1.5E+", "E5",
        "+.5",   ".5",      "5.",      ".",       "-",      "1.5e-03", "2*1.5",  "*1.5",  "3*",
        "3*,",   "1.5,,2",  ",1.5",    "1.5\t2",  "1.5\r2", "1.5\r\n", "1.5D+2", "1.5Q2", "0.00000E+00",
    };
    const std::string line = "  0.12345,  0.23456,  0.34567\n";
    for (const std::string& form : forms) {
        for (std::size_t shift = 40; shift < 72; ++shift) {
            std::string content;
            while (content.size() < shift) content += line;
            content.resize(shift, ' ');
            content += ' ' + form + ' ' + line + line + line + line + std::string(70, ' ') + "\n";
            const auto* first = reinterpret_cast<const unsigned char*>(content.data());
            const auto* last = first + content.size() - 1;
            for (const long long wanted : {4LL, 30LL}) {
                std::vector<scan::RowEnd> expected_ends(3);
                const scan::RowCheck expected = portable(first, last, wanted, false, 3, 2, expected_ends.data());
                for (const scan::RowCheckVariant& variant : scan::row_check_variants()) {
                    SCOPED_TRACE(std::string(variant.name) + " " + std::to_string(wanted) + " at " +
                                 std::to_string(shift) + ":" + content);
                    std::vector<scan::RowEnd> ends(3);
                    const scan::RowCheck got = variant.check(first, last, wanted, false, 3, 2, ends.data());
                    ASSERT_NO_FATAL_FAILURE(expect_same_rows(got, ends, expected, expected_ends, first));
                    ASSERT_EQ(got.undecided_until - first, expected.undecided_until - first);
                }
            }
        }
    }
}

// The values of plain blank-separated items ("v" or "r*v") before resume, as the exact skip
// would have counted them.
long long values_before(std::string_view text) {
    long long values = 0;
    std::size_t at = 0;
    while (at < text.size()) {
        while (at < text.size() && (text[at] == ' ' || text[at] == '\n')) ++at;
        const std::size_t start = at;
        while (at < text.size() && text[at] != ' ' && text[at] != '\n') ++at;
        if (at == start) break;
        const std::string_view item = text.substr(start, at - start);
        const std::size_t star = item.find('*');
        values += star == std::string_view::npos ? 1 : std::stoll(std::string(item.substr(0, star)));
    }
    return values;
}

// A row's last values from a repeat whose value the blocks' end cuts, and a byte after it
// that no look decides: the check goes back to the repeat's count, with the values before
// it, wherever the blocks cut the row and however many blocks its values lie in.
TEST(RowCheck, EveryKernelGoesBackToTheCountOfARepeatThatEndsTheRowAcrossBlocks) {
    for (const std::string& gap : {std::string(" "), std::string(70, ' ')}) {
        const std::string row = "1" + gap + "2 3" + gap + "4*0.12345678[ 9\n";
        for (std::size_t shift = 0; shift < 64; ++shift) {
            const std::string content = std::string(shift, ' ') + row + std::string(64, ' ') + "\n";
            const auto* first = reinterpret_cast<const unsigned char*>(content.data());
            const auto* last = first + content.size() - 1;
            for (const scan::RowCheckVariant& variant : scan::row_check_variants()) {
                SCOPED_TRACE(std::string(variant.name) + " " + std::to_string(shift) + ":" + content);
                scan::RowEnd end;
                const scan::RowCheck got = variant.check(first, last, 7, false, 7, 0, &end);
                ASSERT_FALSE(got.finished);
                ASSERT_EQ(got.rows, 0);
                ASSERT_LE(got.resume - first, std::ptrdiff_t(content.find('*')) - 1);
                const std::string_view before(content.data(), std::size_t(got.resume - first));
                ASSERT_EQ(got.values, values_before(before));
            }
        }
    }
}

// A byte in no class of the quick look (text, a tab, a byte above 0x7F, a NUL), put at
// every place of a block of plain values, is found wherever in the block's vectors it is:
// the check stops where the portable one stops.
TEST(RowCheck, EveryKernelStopsAtAByteInNoClassWhereverInTheBlockItIs) {
    const scan::RowCheckKernel portable = scan::row_check_variants().back().check;
    std::string values;
    while (values.size() < 4 * 64) values += "  0.12345 -1.5E+01\n";
    for (const char stray : {'x', '\t', '/', char(0x80), char(0xFF), '\0'}) {
        for (std::size_t at = 64; at < 3 * 64; ++at) {
            std::string content = values;
            content[at] = stray;
            const auto* first = reinterpret_cast<const unsigned char*>(content.data());
            const auto* last = first + content.size() - 1;
            SCOPED_TRACE(std::to_string(int(static_cast<unsigned char>(stray))) + " at " + std::to_string(at));
            scan::RowEnd expected_end;
            const scan::RowCheck expected = portable(first, last, 1000, false, 1000, 0, &expected_end);
            for (const scan::RowCheckVariant& variant : scan::row_check_variants()) {
                SCOPED_TRACE(variant.name);
                scan::RowEnd got_end;
                const scan::RowCheck got = variant.check(first, last, 1000, false, 1000, 0, &got_end);
                ASSERT_EQ(got.rows, expected.rows);
                ASSERT_NO_FATAL_FAILURE(expect_same_stop(got, expected, first));
            }
        }
    }
}

TEST(RowCheck, TheDispatchChoosesTheFastestKernelAndKeepsThePortableOne) {
    ASSERT_FALSE(scan::row_check_variants().empty());
    EXPECT_EQ(scan::chosen_row_check(), scan::row_check_variants().front().check);
    EXPECT_STREQ(scan::row_check_variants().back().name, "portable");
#if defined(__x86_64__)
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2")) {
        EXPECT_STREQ(scan::row_check_variants().front().name, "avx2");
    }
#endif
}

TEST(SkipRealRun, ARowLongerThanTheBufferIsReadWhole) {
    std::string line;
    for (int j = 0; j < 60000; ++j) line += "  0." + std::to_string(10000 + j % 90000) + ",";
    expect_same_reads(line + "\n" + line + "\n", 60000);
}

// The texts a record's skip leaves as views into the buffer keep their bytes however the
// buffer goes: refilled under them, its source closed and opened on another file, the
// source gone, or the texts moved to another source's rows.
TEST(RowTexts, KeepTheirBytesWhateverBecomesOfTheBuffer) {
    // Rows of distinct values, many blocks of them.
    std::string content;
    for (int n = 0; n < 40000; ++n) content += std::to_string(n) + " " + std::to_string(n + 1) + " 0.5\n";
    const auto row_text = [](int n) { return std::to_string(n) + " " + std::to_string(n + 1) + " 0.5"; };
    scan::RowCheckKernel check = nullptr;
    const auto skip_rows = [&check](io::LineSource& source, scan::RowTexts& texts, int rows) {
        scan::RowSkipRoom room;
        scan::skip_real_rows(
            source, rows, 3, room, texts, [](int, bool, scan::SkippedText) {}, check);
    };
    const int rows = 4;
    const auto expect_rows = [&](const scan::RowTexts& texts, int first) {
        for (int r = 0; r < rows; ++r) EXPECT_EQ(texts.text(std::size_t(r)), row_text(first + r)) << r;
    };
    for (const scan::RowCheckVariant& variant : every_check()) {
        SCOPED_TRACE(variant.name);
        check = variant.check;
        {
            // Refilled: the record's views, then the rows after it read to the end.
            Input input(content);
            scan::RowTexts texts;
            texts.resize(rows);
            skip_rows(input.source, texts, rows);
            while (input.next() != "(end)") {
            }
            expect_rows(texts, 0);
            // Closed and opened again, and refilled from the first line.
            io::close_source(input.source);
            std::rewind(input.stream);
            io::open_stream_source(input.source, input.stream, spectrum_channel, "x.spc", false);
            EXPECT_EQ(input.next(), row_text(0));
            expect_rows(texts, 0);
        }
        {
            // The source gone before the texts.
            scan::RowTexts texts;
            texts.resize(rows);
            {
                Input input(content);
                for (int n = 0; n < 1000; ++n) input.next();
                skip_rows(input.source, texts, rows);
            }
            expect_rows(texts, 1000);
        }
        {
            // The texts gone before the source, which is then refilled.
            Input input(content);
            {
                scan::RowTexts texts;
                texts.resize(rows);
                skip_rows(input.source, texts, rows);
            }
            while (input.next() != "(end)") {
            }
        }
        {
            // The texts of one source's rows, then of another's: the first source's rows
            // stay as read, whatever it reads next; and a second holder of views into a
            // source takes the first one's place, which keeps its bytes.
            Input first(content);
            Input second(content);
            for (int n = 0; n < 7; ++n) second.next();
            scan::RowTexts texts;
            texts.resize(2 * rows);
            skip_rows(first.source, texts, rows);
            scan::RowTexts other;
            other.resize(rows);
            skip_rows(first.source, other, rows);
            while (first.next() != "(end)") {
            }
            expect_rows(texts, 0);
            for (int r = 0; r < rows; ++r) EXPECT_EQ(other.text(std::size_t(r)), row_text(rows + r));
            skip_rows(second.source, texts, rows);
            expect_rows(texts, 7);
            while (second.next() != "(end)") {
            }
            expect_rows(texts, 7);
        }
    }
}

}  // namespace
}  // namespace stationspec::format
