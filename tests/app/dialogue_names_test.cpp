// The dialogue's 30-character fields: where the next file's stamp goes, what the console
// shows, and the table's and series' names derived from the model spectrum's.
#include "app/dialogue_names.h"

#include <gtest/gtest.h>

#include <string>

#include "core/failure.h"

namespace stationspec::app {
namespace {

TEST(DialogueNames, TheStampGoesBeforeTheMinutesAndTheFieldsDot) {
    struct Case {
        const char* name;
        core::TimeStamp stamp;
        const char* expected;
    };
    const Case cases[] = {
        {"sjcspc199801010000.spc", 98010106, "sjcspc199801010600.spc"},
        {"sjcspc199801010000.spc", 99010100, "sjcspc199901010000.spc"},
        {"9801010000.spc", 98010106, "9801010600.spc"},  // dot at position 11
        // No dot in positions 1 to 29 (position 30 is never examined): positions 20 to 27.
        {"abcdefghijklmnopqrstuvwxyz", 98010106, "abcdefghijklmnopqrs98010106"},
        {"abcdefghijklmnopqrstuvwxyzABC.", 98010106, "abcdefghijklmnopqrs98010106BC."},
        {"sjcspc199801010000.spc", 5010106, "sjcspc190501010600.spc"},
        {"sjcspc199801010000.spc", 10106, "sjcspc190001010600.spc"},
        {"sjcspc199912311800.spc", 100010100, "sjcspc19********00.spc"},
        {"sjcspc199801010000.spc", -5, "sjcspc19********00.spc"},
        // Only the file's own name is searched for its dot.
        {"../d/sjcspc199801010000.spc", 98010106, "../d/sjcspc199801010600.spc"},
        {"v1.2/sjcspc199801010000.spc", 98010106, "v1.2/sjcspc199801010600.spc"},
        {"v1.2/abcdefghijklmnopqrstuvw", 98010106, "v1.2/abcdefghijklmn98010106w"},
        {"in/9801010000.spc", 98010106, "in/9801010600.spc"},  // ten characters are enough
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " <- " + std::to_string(c.stamp));
        input::SeriesName name = series_name_of_field(format::make_name(c.name));
        EXPECT_TRUE(name.advance(c.stamp));
        // The whole field, its blanks included, as the console shows it; the file without them.
        EXPECT_EQ(shown_name(name), std::string(format::view_of(format::make_name(c.expected))));
        EXPECT_EQ(name.file(), path_of_field(format::make_name(c.expected)));
    }
}

TEST(DialogueNames, AFieldWithoutRoomBeforeItsDotTakesNoStamp) {
    // The file's own name must hold the ten characters: the "/" and the folder never do.
    for (const char* original : {"980101000.s", "ab.spc", ".spc", "out/ab.spc", "a.b/c/x.spc", "in/801010000.spc",
                                 "abcdefghij/0000.spc", "abcdefghijklmnopqrstuvwxy/abcd"}) {
        SCOPED_TRACE(original);
        input::SeriesName name = series_name_of_field(format::make_name(original));
        EXPECT_FALSE(name.advance(98010106));
        EXPECT_EQ(shown_name(name), std::string(format::view_of(format::make_name(original))));
    }
}

TEST(DialogueNames, TheConsoleShowsTheFieldAndAPathPaddedToIt) {
    EXPECT_EQ(shown_name(series_name_of_field(format::make_name("a.spc"))), "a.spc" + std::string(25, ' '));
    EXPECT_EQ(shown_name(input::SeriesName::path("b.spc")), "b.spc" + std::string(25, ' '));
    const std::string long_path(40, 'x');
    EXPECT_EQ(shown_name(input::SeriesName::path(long_path)), long_path);
    // Blanks around a field's name are no part of the file.
    EXPECT_EQ(series_name_of_field(format::make_name("  a.spc")).file(), "a.spc");
}

struct Names {
    format::FixedName txt{};
    format::FixedName dat{};
};

Names derive(const char* eng) {
    Names names;
    derive_output_names(format::make_name(eng), names.txt, names.dat);
    return names;
}

TEST(DialogueNames, OutputNamesPutTxtAndDatAfterTheFileNamesDot) {
    struct Case {
        const char* eng;
        const char* txt;
        const char* dat;
    };
    const Case cases[] = {
        {"out.eng", "out.txt", "out.dat"},
        {"run1.engx", "run1.txtx", "run1.datx"},
        {"a.b.eng", "a.txtng", "a.datng"},
        {"run1.", "run1.txt", "run1.dat"},
        {"  out.eng", "  out.txt", "  out.dat"},
        {"abcdefghijklmnopqrstuvwxyz.eng", "abcdefghijklmnopqrstuvwxyz.txt", "abcdefghijklmnopqrstuvwxyz.dat"},
        // The dot of a folder is not the file's.
        {"run.old/out.eng", "run.old/out.txt", "run.old/out.dat"},
        {"v1.2/out.eng", "v1.2/out.txt", "v1.2/out.dat"},
        {"../d/x.y.eng", "../d/x.txtng", "../d/x.datng"},
        {"folder.v2/abcdefghijklmnop.eng", "folder.v2/abcdefghijklmnop.txt", "folder.v2/abcdefghijklmnop.dat"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.eng);
        const Names names = derive(c.eng);
        // Whole fields: the blanks that fill them stay blanks.
        EXPECT_EQ(format::view_of(names.txt), format::view_of(format::make_name(c.txt)));
        EXPECT_EQ(format::view_of(names.dat), format::view_of(format::make_name(c.dat)));
    }
}

TEST(DialogueNames, OutputNamesRefuseANameThatCannotGiveThreeFiles) {
    const char* names[] = {
        "out",
        "",
        "run.old/out",                     // the only dot is a folder's
        "abcdefghijklmnopqrstuvwxyz0.en",  // dot at 28: "txt" would not fit
        "x.txt",
        "x.dat",
        "d.eng/x.txtq",
    };
    for (const char* eng : names) {
        SCOPED_TRACE(eng);
        try {
            derive(eng);
            ADD_FAILURE() << "accepted";
        } catch (const core::RunFailure& failure) {
            EXPECT_NE(std::string(failure.what()).find("\"" + std::string(eng) + "\""), std::string::npos)
                << failure.what();
        }
    }
}

}  // namespace
}  // namespace stationspec::app
