/*
 * Checks a layout from text to entries: parse_layout turns the text into a Layout and a
 * LayoutWalker hands out its entries one by one until it returns null. walk() writes both passes
 * of one walker as a single string, so that a table of expected strings covers repeat counts,
 * nested groups and the point of reversion. A second table holds texts that parse_layout must
 * refuse.
 */
#include "format/layout.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <string_view>

namespace stationspec::format {
namespace {

using Kind = LayoutEntry::Kind;

// The entries a walk hands out, as descriptors ("I2", "F6.1", "3X", "'t'"), then "|" and
// the entries of one more pass from the reversion point.
std::string walk(std::string_view text) {
    const Layout layout = parse_layout(text);
    // The layout stays in a named local for both passes, so whatever the walker refers to in it
    // lives as long as the walker.
    LayoutWalker walker{layout};
    std::string shown;
    auto show_pass = [&] {
        for (const LayoutEntry* entry = walker.next(); entry != nullptr; entry = walker.next()) {
            // No comma goes before the first entry of either pass: the string is empty before the
            // first and ends in '|' before the second.
            if (!shown.empty() && shown.back() != '|') shown += ',';
            const std::string width = std::to_string(entry->width);
            switch (entry->kind) {
                case Kind::integer:
                    shown += "I" + width;
                    break;
                case Kind::fixed:
                    shown += "F" + width + "." + std::to_string(entry->decimals);
                    break;
                case Kind::text:
                    shown += "A" + width;
                    break;
                case Kind::skip:
                    shown += width + "X";
                    break;
                case Kind::literal:
                    shown += "'" + std::string(entry->literal) + "'";
                    break;
                // A walk should resolve groups into their contents. If a group entry did come out,
                // this text would match no expected string and fail the case.
                case Kind::group_open:
                case Kind::group_close:
                    shown += "group?";
                    break;
            }
        }
    };
    show_pass();
    shown += '|';
    // The first pass has run to null, so the entries shown after this call come from the reversion
    // alone.
    walker.revert();
    show_pass();
    return shown;
}

TEST(Layout, WalkRepeatsGroupsAndRevertsToTheLastTopLevelGroup) {
    struct Case {
        std::string_view layout;
        std::string_view walk;
    };
    // In "I1,2(I2,1X),F3.1" the second pass starts at the group and runs its full count again, so
    // I1 is missing after the '|'. A layout without groups starts over from its first entry.
    const Case cases[] = {
        {"I4,1X,F6.2", "I4,1X,F6.2|I4,1X,F6.2"},
        {"2F6.1,A3", "F6.1,F6.1,A3|F6.1,F6.1,A3"},
        {"I1,2(I2,1X),F3.1", "I1,I2,1X,I2,1X,F3.1|I2,1X,I2,1X,F3.1"},
        // An inner group runs its count in every round of the outer one.
        {"2(I1,2(I2))", "I1,I2,I2,I1,I2,I2|I1,I2,I2,I1,I2,I2"},
        {"1(7(1X,F10.5))",
         "1X,F10.5,1X,F10.5,1X,F10.5,1X,F10.5,1X,F10.5,1X,F10.5,1X,F10.5|1X,F10.5,1X,F10.5,1X,"
         "F10.5,1X,F10.5,1X,F10.5,1X,F10.5,1X,F10.5"},
        // The last group at the top level, not the last group opened.
        {"2(I1),3(I2,2(I3)),I4", "I1,I1,I2,I3,I3,I2,I3,I3,I2,I3,I3,I4|I2,I3,I3,I2,I3,I3,I2,I3,I3,I4"},
        {"'<',2I2", "'<',I2,I2|'<',I2,I2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.layout);
        EXPECT_EQ(walk(c.layout), c.walk);
    }
}

TEST(Layout, MalformedLayoutsAreRefused) {
    for (std::string_view text :
         {"", "F6", "F6.", "I", "0(I2)", "0X", "I0", "2(I2", "I2)", "I2,", "()", "'open", "Z3", "I2 I3"}) {
        SCOPED_TRACE(text);
        EXPECT_THROW(parse_layout(text), std::invalid_argument);
    }
}

}  // namespace
}  // namespace stationspec::format
