#include "text/line_source.h"

#include <cerrno>
#include <cstring>
#include <string>

#include "text/failure.h"

namespace stationspec::text {

namespace {

// Large enough that a hindcast file is read in a few hundred calls per megabyte at most,
// small enough that the whole run stays within a few MiB however large its files are.
constexpr std::size_t block_size = 256 * 1024;
constexpr std::size_t console_start_size = 256;

std::string source_label(const LineSource& source) {
    std::string label = "channel " + std::to_string(source.channel()) + ", ";
    if (source.is_console()) {
        label += source.name();
    } else {
        label += "file \"" + source.name() + "\"";
    }
    return label;
}

[[noreturn]] void fail_reading(const LineSource& source, int error) {
    fail("read error (" + std::string(std::strerror(error)) + "), " + source_label(source) + ", after line " +
         std::to_string(source.line_number()));
}

// A line that its LF ended: a CR just before the LF is part of the line end.
std::string_view ended_line(const char* first, std::size_t length) {
    if (length > 0 && first[length - 1] == '\r') --length;
    return {first, length};
}

}  // namespace

void LineSource::start(std::FILE* file, int channel, std::string_view name, bool console) {
    file_ = file;
    console_ = console;
    channel_ = channel;
    name_.assign(name);
    begin_ = 0;
    end_ = 0;
    exhausted_ = false;
    line_number_ = 0;
}

// The console is read with getc so that not a byte beyond the current line's LF is taken
// from the stream: a later answer may not have been typed yet.
bool LineSource::next_console_line(std::string_view& line) {
    if (exhausted_) return false;
    if (buffer_.size() < console_start_size) buffer_.resize(console_start_size);
    std::size_t length = 0;
    int c = 0;
    while ((c = std::getc(file_)) != EOF && c != '\n') {
        if (length == buffer_.size()) buffer_.resize(buffer_.size() * 2);
        buffer_[length++] = char(c);
    }
    if (c == EOF) {
        if (std::ferror(file_)) fail_reading(*this, errno);
        exhausted_ = true;
        if (length == 0) return false;
        // A last line without its LF keeps every byte, a CR at its end included.
        ++line_number_;
        line = std::string_view(buffer_.data(), length);
        return true;
    }
    ++line_number_;
    line = ended_line(buffer_.data(), length);
    return true;
}

// Moves the unread bytes (the start of a line whose end has not been read yet) to the
// front of the buffer and fills the rest from the file; the buffer doubles only when that
// one line already fills it.
// False when the file cannot be read.
bool LineSource::fill() {
    const std::size_t unread = end_ - begin_;
    if (unread > 0 && begin_ > 0) std::memmove(buffer_.data(), buffer_.data() + begin_, unread);
    begin_ = 0;
    end_ = unread;
    if (buffer_.size() < block_size) buffer_.resize(block_size);
    if (end_ + buffer_padding >= buffer_.size()) buffer_.resize(buffer_.size() * 2);
    const std::size_t wanted = buffer_.size() - buffer_padding - end_;
    const std::size_t got = std::fread(buffer_.data() + end_, 1, wanted, file_);
    end_ += got;
    buffer_[end_] = '\n';
    if (got < wanted) {
        if (std::ferror(file_)) return false;
        exhausted_ = true;
    }
    return true;
}

void read_more(LineSource& source) {
    if (source.exhausted_) return;
    if (!source.fill()) fail_reading(source, errno);
}

bool open_file_source(LineSource& source, const std::string& path, int channel) {
    close_source(source);
    OwnedFile file(std::fopen(path.c_str(), "rb"));
    if (!file) return false;
    // Blocks go straight into the source's own buffer; a second stdio buffer would only copy.
    std::setvbuf(file.get(), nullptr, _IONBF, 0);
    source.start(file.get(), channel, path, false);
    source.owned_ = std::move(file);
    // A name that opens but cannot be read (a directory, say) is a file that cannot be opened.
    if (!source.fill()) {
        close_source(source);
        return false;
    }
    return true;
}

void open_stream_source(LineSource& source, std::FILE* stream, int channel, std::string_view name,
                        bool line_at_a_time) {
    close_source(source);
    source.start(stream, channel, name, line_at_a_time);
}

void close_source(LineSource& source) {
    source.owned_.reset();
    source.file_ = nullptr;
    source.begin_ = 0;
    source.end_ = 0;
    source.exhausted_ = true;
}

bool next_line(LineSource& source, std::string_view& line) {
    if (source.file_ == nullptr) return false;
    if (source.console_) return source.next_console_line(line);
    std::size_t searched = source.begin_;
    for (;;) {
        const char* first = source.buffer_.data() + source.begin_;
        const void* found = source.end_ > searched
                                ? std::memchr(source.buffer_.data() + searched, '\n', source.end_ - searched)
                                : nullptr;
        if (found != nullptr) {
            const std::size_t length = std::size_t(static_cast<const char*>(found) - first);
            source.begin_ += length + 1;
            ++source.line_number_;
            line = ended_line(first, length);
            return true;
        }
        if (source.exhausted_) {
            if (source.begin_ == source.end_) return false;
            // A last line without its LF is still a line, a CR at its end included.
            const std::size_t length = source.end_ - source.begin_;
            source.begin_ = source.end_;
            ++source.line_number_;
            line = std::string_view(first, length);
            return true;
        }
        const std::size_t searched_bytes = source.end_ - source.begin_;
        if (!source.fill()) fail_reading(source, errno);
        searched = source.begin_ + searched_bytes;
    }
}

void fail_at_line(const LineSource& source, std::string_view what) {
    fail(std::string(what) + ", " + source_label(source) + ", line " + std::to_string(source.line_number()));
}

void fail_at_end(const LineSource& source) {
    const std::string where = source.line_number() == 0 ? std::string(", before line 1 (no lines at all)")
                                                        : ", after line " + std::to_string(source.line_number());
    fail(std::string(end_of_file_text) + ", " + source_label(source) + where);
}

}  // namespace stationspec::text
