#include "text/text_sink.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "text/failure.h"

namespace stationspec::text {

namespace {

std::string where(const TextSink& sink, bool named_file) {
    std::string text = "channel " + std::to_string(sink.channel()) + ", ";
    if (named_file) {
        text += "file \"" + sink.name() + "\"";
    } else {
        text += sink.name();
    }
    return text;
}

[[noreturn]] void fail_on(const TextSink& sink, bool named_file, std::string_view what, int error_number) {
    fail(std::string(what) + ": " + std::strerror(error_number) + ", " + where(sink, named_file));
}

int error_or(int fallback) { return errno != 0 ? errno : fallback; }

}  // namespace

TextSink::~TextSink() {
    // A failure is ending the run: what was written so far still goes to the file, and a
    // second failure does not hide the first.
    hand_over();
}

void TextSink::start(std::FILE* file, int channel, std::string_view name) {
    file_ = file;
    channel_ = channel;
    name_.assign(name);
    pending_.clear();
    cut_before_first_write_ = false;
}

TextSink::Outcome TextSink::hand_over() {
    if (file_ == nullptr || pending_.empty()) return {};
    if (cut_before_first_write_) {
        std::error_code error;
        std::filesystem::resize_file(name_, 0, error);
        if (error) return {"cannot replace the earlier content of the output file", error.value()};
        cut_before_first_write_ = false;
    }
    errno = 0;
    const std::size_t written = std::fwrite(pending_.data(), 1, pending_.size(), file_);
    const int write_error = error_or(EIO);
    // Whatever reached the file is not handed over a second time.
    pending_.erase(0, written);
    if (!pending_.empty()) return {"write failed", write_error};
    errno = 0;
    if (std::fflush(file_) != 0) return {"write failed", error_or(EIO)};
    return {};
}

void open_sink(TextSink& sink, const std::string& path, int channel) {
    close_sink(sink);
    sink.start(nullptr, channel, path);
    // Append mode creates a missing file and leaves an existing one as it is; once the
    // file has been cut, appending writes from its start.
    errno = 0;
    OwnedFile file(std::fopen(path.c_str(), "ab"));
    if (!file) fail_on(sink, true, "cannot create or open the output file", error_or(EINVAL));
    // The sink gathers the lines itself; unbuffered, a failed write shows at flush_sink.
    std::setvbuf(file.get(), nullptr, _IONBF, 0);
    // Only an earlier regular file has content to cut; a device such as /dev/null cannot
    // be cut and needs no cut.
    std::error_code error;
    const auto status = std::filesystem::status(path, error);
    if (!error && std::filesystem::is_regular_file(status)) {
        const auto size = std::filesystem::file_size(path, error);
        sink.cut_before_first_write_ = !error && size > 0;
    }
    sink.file_ = file.get();
    sink.owned_ = std::move(file);
}

void open_stream_sink(TextSink& sink, std::FILE* stream, int channel, std::string_view name) {
    close_sink(sink);
    sink.start(stream, channel, name);
}

void put_line(TextSink& sink, std::string_view characters) {
    sink.pending_.append(characters);
    sink.pending_.append("\r\n");
}

void put_console_line(TextSink& sink, std::string_view characters) {
    sink.pending_.push_back(' ');
    put_line(sink, characters);
}

void flush_sink(TextSink& sink) {
    const TextSink::Outcome outcome = sink.hand_over();
    if (outcome.failed != nullptr) fail_on(sink, bool(sink.owned_), outcome.failed, outcome.error);
}

void close_sink(TextSink& sink) {
    if (sink.file_ == nullptr) return;
    const bool named_file = bool(sink.owned_);
    const TextSink::Outcome outcome = sink.hand_over();
    // The file is let go whatever the outcome; what did not reach it stays pending.
    sink.file_ = nullptr;
    std::FILE* file = sink.owned_.release();
    errno = 0;
    const bool closed = file == nullptr || std::fclose(file) == 0;
    const int close_error = error_or(EIO);
    if (outcome.failed != nullptr) fail_on(sink, named_file, outcome.failed, outcome.error);
    if (!closed) fail_on(sink, named_file, "closing the output file failed", close_error);
}

}  // namespace stationspec::text
