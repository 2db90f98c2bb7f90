/*
 * Reads names from lines of input and checks both forms of each: the fixed 30 characters that
 * read_name_line returns and the trimmed name that file_name_of makes of them. One console source
 * serves all the cases in turn, so a read that took too much or too little would shift the cases
 * after it. Lines longer than a source holds are tried on a console and on a file.
 */
#include "format/name_line.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/failure.h"
#include "support/text_input.h"

namespace stationspec::format {
namespace {

TEST(NameLine, KeepsTheFirstThirtyCharactersBlankPaddedAndTheFileNameIsTrimmed) {
    struct Case {
        std::string line;
        std::string value;      // the 30 characters
        std::string file_name;  // what file_name_of makes of them
    };
    // Quotes, commas, slashes and inner blanks are ordinary characters of a name. Leading blanks
    // stay in the 30 characters and go only from the file name, and a carriage return at the
    // line's end enters neither.
    const std::vector<Case> cases = {
        {"sjcspc199801010000.spc", "sjcspc199801010000.spc        ", "sjcspc199801010000.spc"},
        {"  abc.spc", "  abc.spc                     ", "abc.spc"},
        {"0123456789012345678901234567890123456789", "012345678901234567890123456789",
         "012345678901234567890123456789"},
        {"my run/out 1.eng  ", "my run/out 1.eng              ", "my run/out 1.eng"},
        {"'q',x/y", "'q',x/y                       ", "'q',x/y"},
        {"out.eng\r", "out.eng                       ", "out.eng"},
        {"", std::string(30, ' '), ""},
        {"     ", std::string(30, ' '), ""},
    };
    std::string content;
    for (const Case& c : cases) content += c.line + "\n";
    std::FILE* stream = std::tmpfile();
    std::fwrite(content.data(), 1, content.size(), stream);
    std::rewind(stream);
    io::LineSource console;
    io::open_stream_source(console, stream, testing_input::console_input_channel, "console (standard input)", true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        FixedName name = read_name_line(console);
        EXPECT_EQ(std::string(view_of(name)), c.value);
        EXPECT_EQ(std::string(file_name_of(name)), c.file_name);
    }
    try {
        read_name_line(console);
        ADD_FAILURE() << "no failure at the end of the console";
    } catch (const core::RunFailure& failure) {
        EXPECT_EQ(std::string(failure.what()),
                  "end-of-file during read, channel 5, console (standard input), after line 8");
    }
    std::fclose(stream);
}

TEST(NameLine, TheRestOfALongerLineThanASourceHoldsIsPassedOver) {
    for (bool console : {false, true}) {
        SCOPED_TRACE(console ? "console" : "file");
        testing_input::Input input("out.eng" + std::string(3 * io::longest_line, '#') + "\nnext\n", console);
        // The 7 characters of "out.eng" and 23 of the '#' fill the 30.
        EXPECT_EQ(std::string(view_of(read_name_line(input.source))), "out.eng" + std::string(23, '#'));
        EXPECT_EQ(input.next(), "next");
        EXPECT_EQ(input.source.line_number(), 2);
    }
}

}  // namespace
}  // namespace stationspec::format
