/*
 * Checks what a TextSink leaves on disk at each stage of its life. For an ordinary file, put_line
 * gathers lines in memory, flush_sink writes them to a temporary file beside the target, and
 * close_sink flushes the remainder and puts that file in place. Until then an earlier file keeps
 * its content, and it stays for good if nothing was written. A sink can also be opened on a
 * stream, which it writes to but leaves open. Failures arrive as core::RunFailure with reason,
 * channel and name.
 */
#include "io/text_sink.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "core/failure.h"
#include "support/folder_test.h"

namespace stationspec::io {
namespace {

namespace fs = std::filesystem;

// The channels of the model spectrum file, the table, the series and standard output.
constexpr int model_spectrum_channel = 18;
constexpr int table_channel = 15;
constexpr int series_channel = 19;
constexpr int console_output_channel = 6;

// The folder has to be empty when a test starts, since the first test counts its entries to find
// leftovers.
class TextSinkTest : public test_support::FolderTest {
protected:
    TextSinkTest() : FolderTest("stationspec-sink-") {}
};

TEST_F(TextSinkTest, LinesEndInCrLfAndReachTheFileAtClose) {
    const fs::path path = folder / "out.eng";
    TextSink sink;
    open_sink(sink, path.string(), model_spectrum_channel);
    EXPECT_FALSE(fs::exists(path)) << "staged beside its name until closed";
    put_line(sink, "a");
    put_line(sink, "");
    put_line(sink, "bc");
    // Without the flush the lines would still be in memory and the temporary file empty.
    flush_sink(sink);
    EXPECT_EQ(read(folder / ".out.eng.part"), "a\r\n\r\nbc\r\n");
    close_sink(sink);
    EXPECT_EQ(read(path), "a\r\n\r\nbc\r\n");
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1)
        << "no temporary file or lock left";
    close_sink(sink);  // a second close does nothing
}

TEST_F(TextSinkTest, AnExistingFileIsReplacedOnlyWhenWrittenTo) {
    // Far longer than the 11 bytes written below, so writing over it without cutting it would
    // leave 4989 old bytes and fail the comparison.
    const std::string earlier(5000, 'e');
    const fs::path written = folder / "written.txt";
    const fs::path untouched = folder / "untouched.dat";
    write(written, earlier);
    write(untouched, earlier);

    TextSink sink;
    open_sink(sink, written.string(), table_channel);
    put_line(sink, "new");
    flush_sink(sink);
    EXPECT_EQ(read(written), earlier) << "replaced only when put in place";
    put_line(sink, "more");
    close_sink(sink);
    EXPECT_EQ(read(written), "new\r\nmore\r\n");

    TextSink idle;
    open_sink(idle, untouched.string(), series_channel);
    close_sink(idle);
    EXPECT_EQ(read(untouched), earlier);
}

// A failure ends the run by unwinding: a sink let go without its close still hands its
// lines to the file (an earlier content cut first), and one never written to keeps it.
TEST_F(TextSinkTest, ASinkLetGoWithoutItsCloseKeepsWhatWasWritten) {
    const std::string earlier(300, 'e');
    const fs::path written = folder / "written.txt";
    const fs::path untouched = folder / "untouched.dat";
    write(written, earlier);
    write(untouched, earlier);
    std::FILE* stream = std::tmpfile();
    ASSERT_NE(stream, nullptr);
    {
        // The block's end lets the three sinks go with no close_sink, so their destructors have to
        // finish the work before the checks below.
        TextSink table;
        TextSink series;
        TextSink console;
        open_sink(table, written.string(), table_channel);
        open_sink(series, untouched.string(), series_channel);
        open_stream_sink(console, stream, console_output_channel, "standard output");
        put_line(table, "row");
        // Unlike put_line, this puts a blank before the text: prompt becomes 9 bytes, the blank
        // and the CR LF included.
        put_console_line(console, "prompt");
    }
    EXPECT_EQ(read(written), "row\r\n");
    EXPECT_EQ(read(untouched), earlier);
    // C requires a repositioning between writing to a stream and reading from it; this one also
    // goes back to the first byte.
    std::rewind(stream);
    char bytes[32] = {};
    const std::size_t count = std::fread(bytes, 1, sizeof bytes, stream);
    EXPECT_EQ(std::string(bytes, count), " prompt\r\n") << "the stream is written to and stays open";
    std::fclose(stream);
}

TEST_F(TextSinkTest, AStepLargerThanAnyBlockReachesTheFileOnlyWholeAtTheFlush) {
    const fs::path path = folder / "big.eng";
    write(path, std::string(100, 'x'));
    TextSink sink;
    open_sink(sink, path.string(), model_spectrum_channel);
    std::string expected;
    for (int n = 0; n < 5000; ++n) {
        // Each line takes 5 + 20 characters, its number and CR LF. The numbers 0 to 4999 have
        // 18890 digits, so the step comes to 5000 * 27 + 18890 = 153890 bytes, all held in memory
        // until the flush.
        const std::string line = "line " + std::to_string(n) + std::string(20, '.');
        put_line(sink, line);
        expected += line + "\r\n";
    }
    // 150 KB of one step: a stop before the flush leaves the file as it was, not a part.
    EXPECT_EQ(read(folder / ".big.eng.part"), "");
    EXPECT_EQ(sink.pending().size(), expected.size());
    flush_sink(sink);
    EXPECT_EQ(read(folder / ".big.eng.part"), expected);
    EXPECT_EQ(read(path), std::string(100, 'x'));
    // Not flushed here: close_sink has to write it, and behind the first step rather than over it.
    put_line(sink, "next step");
    close_sink(sink);
    EXPECT_EQ(read(path), expected + "next step\r\n");
}

TEST_F(TextSinkTest, AFileThatCannotBeOpenedEndsTheRunWithReasonChannelAndName) {
    fs::create_directory(folder / "taken.txt");
    struct Case {
        fs::path path;
        int channel;
        std::string reason;
    } cases[] = {
        {folder / "nodir" / "out.eng", model_spectrum_channel, "No such file or directory"},
        {folder / "taken.txt", table_channel, "Is a directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        TextSink sink;
        // Caught by hand because the message, the kind and the file are checked, not just that
        // something is thrown.
        try {
            open_sink(sink, c.path.string(), c.channel);
            ADD_FAILURE() << "opened";
        } catch (const core::RunFailure& failure) {
            const std::string message = failure.what();
            EXPECT_NE(message.find(c.reason), std::string::npos) << message;
            // The comma and blank end the number, so channel 15 would not be found in a message
            // about channel 150.
            EXPECT_NE(message.find("channel " + std::to_string(c.channel) + ", "), std::string::npos) << message;
            EXPECT_NE(message.find(c.path.string()), std::string::npos) << message;
            EXPECT_EQ(failure.kind(), core::FailureKind::cannot_open);
            EXPECT_EQ(failure.failure().file, c.path.string());
        }
        // A failed opening leaves the sink closed, and closing it then must do nothing rather than
        // throw again.
        EXPECT_FALSE(sink.is_open());
        close_sink(sink);
    }
    EXPECT_FALSE(fs::exists(folder / "nodir"));
}

TEST_F(TextSinkTest, AFailedWriteEndsTheRunWithReasonChannelAndName) {
    // A Linux device that opens normally but fails each write with a full-disk error. Other
    // systems may lack it, so the test is skipped there.
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    TextSink sink;
    open_sink(sink, "/dev/full", series_channel);
    // Only gathered in memory, so the error cannot appear before the flush.
    put_line(sink, "lost");
    try {
        flush_sink(sink);
        ADD_FAILURE() << "the write did not fail";
    } catch (const core::RunFailure& failure) {
        const std::string message = failure.what();
        EXPECT_NE(message.find("No space left on device"), std::string::npos) << message;
        EXPECT_NE(message.find("channel 19, "), std::string::npos) << message;
        EXPECT_NE(message.find("/dev/full"), std::string::npos) << message;
        EXPECT_EQ(failure.kind(), core::FailureKind::write_error);
    }
    // The line could not be written, so the close must report the failure again instead of ending
    // quietly, yet still release the file.
    EXPECT_THROW(close_sink(sink), core::RunFailure);
    EXPECT_FALSE(sink.is_open()) << "the file is let go after a failed close";
}

TEST_F(TextSinkTest, AStreamSinkWritesToTheStreamAndLeavesItOpen) {
    std::FILE* stream = std::tmpfile();
    ASSERT_NE(stream, nullptr);
    TextSink sink;
    open_stream_sink(sink, stream, console_output_channel, "standard output");
    put_line(sink, " prompt");
    close_sink(sink);
    // Writing directly to the stream also shows the order: the sink's line must already have been
    // handed over at the close, or after would come first.
    ASSERT_GE(std::fputs("after", stream), 0) << "the stream stays open";
    std::rewind(stream);
    char bytes[32] = {};
    const std::size_t count = std::fread(bytes, 1, sizeof bytes, stream);
    // Built from the count because fread adds no terminating NUL.
    EXPECT_EQ(std::string(bytes, count), " prompt\r\nafter");
    std::fclose(stream);
}

}  // namespace
}  // namespace stationspec::io
