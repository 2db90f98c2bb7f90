#pragma once
// Buffered lines from a spectrum file or from the console.
//
// A file is read in large blocks into one buffer that lives for the whole run (it grows
// only when a single line is longer than it); lines are handed out as views into it,
// without their line end (LF, or CR LF). A line may hold any byte, NUL included.
// The console is read a line at a time, so that an answer is taken as soon as it is typed.
#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace stationspec::text {

// A file's unread bytes are buffer[begin, end), and buffer_padding bytes beyond them are
// always there to be read, the first an LF that is not part of the file; so a scanner that
// takes the bytes in place stops at end without counting, and may read a word at a time.
inline constexpr std::size_t buffer_padding = 16;

struct LineSource {
    std::FILE* file = nullptr;
    bool console = false;       // read a line at a time; named "console" in messages
    bool owns_file = false;     // closed by close_source
    int channel = 0;            // the channel number that messages name
    std::string name;           // the file name that messages name
    std::vector<char> buffer;   // unread bytes are buffer[begin, end)
    std::size_t begin = 0;
    std::size_t end = 0;
    bool exhausted = false;     // the file has no bytes beyond buffer[end]
    long line_number = 0;       // number of the last line handed out (1 for the first)
};

// Opens an existing file for reading from its first line; false when it cannot be opened.
// The buffer of an earlier file is reused.
bool open_file_source(LineSource& source, const std::string& path, int channel);

// Reads from an already open stream (standard input, or a temporary file in tests).
// With line_at_a_time the stream is never asked for more than one line in advance.
void open_stream_source(LineSource& source, std::FILE* stream, int channel, std::string_view name,
                        bool line_at_a_time);

void close_source(LineSource& source);

// The next line, without its line end; false at the end of the source.
bool next_line(LineSource& source, std::string_view& line);

// For scanners that take a file's bytes in place: moves the unread bytes to the front of
// the buffer and adds the file's next bytes behind them (doubling the buffer only when the
// unread bytes fill it). Nothing when the file has no more bytes; exhausted is then set.
// Not for the console.
void read_more(LineSource& source);

// Ends the run with "<what>, <source named by channel and file>, line <line_number>":
// the message of a read that failed on the last line handed out.
[[noreturn]] void fail_at_line(const LineSource& source, std::string_view what);

// Ends the run with an end-of-file message naming the source and its last line.
[[noreturn]] void fail_at_end(const LineSource& source);

}  // namespace stationspec::text
