#pragma once
// Buffered text lines to an output file or to standard output. Every line ends in CR LF.
//
// Lines are gathered in the sink and handed to the file only by flush, in one write: the
// run flushes after each time step, so that whatever stops it, a file holds whole time
// steps. A step's bytes are let go once written: thousands of stations wait between steps.
//
// A file opened by name is staged (text/staged_file.h): written under a temporary name
// and put in place by close_sink, so that an existing file is replaced only by a run that
// writes to it, with exactly this run's lines, and keeps its earlier content when the run
// writes none.
//
// A sink that is destroyed while still open (a failure is ending the run) hands its
// pending lines to the file as well as it can and puts the file in place; only flush_sink
// and close_sink report a failed write or close.
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <string_view>

#include "io/staged_file.h"

namespace stationspec::io {

class TextSink {
public:
    TextSink() = default;
    TextSink(const TextSink&) = delete;
    TextSink& operator=(const TextSink&) = delete;
    ~TextSink();

    // Without a file the lines stay pending (tests look at them there).
    bool is_open() const { return file_ != nullptr || staged_.is_staged(); }
    int channel() const { return channel_; }
    const std::string& name() const { return name_; }
    // Where the lines go until the file is put in place: the temporary file beside it.
    const std::string& staged_name() const { return staged_.staged_path(); }
    // The bytes not yet handed to the file.
    std::string_view pending() const { return pending_; }

    friend void open_sink(TextSink& sink, const std::string& path, int channel, StagedFiles* staged,
                          KnownAbsent absent);
    friend void open_stream_sink(TextSink& sink, std::FILE* stream, int channel, std::string_view name);
    friend void put_line(TextSink& sink, std::string_view characters);
    friend void put_console_line(TextSink& sink, std::string_view characters);
    friend void flush_sink(TextSink& sink);
    friend void close_sink(TextSink& sink);
    friend void discard_sink(TextSink& sink);
    friend std::uint64_t written_size(const TextSink& sink);
    friend void cut_back_sink(TextSink& sink, std::uint64_t length);
    friend std::string take_pending(TextSink& sink);
    friend std::size_t append_pieces_to_file(TextSink& sink, std::span<const std::string_view> pieces,
                                             StagedFile::Outcome& outcome);
    friend void cut_back_file(TextSink& sink, std::uint64_t length);
    friend bool holds_back_well(const TextSink& sink);
    friend bool is_staged_under_temporary_name(const TextSink& sink);

private:
    struct Outcome {
        const char* failed = nullptr;  // what failed, or null
        int error = 0;                 // its error number
        std::string file;              // the file it failed on, when not the sink's own
        std::string refusal;           // a whole message instead
        bool ok() const { return failed == nullptr && refusal.empty(); }
    };
    // Cuts the file if that is due and hands over the pending bytes; what reached the
    // file is no longer pending.
    Outcome hand_over();
    void start(std::FILE* file, int channel, std::string_view name);

    StagedFile staged_;          // the file opened by name; not staged for a borrowed stream
    std::FILE* file_ = nullptr;  // the stream written to
    int channel_ = 0;            // the channel number that messages name
    std::string name_;           // the file name that messages name
    std::string pending_;
};

// Stages the file: its lock and its empty temporary file, an existing file unchanged. A
// file that cannot be staged, or one another run is writing, ends the run with the reason,
// the channel and the name. staged, when given, learns of the file until it is in place.
// absent: the names known from a listing of the folder not to be there.
void open_sink(TextSink& sink, const std::string& path, int channel, StagedFiles* staged = nullptr,
               KnownAbsent absent = {});

// A sink on an already open stream, such as standard output, which stays open.
void open_stream_sink(TextSink& sink, std::FILE* stream, int channel, std::string_view name);

// Appends the characters of one line and CR LF.
void put_line(TextSink& sink, std::string_view characters);

// A console line: the blank that leads every line the console is written, then the characters.
void put_console_line(TextSink& sink, std::string_view characters);

// Hands every pending byte to the file in one write; a failed write ends the run with the
// reason, the channel and the name.
void flush_sink(TextSink& sink);

// Flushes and lets the file go (putting it in place when it was opened by name); a failed
// write or rename ends the run with the reason, the channel and the name, the file let go
// all the same. Closing a sink that is not open does nothing.
void close_sink(TextSink& sink);

// Lets the file go unwritten: its temporary file and lock removed, an existing file as it
// was, the pending lines dropped.
void discard_sink(TextSink& sink);

// The bytes the file has been handed so far: a mark for cut_back_sink.
std::uint64_t written_size(const TextSink& sink);

// Drops the pending lines and cuts the file back to the mark, as far as it can be cut, so
// that a set of files that failed in one of them keeps the same whole steps in each.
void cut_back_sink(TextSink& sink, std::uint64_t length);

// For steps held back from the file and written later, several at once (see
// output::HeldSteps). These touch only the file, never the pending lines, so that another
// thread may write held steps while lines are put.
// The pending bytes, taken from the sink.
std::string take_pending(TextSink& sink);
// Appends the pieces to the staged file in one opening, as flush_sink would hand them
// over: the bytes written.
std::size_t append_pieces_to_file(TextSink& sink, std::span<const std::string_view> pieces,
                                  StagedFile::Outcome& outcome);
// Cuts the staged file back to the mark.
void cut_back_file(TextSink& sink, std::uint64_t length);
// A file staged under a temporary name and opened for each write: holding steps back
// spares it opens.
bool holds_back_well(const TextSink& sink);
// Written under a temporary name and renamed into place (not a device or FIFO, whose
// writes may wait on a reader).
bool is_staged_under_temporary_name(const TextSink& sink);
// Ends the run with a failed append's reason, the channel and the name, as flush_sink does.
[[noreturn]] void fail_writing(const TextSink& sink, const StagedFile::Outcome& outcome);

}  // namespace stationspec::io
