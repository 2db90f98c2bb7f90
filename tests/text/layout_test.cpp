/*
 * Checks the layout parser in two ways: valid layouts become constexpr constants examined by
 * static_assert, so a wrong entry stops the build, while malformed ones are parsed at run time,
 * where a refusal can be caught as an exception.
 */
#include "text/layout.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string_view>

namespace stationspec::text {
namespace {

using Kind = LayoutEntry::Kind;

// Where each layout in use goes on when its items outlast it.
constexpr Layout series = parse_layout("I4,1X,4(I2,1X),F6.2,2F6.1,F6.0,F6.1,3F6.0,2F8.2");
static_assert(series.reversion == 2 && series.entries[2].kind == Kind::group_open && series.entries[2].repeat == 4);
// A repeated field takes one entry per repeat, so 3F6.0 adds 3; a group's body is stored once, so
// 4(I2,1X) adds 4: open, I2, 1X, close.
static_assert(series.count == 2 + 4 + 1 + 2 + 1 + 1 + 3 + 2);

constexpr Layout table = parse_layout("2(9X,I3),F12.4,4X,I8,10(3X,F9.4),2(4X,I8),3(3X,F9.4)");
static_assert(table.entries[table.reversion].kind == Kind::group_open && table.entries[table.reversion].repeat == 3);
static_assert(table.entries[table.reversion].partner == table.count - 1);

constexpr Layout matrix_row = parse_layout("1(7(1X,F10.5))");
// Reversion takes the outer group at 0; the inner one opens at 1 and closes at 4, after 1X and
// F10.5.
static_assert(matrix_row.reversion == 0 && matrix_row.entries[0].top_level && !matrix_row.entries[1].top_level);
static_assert(matrix_row.entries[1].repeat == 7 && matrix_row.entries[1].partner == 4);

constexpr Layout record_header = parse_layout("I8,2X,F6.1,2X,F9.0,2X,F8.5,2X,F6.2");
static_assert(record_header.reversion == 0 && record_header.count == 9);
static_assert(record_header.entries[4].kind == Kind::fixed && record_header.entries[4].width == 9 &&
              record_header.entries[4].decimals == 0);

constexpr Layout title = parse_layout("'SPECTRAL TABLE'");
static_assert(title.count == 1 && title.entries[0].literal == "SPECTRAL TABLE");

TEST(Layout, MalformedLayoutsAreRefused) {
    for (std::string_view text :
         {"", "F6", "F6.", "I", "0(I2)", "0X", "I0", "2(I2", "I2)", "I2,", "()", "'open", "Z3", "I2 I3"}) {
        // Tells which layout failed, as all share one expectation.
        SCOPED_TRACE(text);
        EXPECT_THROW(parse_layout(text), std::invalid_argument);
    }
}

}  // namespace
}  // namespace stationspec::text
