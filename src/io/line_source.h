#pragma once
// Buffered lines from a spectrum file or from the console.
//
// A file is read in large blocks into one buffer that lives for the whole run (it grows
// only when a single line is longer than it); lines are handed out as views into it,
// without their line end (LF, or CR LF). A line may hold any byte, NUL included.
// A time-step file stored gzip- or zstd-compressed is read as the text it holds, told by
// its first bytes; line numbers and messages are those of that text.
// The console is read a line at a time, so that an answer is taken as soon as it is typed.
//
// No line is held beyond longest_line characters: of a longer one only its first part is
// handed out, marked as going on, and the rest is passed over in blocks up to its LF
// without being held, so that an endless line (a device such as /dev/zero, a damaged
// file) never fills the memory. A read whose values do not all lie in that first part
// ends the run with long_line_text, the channel, the file and the line.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/failure.h"
#include "io/decompress.h"

namespace stationspec::io {

// A file is read in blocks of this size: a hindcast file takes a few calls per megabyte,
// and the whole run stays within a few MiB however large its files are.
inline constexpr std::size_t read_block_size = 256 * 1024;

// The longest line a source holds. The longest valid line of any kind is a row of the
// largest grid's 400 directions, a few KiB; a line whose values go on past this is no
// spectrum file.
inline constexpr std::size_t longest_line = 4 * 1024 * 1024;

// The message of a read that needs more of a line than its first longest_line characters.
inline constexpr std::string_view long_line_text = "line too long (4 MiB or more)";

// A file's unread bytes are data()[unread_begin(), unread_end()), and buffer_padding bytes
// beyond them are always there to be read, the first an LF that is not part of the file;
// so a scanner that takes the bytes in place stops at the end without counting, and may
// read a word at a time.
inline constexpr std::size_t buffer_padding = 16;

// A holder of views into a source's buffer that outlive the read that gave them (the rows
// a scan passes over wait there as text): told before each move of the buffer's bytes (a
// refill, the source's end) to copy out what it views, and told when the source goes.
class BufferViews {
public:
    virtual void keep_viewed_bytes() = 0;
    // The source is going or has taken another holder; keep_viewed_bytes came first.
    virtual void source_gone() noexcept = 0;

protected:
    ~BufferViews() = default;
};

struct FileOpening;

class LineSource {
public:
    LineSource() = default;
    // The holder of views into the buffer copies them out first, and is let go.
    ~LineSource();
    LineSource(const LineSource&) = delete;
    LineSource& operator=(const LineSource&) = delete;

    bool is_open() const { return reader_.has_value() || stream_ != nullptr; }
    // Read a line at a time, and named "console" in messages.
    bool is_console() const { return console_; }
    int channel() const { return channel_; }
    const std::string& name() const { return name_; }
    // The number of the last line handed out (1 for the first).
    long line_number() const { return line_number_; }
    // Whether the last line handed out is only the first longest_line characters of a
    // longer line: its end is then no end of the line.
    bool line_goes_on() const { return line_goes_on_; }
    // The bytes of text read from the file so far (for a compressed file, after decoding).
    std::uint64_t text_read() const { return text_read_; }
    // The descriptor of the file read, when it is a regular file stored plain: its bytes at
    // an offset are the text at that offset, to be read again there. -1 for any other source.
    int plain_file_descriptor() const { return reader_ ? reader_->plain_file_descriptor() : -1; }

    // For scanners that take a file's bytes in place (see buffer_padding): the unread bytes
    // are data()[unread_begin(), unread_end()), and exhausted() tells that the file has no
    // bytes beyond them (for a compressed file, no text beyond them). A scanner marks the bytes it has taken with
    // pass_to and counts each line it starts with count_line.
    const char* data() const { return buffer_.get(); }
    std::size_t buffer_size() const { return buffer_size_; }
    std::size_t unread_begin() const { return begin_; }
    std::size_t unread_end() const { return end_; }
    bool exhausted() const { return exhausted_; }
    void pass_to(std::size_t offset) { begin_ = offset; }
    void count_line() { ++line_number_; }
    void count_lines(long lines) { line_number_ += lines; }

    friend FileOpening open_series_file(LineSource& source, const std::string& path, int channel, FileKinds kinds);
    friend void set_decoding(LineSource& source, Decoding decoding);
    friend void open_stream_source(LineSource& source, std::FILE* stream, int channel, std::string_view name,
                                   bool line_at_a_time);
    friend void close_source(LineSource& source);
    friend bool next_line(LineSource& source, std::string_view& line);
    friend void pass_line_rest(LineSource& source);
    friend void read_more(LineSource& source);
    friend void hold_views(LineSource& source, BufferViews& holder);
    friend void let_go_views(LineSource& source, const BufferViews& holder);

private:
    void fill();
    void resize_buffer(std::size_t size);
    void keep_views();
    std::size_t read_stream(char* destination, std::size_t capacity);
    std::size_t read_console(char* destination, std::size_t capacity);
    void start(std::FILE* stream, int channel, std::string_view name, bool console);

    std::optional<CompressedReader> reader_;   // the file opened by name
    Decoding decoding_ = Decoding::in_step();  // of the compressed files it opens
    std::FILE* stream_ = nullptr;              // or the borrowed stream read from
    bool console_ = false;
    int channel_ = 0;   // the channel number that messages name
    std::string name_;  // the file name that messages name
    // Unread bytes are buffer_[begin_, end_). Of its buffer_size_ bytes, only those up to
    // end_ and its padding are ever written, and so ever read.
    std::unique_ptr<char[]> buffer_;
    std::size_t buffer_size_ = 0;
    std::size_t begin_ = 0;
    std::size_t end_ = 0;
    bool exhausted_ = false;
    bool line_goes_on_ = false;  // the rest of the last line handed out is still unread
    long line_number_ = 0;
    std::uint64_t text_read_ = 0;
    BufferViews* views_ = nullptr;  // the holder of views into buffer_, if any
};

// How the opening of a time-step file went: it opened; the name leads to nothing (no such
// file, or a folder on its way that does not exist), which ends a series in order; or the
// file is there and cannot be read (no permission, a folder, a symlink loop, no
// descriptor or memory left, a kind of file not read), with failure the message:
// "<why>, <channel and file>".
enum class OpenOutcome { opened, missing, unreadable };

struct FileOpening {
    OpenOutcome outcome = OpenOutcome::missing;
    std::string failure;
};

// Opens a file for reading from its first line, as open_file_source does, and tells why
// it did not open. kinds says what the name may lead to.
FileOpening open_series_file(LineSource& source, const std::string& path, int channel, FileKinds kinds);

// How the compressed files the source opens from now on are decoded: ahead, on a thread of
// their own, or in step with the reads (the text is the same).
void set_decoding(LineSource& source, Decoding decoding);

// Opens an existing file for reading from its first line; false when it cannot be opened
// (a folder counts as such). A file that opens and then fails its first read ends the run
// with the failure, the channel and the file: it is there, and it is not the series' end.
// The buffer of an earlier file is reused, and the earlier file is closed.
bool open_file_source(LineSource& source, const std::string& path, int channel);

// Reads from an already open stream (standard input, or a temporary file in tests), which
// stays open. With line_at_a_time the stream is never asked for more than one line in advance.
void open_stream_source(LineSource& source, std::FILE* stream, int channel, std::string_view name, bool line_at_a_time);

// Lets the file go (closing it when it was opened by name); the source then has no lines.
// A source closes its file by itself when it is destroyed.
void close_source(LineSource& source);

// The next line, without its line end; false at the end of the source. A line longer
// than longest_line characters comes as its first longest_line characters, and
// line_goes_on() then tells so. The rest of a line that went on is passed over first. A
// failed read or a damaged compressed stream ends the run with the reason, the channel,
// the file and the line.
bool next_line(LineSource& source, std::string_view& line);

// Passes over the rest of the last line handed out, when it goes on, up to and with its
// LF (or to the end of the source), a block at a time and without holding it; the
// source's unread bytes then start at the next line. A read calls this once it is done
// with a line, so that scanners that take the bytes in place start on a line's start.
// On the console no byte beyond that LF is taken.
void pass_line_rest(LineSource& source);

// For scanners that take a file's bytes in place: moves the unread bytes to the front of
// the buffer and adds the file's next bytes behind them (doubling the buffer only when the
// unread bytes fill it). Nothing when the file has no more bytes; exhausted() then tells so.
// Unread bytes of longest_line or more end the run with long_line_text and the line last
// counted. Fewer bytes than a block may come (a compressed file gives its text in pieces).
// Not for the console.
void read_more(LineSource& source);

// Makes holder the one holder of views into the source's buffer, to be told before its
// bytes move, until it is let go; an earlier holder is told at once, and let go.
void hold_views(LineSource& source, BufferViews& holder);

// The holder views the buffer no more (it is going, say): it will not be told.
void let_go_views(LineSource& source, const BufferViews& holder);

// Ends the run with "<what>, <source named by channel and file>, line <line_number>":
// the message of a read that failed on the last line handed out.
[[noreturn]] void fail_at_line(const LineSource& source, std::string_view what,
                               core::FailureKind kind = core::FailureKind::malformed_value);

// Ends the run with an end-of-file message naming the source and its last line.
[[noreturn]] void fail_at_end(const LineSource& source);

}  // namespace stationspec::io
