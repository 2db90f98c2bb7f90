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

void reset_position(LineSource& source) {
    source.begin = 0;
    source.end = 0;
    source.exhausted = false;
    source.line_number = 0;
}

std::string source_label(const LineSource& source) {
    std::string label = "channel " + std::to_string(source.channel) + ", ";
    if (source.console) {
        label += source.name;
    } else {
        label += "file \"" + source.name + "\"";
    }
    return label;
}

[[noreturn]] void fail_reading(const LineSource& source, int error) {
    fail("read error (" + std::string(std::strerror(error)) + "), " + source_label(source) + ", after line " +
         std::to_string(source.line_number));
}

std::string_view without_carriage_return(const char* first, std::size_t length) {
    if (length > 0 && first[length - 1] == '\r') --length;
    return {first, length};
}

// The console is read with getc so that not a byte beyond the current line's LF is taken
// from the stream: a later answer may not have been typed yet.
bool next_console_line(LineSource& source, std::string_view& line) {
    if (source.exhausted) return false;
    if (source.buffer.size() < console_start_size) source.buffer.resize(console_start_size);
    std::size_t length = 0;
    int c = 0;
    while ((c = std::getc(source.file)) != EOF && c != '\n') {
        if (length == source.buffer.size()) source.buffer.resize(source.buffer.size() * 2);
        source.buffer[length++] = char(c);
    }
    if (c == EOF) {
        if (std::ferror(source.file)) fail_reading(source, errno);
        source.exhausted = true;
        if (length == 0) return false;
    }
    ++source.line_number;
    line = without_carriage_return(source.buffer.data(), length);
    return true;
}

// Moves the unread bytes (the start of a line whose end has not been read yet) to the
// front of the buffer and fills the rest from the file; the buffer doubles only when that
// one line already fills it.
// False when the file cannot be read.
bool fill(LineSource& source) {
    std::size_t unread = source.end - source.begin;
    if (unread > 0 && source.begin > 0) std::memmove(source.buffer.data(), source.buffer.data() + source.begin, unread);
    source.begin = 0;
    source.end = unread;
    if (source.buffer.size() < block_size) source.buffer.resize(block_size);
    if (source.end + buffer_padding >= source.buffer.size()) source.buffer.resize(source.buffer.size() * 2);
    std::size_t wanted = source.buffer.size() - buffer_padding - source.end;
    std::size_t got = std::fread(source.buffer.data() + source.end, 1, wanted, source.file);
    source.end += got;
    source.buffer[source.end] = '\n';
    if (got < wanted) {
        if (std::ferror(source.file)) return false;
        source.exhausted = true;
    }
    return true;
}

}  // namespace

void read_more(LineSource& source) {
    if (source.exhausted) return;
    if (!fill(source)) fail_reading(source, errno);
}

bool open_file_source(LineSource& source, const std::string& path, int channel) {
    close_source(source);
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return false;
    // Blocks go straight into the source's own buffer; a second stdio buffer would only copy.
    std::setvbuf(file, nullptr, _IONBF, 0);
    source.file = file;
    source.console = false;
    source.owns_file = true;
    source.channel = channel;
    source.name = path;
    reset_position(source);
    // A name that opens but cannot be read (a directory, say) is a file that cannot be opened.
    if (!fill(source)) {
        close_source(source);
        return false;
    }
    return true;
}

void open_stream_source(LineSource& source, std::FILE* stream, int channel, std::string_view name,
                        bool line_at_a_time) {
    close_source(source);
    source.file = stream;
    source.console = line_at_a_time;
    source.owns_file = false;
    source.channel = channel;
    source.name.assign(name);
    reset_position(source);
}

void close_source(LineSource& source) {
    if (source.owns_file && source.file != nullptr) std::fclose(source.file);
    source.file = nullptr;
    source.owns_file = false;
    source.begin = 0;
    source.end = 0;
    source.exhausted = true;
}

bool next_line(LineSource& source, std::string_view& line) {
    if (source.file == nullptr) return false;
    if (source.console) return next_console_line(source, line);
    std::size_t searched = source.begin;
    for (;;) {
        const char* first = source.buffer.data() + source.begin;
        const void* found =
            source.end > searched ? std::memchr(source.buffer.data() + searched, '\n', source.end - searched) : nullptr;
        if (found != nullptr) {
            std::size_t length = std::size_t(static_cast<const char*>(found) - first);
            source.begin += length + 1;
            ++source.line_number;
            line = without_carriage_return(first, length);
            return true;
        }
        if (source.exhausted) {
            if (source.begin == source.end) return false;
            // A last line without its line feed is still a line.
            std::size_t length = source.end - source.begin;
            source.begin = source.end;
            ++source.line_number;
            line = without_carriage_return(first, length);
            return true;
        }
        std::size_t searched_bytes = source.end - source.begin;
        if (!fill(source)) fail_reading(source, errno);
        searched = source.begin + searched_bytes;
    }
}

void fail_at_line(const LineSource& source, std::string_view what) {
    fail(std::string(what) + ", " + source_label(source) + ", line " + std::to_string(source.line_number));
}

void fail_at_end(const LineSource& source) {
    std::string where = source.line_number == 0 ? std::string(", before line 1 (no lines at all)")
                                                : ", after line " + std::to_string(source.line_number);
    fail(std::string(end_of_file_text) + ", " + source_label(source) + where);
}

}  // namespace stationspec::text
