/*
 * Checks that a LineSource hands out the same lines from a named file, a stdio stream and a
 * console, and that it reports position, failures and end of input consistently. A source is
 * opened on its input, next_line then sets a view for each line until it returns false, and
 * close_source lets the source go; a stream stays the caller's to close. Files come from
 * temp_file, and all_lines drains a source where just the text matters. Further tests look below
 * the lines, at the buffer's size, unread bytes and padding, since some scanners read those bytes
 * directly.
 */
#include "io/line_source.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/failure.h"
#include "support/scratch.h"
#include "support/text_input.h"

namespace stationspec::io {
namespace {

namespace fs = std::filesystem;

// The counter gives each call a new file, 0 then 1 and so on, so a test can hold several at once
// in the one shared scratch folder. Binary mode keeps CR and LF as given. The unnamed stream is
// closed at the end of its statement, so the bytes are in the file before the path is returned.
fs::path temp_file(const std::string& content) {
    static const test_support::ProcessScratch scratch("stationspec-line-source-");
    static int counter = 0;
    fs::create_directories(scratch.root());
    fs::path path = scratch.root() / std::to_string(counter++);
    std::ofstream(path, std::ios::binary) << content;
    return path;
}

// Drains the source from wherever it stands, copying each line because the view points to bytes
// that a later read may overwrite. It does not look at line_goes_on, so a cut line would show here
// just as its first part.
std::vector<std::string> all_lines(LineSource& source) {
    std::vector<std::string> lines;
    std::string_view line;
    while (next_line(source, line)) lines.emplace_back(line);
    return lines;
}

using namespace testing_input;

using namespace std::string_literals;

struct SplitCase {
    const char* what;
    // A std::string rather than a char pointer, so that the content can hold NUL bytes.
    std::string content;
    std::vector<std::string> lines;
};

// LF ends a line, one CR directly before it belongs to the ending, and a CR elsewhere is text. A
// final LF opens no further line, so a file of one LF gives one empty line and an empty file gives
// none. The NUL row needs the s suffix, as a plain literal would be cut at its first NUL, and
// writes the NUL with three octal digits so that the 2 behind it stays a character.
const std::vector<SplitCase> split_cases = {
    {"empty file", "", {}},
    {"one empty line", "\n", {""}},
    {"LF ends", "12 35\n1 2 3\n", {"12 35", "1 2 3"}},
    {"CR LF ends", "12 35\r\n1 2 3\r\n", {"12 35", "1 2 3"}},
    {"mixed ends", "a\r\nb\nc\r\n", {"a", "b", "c"}},
    {"last line without LF", "a\nb", {"a", "b"}},
    {"a CR that ends the file stays", "a\r\nb\r", {"a", "b\r"}},
    {"a lone CR is a line", "\r", {"\r"}},
    {"only the CR just before LF is dropped", "a\r\r\nb\rc\n", {"a\r", "b\rc"}},
    {"blank lines kept", "\n\n  \nx\n", {"", "", "  ", "x"}},
    {"NUL bytes are ordinary", "1\0002\n\0\n"s, {"1\0002"s, "\0"s}},
};

TEST(LineSource, SplitsLinesTheSameFromAFileAStreamAndTheConsole) {
    for (const SplitCase& c : split_cases) {
        SCOPED_TRACE(c.what);
        fs::path path = temp_file(c.content);
        LineSource file;
        ASSERT_TRUE(open_file_source(file, path.string(), spectrum_channel));
        EXPECT_EQ(all_lines(file), c.lines) << "file";
        close_source(file);
        fs::remove(path);

        // The console flag changes how far the source may read ahead, not the lines it gives. Each
        // round needs its own stream, because the round before has used it up.
        for (bool console : {false, true}) {
            std::FILE* stream = temp_stream(c.content);
            LineSource source;
            open_stream_source(source, stream, console_input_channel, "console (standard input)", console);
            EXPECT_EQ(all_lines(source), c.lines) << (console ? "console" : "stream");
            // The read that finds the end must not count: after the two lines a and b the number
            // is 2, not 3.
            EXPECT_EQ(source.line_number(), long(c.lines.size()));
            close_source(source);
            std::fclose(stream);
        }
    }
}

TEST(LineSource, LinesAcrossBlockBoundariesAndAVeryLongLineArriveWhole) {
    // Lines of every length around the block size, and one of several blocks.
    std::vector<std::string> expected;
    std::string content;
    for (int n = 0; n < 3000; ++n) {
        // 37 and 1000 share no factor, so 3000 values of n take each length from 0 to 999 three
        // times and the line ends fall at shifting places in the buffer. For example n = 28 gives
        // 1036 % 1000 = 36 times the letter c.
        std::string line(std::size_t(n * 37 % 1000), char('a' + n % 26));
        // More than three times the 1 MiB that ShortLinesNeverGrowTheBuffer allows an opened
        // file's buffer, so the buffer has to grow to hand this line out in one piece.
        if (n == 1500) line = std::string(3 * 1024 * 1024 + 17, 'x');
        expected.push_back(line);
        content += line + (n % 3 == 0 ? "\r\n" : "\n");
    }
    fs::path path = temp_file(content);
    LineSource source;
    ASSERT_TRUE(open_file_source(source, path.string(), spectrum_channel));
    std::vector<std::string> lines = all_lines(source);
    // Has to stop the test on a mismatch, since the loop below indexes expected by positions in
    // lines.
    ASSERT_EQ(lines.size(), expected.size());
    for (std::size_t n = 0; n < lines.size(); ++n) {
        ASSERT_EQ(lines[n], expected[n]) << "line " << n + 1;
    }

    // The grown buffer serves the next file without growing or moving again.
    const char* storage = source.data();
    std::size_t size = source.buffer_size();
    // Opened again with no close between. The second pass meets the long line too, so an unchanged
    // address and size show that the room gained in the first pass was kept.
    ASSERT_TRUE(open_file_source(source, path.string(), spectrum_channel));
    EXPECT_EQ(all_lines(source).size(), expected.size());
    EXPECT_EQ(source.data(), storage);
    EXPECT_EQ(source.buffer_size(), size);
    close_source(source);
    fs::remove(path);
}

// Scanners that take the bytes in place read the unread bytes and the padding behind them:
// after every read, through refills and the buffer's growth, the unread bytes are the
// file's next bytes and the padding is there, an LF first.
TEST(LineSource, TheUnreadBytesAreTheFilesAndThePaddingFollowsThem) {
    std::string content;
    for (int n = 0; n < 20000; ++n) {
        content += std::string(std::size_t(n * 31 % 200), char('a' + n % 26));
        if (n == 9000) content += std::string(2 * 1024 * 1024 + 5, 'x');
        content += n % 5 == 0 ? "\r\n" : "\n";
    }
    Input input(content);
    // The same object that next_line advances, so the accessors below show its state after each
    // read.
    const LineSource& source = input.source;
    std::size_t offset = 0;  // where the next line starts in the file
    std::string_view line;
    while (next_line(input.source, line)) {
        ASSERT_EQ(line, std::string_view(content).substr(offset, line.size()));
        offset += line.size() + (content[offset + line.size()] == '\r' ? 2 : 1);
        // Both are offsets into the buffer, and a refill or growth may change them and data(), so
        // they are fetched anew after each read.
        const std::size_t unread = source.unread_end() - source.unread_begin();
        ASSERT_EQ(std::string_view(source.data() + source.unread_begin(), unread),
                  std::string_view(content).substr(offset, unread));
        // The padding must lie inside the buffer. With an LF as its first byte, a scanner that
        // looks for an LF stops at unread_end at the latest, without testing a bound for each
        // byte.
        ASSERT_GE(source.buffer_size(), source.unread_end() + buffer_padding);
        ASSERT_EQ(source.data()[source.unread_end()], '\n');
    }
    EXPECT_EQ(offset, content.size());
}

// A line past the longest comes as its first longest_line characters, marked as going on;
// its rest is passed over, a CR before its LF included, and the next line comes whole.
TEST(LineSource, ALineLongerThanTheLongestComesAsItsFirstPartAndItsRestIsPassedOver) {
    const std::string longest(longest_line, 'a');
    struct Case {
        const char* what;
        std::string content;
        std::vector<std::size_t> lengths;  // of the lines handed out
        std::vector<bool> going_on;
    };
    // The CR counts towards the limit. With longest_line - 1 characters, the CR still fits and the
    // line is whole; after longest_line characters it is one too many, so the line is marked as
    // going on although only its ending is left.
    const std::vector<Case> cases = {
        {"the longest line is whole", "x\n" + longest + "\nnext\n", {1, longest_line, 4}, {false, false, false}},
        {"one less with CR LF is whole", longest.substr(1) + "\r\nnext", {longest_line - 1, 4}, {false, false}},
        {"one character more", longest + "b\nnext\n", {longest_line, 4}, {true, false}},
        {"a CR after the longest", longest + "\r\nnext\n", {longest_line, 4}, {true, false}},
        {"three times the longest", longest + longest + longest + "\r\nnext\n", {longest_line, 4}, {true, false}},
        {"a long last line without LF", "x\n" + longest + longest, {1, longest_line}, {false, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::path path = temp_file(c.content);
        for (int kind = 0; kind < 3; ++kind) {
            SCOPED_TRACE(kind == 0 ? "file" : kind == 1 ? "stream" : "console");
            std::FILE* stream = kind == 0 ? nullptr : std::fopen(path.c_str(), "rb");
            LineSource source;
            if (kind == 0) {
                ASSERT_TRUE(open_file_source(source, path.string(), spectrum_channel));
            } else {
                open_stream_source(source, stream, console_input_channel, "console (standard input)", kind == 2);
            }
            std::string_view line;
            for (std::size_t n = 0; n < c.lengths.size(); ++n) {
                ASSERT_TRUE(next_line(source, line)) << "line " << n + 1;
                EXPECT_EQ(line.size(), c.lengths[n]) << "line " << n + 1;
                EXPECT_EQ(source.line_goes_on(), c.going_on[n]) << "line " << n + 1;
                EXPECT_EQ(source.line_number(), long(n + 1));
            }
            EXPECT_FALSE(next_line(source, line));
            // This holds for the row of three times the longest as well, so the rest has to be
            // dropped piece by piece and not gathered in the buffer.
            EXPECT_LE(source.buffer_size(), longest_line + buffer_padding + 1);
            close_source(source);
            if (stream != nullptr) std::fclose(stream);
        }
        fs::remove(path);
    }
}

// Scanners that take the bytes in place start where pass_line_rest leaves the source: at
// the next line's first byte; and the console gives nothing beyond the long line's LF.
TEST(LineSource, PassingTheRestOfALongLineLeavesTheSourceAtTheNextLine) {
    // The first line has longest_line + 12 characters: it is cut within the blanks, and the 12
    // falls into the rest that is passed over.
    const std::string content = std::string(longest_line + 10, ' ') + "12\nnext\nlast\n";
    fs::path path = temp_file(content);
    LineSource file;
    ASSERT_TRUE(open_file_source(file, path.string(), spectrum_channel));
    std::string_view line;
    ASSERT_TRUE(next_line(file, line));
    ASSERT_TRUE(file.line_goes_on());
    pass_line_rest(file);
    EXPECT_FALSE(file.line_goes_on());
    // Looks at the raw bytes, because next_line would pass over a leftover rest by itself and hide
    // a source that stands in the middle of the line.
    EXPECT_EQ(std::string_view(file.data() + file.unread_begin(), 5), "next\n");
    EXPECT_EQ(file.line_number(), 1);
    // With no line going on, a second call must do nothing; if it took a line, next would be lost.
    pass_line_rest(file);
    ASSERT_TRUE(next_line(file, line));
    EXPECT_EQ(line, "next");
    close_source(file);

    std::FILE* stream = std::fopen(path.c_str(), "rb");
    LineSource console;
    open_stream_source(console, stream, console_input_channel, "console (standard input)", true);
    ASSERT_TRUE(next_line(console, line));
    pass_line_rest(console);
    // The line's longest_line + 12 characters and its LF. One byte read ahead would already give
    // longest_line + 14.
    EXPECT_EQ(std::ftell(stream), long(longest_line + 13));
    std::fclose(stream);
    fs::remove(path);
}

TEST(LineSource, ShortLinesNeverGrowTheBuffer) {
    std::string content;
    for (int n = 0; n < 100000; ++n) content += "0.1234E-02 0.2345E-03\n";  // about 2 MB
    fs::path path = temp_file(content);
    LineSource source;
    ASSERT_TRUE(open_file_source(source, path.string(), spectrum_channel));
    // Taken before the first read, so the comparison below covers the whole pass. The 100000 lines
    // of 22 bytes make 2.2 million bytes, over twice the 1 MiB allowed, so the buffer has to be
    // filled several times.
    std::size_t size = source.buffer_size();
    EXPECT_EQ(all_lines(source).size(), 100000u);
    EXPECT_EQ(source.buffer_size(), size);
    EXPECT_LE(size, std::size_t(1024 * 1024));
    close_source(source);
    fs::remove(path);
}

TEST(LineSource, TheConsoleIsNotReadBeyondTheCurrentLine) {
    std::FILE* stream = temp_stream("12\r\n34\n");
    LineSource console;
    open_stream_source(console, stream, console_input_channel, "console (standard input)", true);
    std::string_view line;
    ASSERT_TRUE(next_line(console, line));
    EXPECT_EQ(line, "12");
    // The characters 12, the CR and the LF, and no more. Had the source read ahead, the next
    // reader of the stream would miss part of 34.
    EXPECT_EQ(std::ftell(stream), 4);
    EXPECT_EQ(std::getc(stream), '3');
    std::fclose(stream);
}

TEST(LineSource, OpeningAFileThatCannotBeReadFails) {
    LineSource source;
    EXPECT_FALSE(open_file_source(source, "/nonexistent/folder/sjcspc199801010000.spc", spectrum_channel));
    // On POSIX systems a folder can be opened for reading and fails only when read, so the opening
    // itself has to notice it.
    EXPECT_FALSE(open_file_source(source, fs::temp_directory_path().string(), spectrum_channel));
    EXPECT_FALSE(open_file_source(source, "", spectrum_channel));
    std::string_view line;
    EXPECT_FALSE(next_line(source, line));
}

// A later time-step file ends the series only when its name leads to nothing: no such
// file, or a folder on the way that is not there or not a folder. Anything else that is
// there and will not read is a failure naming the file and why.
TEST(LineSource, OnlyANameThatLeadsToNothingIsMissing) {
    const fs::path file = temp_file("3 35\n");
    const fs::path loop = file.parent_path() / "loop.spc";
    // The link's target is its own name in its own folder, so following it never reaches a file
    // and the system reports a loop.
    fs::create_symlink(loop.filename(), loop);
    // The order of the rows matters: a folder follows the file that opens, so is_open being false
    // there also shows that a failed opening lets go of the file held before.
    const struct {
        std::string path;
        OpenOutcome outcome;
        std::string failure;
    } cases[] = {
        {"/nonexistent/folder/sjcspc199801010000.spc", OpenOutcome::missing, ""},
        {(file / "sjcspc199801010000.spc").string(), OpenOutcome::missing, ""},
        {"", OpenOutcome::missing, ""},
        {file.string(), OpenOutcome::opened, ""},
        {file.parent_path().string(), OpenOutcome::unreadable,
         "not a regular file (a folder), channel 11, file \"" + file.parent_path().string() + "\""},
        {loop.string(), OpenOutcome::unreadable,
         "cannot be opened (Too many levels of symbolic links), channel 11, file \"" + loop.string() + "\""},
        {"/dev/null", OpenOutcome::unreadable,
         "not a regular file (a character device), channel 11, file \"/dev/null\""},
    };
    LineSource source;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const FileOpening opening = open_series_file(source, c.path, spectrum_channel, FileKinds::regular_only);
        EXPECT_EQ(opening.outcome, c.outcome);
        EXPECT_EQ(opening.failure, c.failure);
        EXPECT_EQ(source.is_open(), c.outcome == OpenOutcome::opened);
    }
    fs::remove(loop);
}

TEST(LineSource, ReopeningStartsAgainAtLineOne) {
    fs::path first = temp_file("a\nb\nc\n");
    fs::path second = temp_file("x\ny\n");
    LineSource source;
    ASSERT_TRUE(open_file_source(source, first.string(), spectrum_channel));
    std::string_view line;
    ASSERT_TRUE(next_line(source, line));
    // Two lines of the first file are still unread here. They must not turn up before x, and the
    // line number must fall back to 0, its value before a first read.
    ASSERT_TRUE(open_file_source(source, second.string(), spectrum_channel));
    EXPECT_EQ(source.line_number(), 0);
    EXPECT_EQ(all_lines(source), (std::vector<std::string>{"x", "y"}));
    EXPECT_EQ(source.name(), second.string());
    close_source(source);
    fs::remove(first);
    fs::remove(second);
}

TEST(LineSource, MessagesNameTheFailureTheChannelTheFileAndTheLine) {
    fs::path path = temp_file("1\n2\n3\n");
    LineSource file;
    ASSERT_TRUE(open_file_source(file, path.string(), spectrum_channel));
    std::string_view line;
    next_line(file, line);
    next_line(file, line);
    EXPECT_EQ(failure_of([&] { fail_at_line(file, core::list_syntax_text); }),
              "list-directed I/O syntax error, channel 11, file \"" + path.string() + "\", line 2");
    next_line(file, line);
    EXPECT_FALSE(next_line(file, line));
    // The read that failed left the number at 3, so the message can say after which line the input
    // ended.
    EXPECT_EQ(failure_of([&] { fail_at_end(file); }),
              "end-of-file during read, channel 11, file \"" + path.string() + "\", after line 3");
    close_source(file);
    fs::remove(path);

    std::FILE* stream = temp_stream("");
    LineSource console;
    open_stream_source(console, stream, console_input_channel, "console (standard input)", true);
    EXPECT_FALSE(next_line(console, line));
    // With no line read there is none to be after, so the wording changes. A stream's label stands
    // as given, without the word file and the quotes that a path gets.
    EXPECT_EQ(failure_of([&] { fail_at_end(console); }),
              "end-of-file during read, channel 5, console (standard input), before line 1 (no lines at all)");
    std::fclose(stream);
}

}  // namespace
}  // namespace stationspec::io
