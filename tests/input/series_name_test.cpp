// The series' names below the dialogue: paths of any length and lists of files.
#include "input/series_name.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace stationspec::input {
namespace {

TEST(SeriesName, APathTakesTheStampBeforeItsOwnNamesDot) {
    const struct {
        std::string path;
        // Eight digits, year to hour, written before two zeros: 98010106 turns 9801010000 into
        // 9801010600. The year 100 in 100010100 makes a ninth digit, so asterisks fill the field
        // instead.
        core::TimeStamp stamp;
        std::string next;  // empty: no room
    } cases[] = {
        {"sjcspc199801010000.spc", 98010106, "sjcspc199801010600.spc"},
        {"../deep/folder/of/hindcasts/sjcspc199801010000.spc", 98010106,
         "../deep/folder/of/hindcasts/sjcspc199801010600.spc"},
        {"v1.2/ab9801010000", 98010106, "v1.2/ab9801010600"},  // no dot: the end
        {"sjcspc199912311800.spc", 100010100, "sjcspc19********00.spc"},
        {"v1.2/ab.spc", 98010106, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        SeriesName name = SeriesName::path(c.path);
        EXPECT_EQ(name.advance(c.stamp), !c.next.empty());
        // A refused advance leaves the name as it was: "ab" is too short to hold the ten
        // characters, and the folder's part of the path is not written over.
        EXPECT_EQ(name.file(), c.next.empty() ? c.path : c.next);
    }
}

TEST(SeriesName, NamesAfterGoToTheFirstBeyondTheWindowOrTheListsEnd) {
    const SeriesName named = SeriesName::path("st9801011800.spc");
    EXPECT_EQ(named.own_stamp(), 98010118);
    // Six hours after 98010118 is 98010200, which equals the window's end and so is not yet beyond
    // it; 98010206 is, and it ends the names short of the limit of 5.
    EXPECT_EQ(named.names_after(98010118, 6, 98010200, 5),
              (std::vector<std::string>{"st9801020000.spc", "st9801020600.spc"}));
    // With the window out of reach, the limit of 2 ends the names.
    EXPECT_EQ(named.names_after(98010118, 6, 99999999, 2),
              (std::vector<std::string>{"st9801020000.spc", "st9801020600.spc"}));
    EXPECT_EQ(SeriesName::path("ab.spc").names_after(98010118, 6, 99999999, 2), std::vector<std::string>{});

    SeriesName list = SeriesName::list(
        std::make_shared<const std::vector<std::string>>(std::vector<std::string>{"x/a.spc", "y/b.spc", "z/c.spc"}));
    EXPECT_FALSE(list.own_stamp());
    // A list's next files, whatever the stamps and the window.
    EXPECT_EQ(list.names_after(98010118, 6, 0, 5), (std::vector<std::string>{"y/b.spc", "z/c.spc"}));
    ASSERT_TRUE(list.advance(0));
    EXPECT_EQ(list.file(), "y/b.spc");
    EXPECT_EQ(list.names_after(0, 6, 0, 5), std::vector<std::string>{"z/c.spc"});
    // The first step reaches z/c.spc, the last file; the second goes past it, where the name is
    // empty.
    list.advance(0);
    list.advance(0);
    EXPECT_TRUE(list.past_list_end());
    EXPECT_EQ(list.file(), "");
}

}  // namespace
}  // namespace stationspec::input
