#include "io/line_source.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <string>
#include <utility>

#include "core/failure.h"
#include "core/quoted.h"

namespace stationspec::io {

namespace {

// The console's lines are short answers; its buffer starts small and grows as a file's does.
constexpr std::size_t console_start_size = 256;

std::string source_label(const LineSource& source) {
    std::string label = "channel " + std::to_string(source.channel()) + ", ";
    if (source.is_console()) {
        label += source.name();
    } else {
        label += "file " + core::in_quotes(source.name());
    }
    return label;
}

std::string after_last_line(const LineSource& source) {
    return source.line_number() == 0 ? std::string(", before line 1")
                                     : ", after line " + std::to_string(source.line_number());
}

[[noreturn]] void fail_reading(const LineSource& source, std::string_view reason,
                               core::FailureKind kind = core::FailureKind::read_error) {
    core::fail({kind, source.name(), source.line_number(),
                std::string(reason) + ", " + source_label(source) + after_last_line(source)});
}

[[noreturn]] void fail_reading(const LineSource& source, int error) {
    fail_reading(source, "read error (" + std::string(std::strerror(error)) + ")");
}

// A line that its LF ended: a CR just before the LF is part of the line end.
std::string_view ended_line(const char* first, std::size_t length) {
    if (length > 0 && first[length - 1] == '\r') --length;
    return {first, length};
}

}  // namespace

LineSource::~LineSource() {
    if (views_ == nullptr) return;
    views_->keep_viewed_bytes();
    views_->source_gone();
}

void LineSource::keep_views() {
    if (views_ != nullptr) views_->keep_viewed_bytes();
}

void hold_views(LineSource& source, BufferViews& holder) {
    if (source.views_ == &holder) return;
    if (source.views_ != nullptr) {
        source.views_->keep_viewed_bytes();
        source.views_->source_gone();
    }
    source.views_ = &holder;
}

void let_go_views(LineSource& source, const BufferViews& holder) {
    if (source.views_ == &holder) source.views_ = nullptr;
}

void LineSource::start(std::FILE* stream, int channel, std::string_view name, bool console) {
    stream_ = stream;
    console_ = console;
    channel_ = channel;
    name_.assign(name);
    begin_ = 0;
    end_ = 0;
    exhausted_ = false;
    line_goes_on_ = false;
    line_number_ = 0;
    text_read_ = 0;
}

// The console is read with getc so that not a byte beyond the current line's LF is taken
// from the stream: a later answer may not have been typed yet.
std::size_t LineSource::read_console(char* destination, std::size_t capacity) {
    std::size_t got = 0;
    while (got < capacity) {
        const int c = std::getc(stream_);
        if (c == EOF) {
            if (std::ferror(stream_)) fail_reading(*this, errno);
            break;
        }
        destination[got++] = char(c);
        if (c == '\n') break;
    }
    return got;
}

std::size_t LineSource::read_stream(char* destination, std::size_t capacity) {
    if (console_) return read_console(destination, capacity);
    if (stream_ != nullptr) {
        const std::size_t got = std::fread(destination, 1, capacity, stream_);
        if (got == 0 && std::ferror(stream_)) fail_reading(*this, errno);
        return got;
    }
    try {
        return reader_->read(destination, capacity);
    } catch (const ReadFailure& failure) {
        fail_reading(*this, failure.what());
    }
}

// Moves the unread bytes (the start of a line whose end has not been read yet) to the
// front of the buffer and fills the rest; the buffer doubles only when that one line
// already fills it, up to the longest line and one byte more, which tells whether a line
// of the longest length ends there. Some bytes come, or the source is exhausted; the
// caller leaves room for one at least. Views into the buffer are copied out first.
void LineSource::fill() {
    keep_views();
    const std::size_t unread = end_ - begin_;
    if (unread > 0 && begin_ > 0) std::memmove(buffer_.get(), buffer_.get() + begin_, unread);
    begin_ = 0;
    end_ = unread;
    try {
        const std::size_t least = console_ ? console_start_size : read_block_size;
        if (buffer_size_ < least) resize_buffer(least);
        if (end_ + buffer_padding >= buffer_size_) {
            resize_buffer(std::min(buffer_size_ * 2, longest_line + buffer_padding + 1));
        }
    } catch (const std::bad_alloc&) {
        fail_reading(*this, "not enough memory to hold the line", core::FailureKind::out_of_memory);
    }
    const std::size_t got = read_stream(buffer_.get() + end_, buffer_size_ - buffer_padding - end_);
    end_ += got;
    text_read_ += got;
    buffer_[end_] = '\n';
    std::memset(buffer_.get() + end_ + 1, 0, buffer_padding - 1);
    if (got == 0) exhausted_ = true;
}

// The buffer's unread bytes, now at its front, are kept; the bytes behind them are not.
void LineSource::resize_buffer(std::size_t size) {
    if (size == buffer_size_) return;
    auto resized = std::make_unique_for_overwrite<char[]>(size);
    if (end_ > 0) std::memcpy(resized.get(), buffer_.get(), end_);
    buffer_ = std::move(resized);
    buffer_size_ = size;
}

void read_more(LineSource& source) {
    if (source.exhausted_) return;
    if (source.end_ - source.begin_ >= longest_line) fail_at_line(source, long_line_text);
    source.fill();
}

FileOpening open_series_file(LineSource& source, const std::string& path, int channel, FileKinds kinds) {
    close_source(source);
    source.start(nullptr, channel, path, false);
    try {
        source.reader_.emplace(path, source.decoding_, kinds);
    } catch (const ReadFailure& failure) {
        source.reader_.reset();
        fail_reading(source, failure.what());
    }
    if (source.reader_->is_open()) {
        source.fill();
        return {OpenOutcome::opened, {}};
    }
    const int error = source.reader_->open_error();
    const std::string kind = source.reader_->not_read_kind();
    close_source(source);
    if (error == ENOENT || error == ENOTDIR) return {OpenOutcome::missing, {}};
    const std::string why = kind.empty() ? "cannot be opened (" + std::string(std::strerror(error)) + ")"
                                         : "not a regular file (" + kind + ")";
    return {OpenOutcome::unreadable, why + ", " + source_label(source)};
}

void set_decoding(LineSource& source, Decoding decoding) { source.decoding_ = decoding; }

bool open_file_source(LineSource& source, const std::string& path, int channel) {
    return open_series_file(source, path, channel, FileKinds::any).outcome == OpenOutcome::opened;
}

void open_stream_source(LineSource& source, std::FILE* stream, int channel, std::string_view name,
                        bool line_at_a_time) {
    close_source(source);
    source.start(stream, channel, name, line_at_a_time);
}

void close_source(LineSource& source) {
    source.reader_.reset();
    source.stream_ = nullptr;
    source.begin_ = 0;
    source.end_ = 0;
    source.exhausted_ = true;
    source.line_goes_on_ = false;
}

bool next_line(LineSource& source, std::string_view& line) {
    if (!source.is_open()) return false;
    pass_line_rest(source);
    std::size_t searched = source.begin_;
    for (;;) {
        const char* first = source.buffer_.get() + source.begin_;
        const void* found = source.end_ > searched
                                ? std::memchr(source.buffer_.get() + searched, '\n', source.end_ - searched)
                                : nullptr;
        if (found != nullptr) {
            const std::size_t length = std::size_t(static_cast<const char*>(found) - first);
            source.begin_ += length + 1;
            ++source.line_number_;
            line = ended_line(first, length);
            return true;
        }
        const std::size_t searched_bytes = source.end_ - source.begin_;
        if (searched_bytes > longest_line) {
            // More than the longest line without an LF: its first part is all that is
            // handed out, the rest waits to be passed over.
            source.begin_ += longest_line;
            source.line_goes_on_ = true;
            ++source.line_number_;
            line = std::string_view(first, longest_line);
            return true;
        }
        if (source.exhausted_) {
            if (source.begin_ == source.end_) return false;
            // A last line without its LF is still a line, a CR at its end included.
            source.begin_ = source.end_;
            ++source.line_number_;
            line = std::string_view(first, searched_bytes);
            return true;
        }
        source.fill();
        searched = source.begin_ + searched_bytes;
    }
}

void pass_line_rest(LineSource& source) {
    if (!source.line_goes_on_) return;
    source.line_goes_on_ = false;
    for (;;) {
        const char* unread = source.buffer_.get() + source.begin_;
        const void* found = std::memchr(unread, '\n', source.end_ - source.begin_);
        if (found != nullptr) {
            source.begin_ += std::size_t(static_cast<const char*>(found) - unread) + 1;
            return;
        }
        source.begin_ = source.end_;
        if (source.exhausted_) return;
        source.fill();
    }
}

void fail_at_line(const LineSource& source, std::string_view what, core::FailureKind kind) {
    core::fail({kind, source.name(), source.line_number(),
                std::string(what) + ", " + source_label(source) + ", line " + std::to_string(source.line_number())});
}

void fail_at_end(const LineSource& source) {
    const std::string where = source.line_number() == 0 ? std::string(", before line 1 (no lines at all)")
                                                        : ", after line " + std::to_string(source.line_number());
    core::fail({core::FailureKind::end_of_file, source.name(), source.line_number(),
                std::string(core::end_of_file_text) + ", " + source_label(source) + where});
}

}  // namespace stationspec::io
