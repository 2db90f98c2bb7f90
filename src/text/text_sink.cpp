#include "text/text_sink.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "text/failure.h"

namespace stationspec::text {

namespace {

// Lines are handed to the file in blocks of about this size.
constexpr std::size_t flush_threshold = 64 * 1024;

std::string where(const TextSink& sink) {
    std::string text = "channel " + std::to_string(sink.channel) + ", ";
    if (sink.owns_file) {
        text += "file \"" + sink.name + "\"";
    } else {
        text += sink.name;
    }
    return text;
}

[[noreturn]] void fail_on(const TextSink& sink, std::string_view what, int error_number) {
    fail(std::string(what) + ": " + std::strerror(error_number) + ", " + where(sink));
}

}  // namespace

void open_sink(TextSink& sink, const std::string& path, int channel) {
    sink.channel = channel;
    sink.name = path;
    sink.pending.clear();
    sink.cut_before_first_write = false;
    // Append mode creates a missing file and leaves an existing one as it is; once the
    // file has been cut, appending writes from its start.
    errno = 0;
    std::FILE* file = std::fopen(path.c_str(), "ab");
    if (file == nullptr) {
        sink.file = nullptr;
        sink.owns_file = true;
        fail_on(sink, "cannot create or open the output file", errno != 0 ? errno : EINVAL);
    }
    sink.file = file;
    sink.owns_file = true;
    // The sink gathers the lines itself; unbuffered, a failed write shows at flush_sink.
    std::setvbuf(file, nullptr, _IONBF, 0);
    // Only an earlier regular file has content to cut; a device such as /dev/null cannot
    // be cut and needs no cut.
    std::error_code error;
    const auto status = std::filesystem::status(path, error);
    if (!error && std::filesystem::is_regular_file(status)) {
        const auto size = std::filesystem::file_size(path, error);
        sink.cut_before_first_write = !error && size > 0;
    }
}

void open_stream_sink(TextSink& sink, std::FILE* stream, int channel, std::string_view name) {
    sink.file = stream;
    sink.owns_file = false;
    sink.channel = channel;
    sink.name = std::string(name);
    sink.pending.clear();
    sink.cut_before_first_write = false;
}

void put_line(TextSink& sink, std::string_view characters) {
    sink.pending.append(characters);
    sink.pending.append("\r\n");
    if (sink.file != nullptr && sink.pending.size() >= flush_threshold) flush_sink(sink);
}

void flush_sink(TextSink& sink) {
    if (sink.file == nullptr || sink.pending.empty()) return;
    if (sink.cut_before_first_write) {
        std::error_code error;
        std::filesystem::resize_file(sink.name, 0, error);
        if (error) fail_on(sink, "cannot replace the earlier content of the output file", error.value());
        sink.cut_before_first_write = false;
    }
    errno = 0;
    const std::size_t written = std::fwrite(sink.pending.data(), 1, sink.pending.size(), sink.file);
    const int write_error = errno;
    // Whatever reached the file is not handed over a second time.
    sink.pending.erase(0, written);
    if (!sink.pending.empty()) fail_on(sink, "write failed", write_error != 0 ? write_error : EIO);
    errno = 0;
    if (std::fflush(sink.file) != 0) fail_on(sink, "write failed", errno != 0 ? errno : EIO);
}

void close_sink(TextSink& sink) {
    if (sink.file == nullptr) return;
    std::FILE* file = sink.file;
    const bool owned = sink.owns_file;
    try {
        flush_sink(sink);
    } catch (const RunFailure&) {
        // The file is let go all the same; what did not reach it stays in pending.
        sink.file = nullptr;
        if (owned) std::fclose(file);
        throw;
    }
    sink.file = nullptr;
    if (!owned) return;
    errno = 0;
    if (std::fclose(file) != 0) fail_on(sink, "closing the output file failed", errno != 0 ? errno : EIO);
}

}  // namespace stationspec::text
