/*
 * Gathers lines in memory and hands them in one piece to a borrowed stdio stream or to a staged
 * file. A set file_ means a stream and a null one a file opened by name, and the error messages
 * follow the same test. put_line only fills pending_; hand_over empties it for flush_sink,
 * close_sink and the destructor, and takes out just the bytes that were written. Failures travel
 * as an Outcome until fail_with turns them into the end of the run, so the destructor can use the
 * same path and stay silent.
 */
#include "io/text_sink.h"

#include <cerrno>
#include <cstring>

#include "core/failure.h"
#include "io/error_number.h"

namespace stationspec::io {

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

// The file is named after what failed only when it is not the sink's own, as with a lock. A full
// disk on channel 12 reads: write failed: No space left on device, channel 12, file "a.spc".
[[noreturn]] void fail_on(const TextSink& sink, bool named_file, std::string_view what, int error_number,
                          core::FailureKind kind = core::FailureKind::write_error, const std::string& file = {}) {
    const std::string on = file.empty() ? std::string() : " \"" + file + "\"";
    core::fail({kind, sink.name(), 0,
                std::string(what) + on + ": " + std::strerror(error_number) + ", " + where(sink, named_file)});
}

// A refusal of the staged file names the output it stands for.
[[noreturn]] void refuse_on(const TextSink& sink, const std::string& refusal) {
    core::fail(core::FailureKind::refused_alias,
               "the output file \"" + sink.name() + "\" (channel " + std::to_string(sink.channel()) + ") " + refusal);
}

[[noreturn]] void fail_with(const TextSink& sink, bool named_file, const std::string& refusal, const char* failed,
                            int error, const std::string& file,
                            core::FailureKind kind = core::FailureKind::write_error) {
    // The refusal has to be looked at first: an outcome that carries one may have a null failed,
    // which cannot be made into text. For the same reason this is called only with an outcome that
    // is not ok.
    if (!refusal.empty()) refuse_on(sink, refusal);
    fail_on(sink, named_file, failed, error, kind, file);
}

}  // namespace

TextSink::~TextSink() {
    // A failure is ending the run: what was written so far still goes to the file, and a
    // second failure does not hide the first.
    hand_over();
    // Both outcomes are dropped, since an exception leaving a destructor would terminate the
    // process.
    staged_.commit();
}

void TextSink::start(std::FILE* file, int channel, std::string_view name) {
    file_ = file;
    channel_ = channel;
    name_.assign(name);
    // Lines left by a failed close, or put while nothing was open, do not leak into the new
    // output.
    pending_.clear();
}

TextSink::Outcome TextSink::hand_over() {
    if (pending_.empty()) return {};
    if (file_ != nullptr) {
        // Cleared so that a number left by an earlier call is not reported as this write's.
        errno = 0;
        const std::size_t written = std::fwrite(pending_.data(), 1, pending_.size(), file_);
        const int write_error = error_or(EIO);
        // Whatever reached the file is not handed over a second time.
        pending_.erase(0, written);
        // With 100 bytes pending and 60 written, 40 stay pending and the write counts as failed.
        if (!pending_.empty()) return {"write failed", write_error, {}, {}};
        errno = 0;
        // fwrite may only have filled the stream's buffer, so a full disk can show up first here,
        // when the bytes are no longer pending.
        if (std::fflush(file_) != 0) return {"write failed", error_or(EIO), {}, {}};
    } else if (staged_.is_staged()) {
        StagedFile::Outcome outcome;
        pending_.erase(0, staged_.append(pending_, outcome));
        // The two Outcome types order their last members differently: here file comes before
        // refusal, in StagedFile::Outcome after it. Both are strings, so a swap would compile.
        if (!outcome.ok()) return {outcome.failed, outcome.error, outcome.file, outcome.refusal};
    } else {
        return {};
    }
    // A step's lines are not kept for the next step: a station waits with next to nothing.
    if (pending_.capacity() > 1024) std::string().swap(pending_);
    return {};
}

void open_sink(TextSink& sink, const std::string& path, int channel, StagedFiles* staged, KnownAbsent absent) {
    close_sink(sink);
    // The name and channel are set before the file is created, so that a failure to create it
    // names the new output and not the one just closed.
    sink.start(nullptr, channel, path);
    const StagedFile::Outcome outcome = sink.staged_.create(path, staged, absent);
    if (!outcome.ok()) {
        fail_with(sink, true, outcome.refusal, outcome.failed, outcome.error, outcome.file,
                  core::FailureKind::cannot_open);
    }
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
    if (!outcome.ok())
        fail_with(sink, sink.file_ == nullptr, outcome.refusal, outcome.failed, outcome.error, outcome.file);
}

void close_sink(TextSink& sink) {
    if (!sink.is_open()) return;
    // Read before file_ is cleared below, after which a stream would be described as a file.
    const bool named_file = sink.file_ == nullptr;
    const TextSink::Outcome outcome = sink.hand_over();
    // The file is let go whatever the outcome; what did not reach it stays pending.
    sink.file_ = nullptr;
    // Commits even after a failed write, so that the steps already written get their final name.
    // If both fail, the write's failure is the one reported.
    const StagedFile::Outcome committed = sink.staged_.commit();
    if (!outcome.ok()) fail_with(sink, named_file, outcome.refusal, outcome.failed, outcome.error, outcome.file);
    if (!committed.ok()) {
        fail_with(sink, named_file, committed.refusal, committed.failed, committed.error, committed.file);
    }
}

std::uint64_t written_size(const TextSink& sink) { return sink.staged_.size(); }

std::string take_pending(TextSink& sink) {
    // A copy rather than a move: steps held for long then do not carry the spare capacity the
    // buffer grew to.
    std::string taken(sink.pending_);
    std::string().swap(sink.pending_);
    return taken;
}

std::size_t append_pieces_to_file(TextSink& sink, std::span<const std::string_view> pieces,
                                  StagedFile::Outcome& outcome) {
    return sink.staged_.append_pieces(pieces, outcome);
}

void cut_back_file(TextSink& sink, std::uint64_t length) { sink.staged_.cut_back(length); }

bool holds_back_well(const TextSink& sink) {
    return is_staged_under_temporary_name(sink) && !sink.staged_.keeps_descriptor();
}

bool is_staged_under_temporary_name(const TextSink& sink) {
    return sink.file_ == nullptr && sink.staged_.is_renamed_into_place();
}

void fail_writing(const TextSink& sink, const StagedFile::Outcome& outcome) {
    // The sink is taken as opened by name, and the outcome must be a failed one.
    fail_with(sink, true, outcome.refusal, outcome.failed, outcome.error, outcome.file);
}

void cut_back_sink(TextSink& sink, std::uint64_t length) {
    // Pending lines belong to the step being dropped; left here, the next flush would write them
    // after the mark. With a mark of 4000 and a file grown to 4300, the last 300 bytes go too.
    sink.pending_.clear();
    sink.staged_.cut_back(length);
}

void discard_sink(TextSink& sink) {
    // With nothing pending and nothing staged, the destructor later finds no lines to hand over.
    sink.pending_.clear();
    sink.staged_.discard();
    sink.file_ = nullptr;
}

}  // namespace stationspec::io
