#pragma once
// The one way a failed read, write or computation ends the run: a RunFailure is thrown
// where the file and the line are known, and main reports it after the output files
// have been flushed. A failure carries its kind, so that callers and tests tell failures
// apart without reading their words; the message is what the user sees.
#include <cstdint>
#include <iosfwd>
#include <stdexcept>
#include <string>
#include <string_view>

namespace stationspec::core {

enum class FailureKind {
    malformed_value,    // a value that does not read as its field, or a line too long to be one
    end_of_file,        // a file or the console ended inside what had to be read
    read_error,         // the system failed a read, or a compressed stream is corrupt
    write_error,        // a write, flush or close of an output or the console failed
    cannot_open,        // a file that does not open
    out_of_memory,      // no room for a grid or a record
    no_room_for_stamp,  // a file name with no room for the next file's stamp
    refused_alias,      // an output that is an input, two outputs that are one file, or another run's
    refused_request,    // a request refused before its run starts (its stations that cannot run
                        // together among them), which ends with the command line's status 2
    refused_value,      // an answer or a name that the run cannot take
    math_error,         // a computation with no value (the root or log of a negative)
    nothing_written,    // a run that ended in order without writing a time step
    series_gap,         // a list of files whose station record lies beyond the stamp the step expects
    interrupted,        // a stop between time steps
    internal,           // the program's own parts used amiss
};

struct Failure {
    FailureKind kind = FailureKind::internal;
    std::string file;       // the file or stream it concerns, when one does
    std::int64_t line = 0;  // the line of that file, 0 when none
    std::string message;    // the whole text the user sees

    friend bool operator==(const Failure&, const Failure&) = default;
};

// The message, as a log or a test shows a failure.
std::ostream& operator<<(std::ostream& out, const Failure& failure);

class RunFailure : public std::runtime_error {
public:
    explicit RunFailure(Failure failure) : std::runtime_error(failure.message), failure_(std::move(failure)) {}
    // A failure of the program's own making, with no file.
    explicit RunFailure(std::string message) : RunFailure(Failure{FailureKind::internal, {}, 0, std::move(message)}) {}

    FailureKind kind() const { return failure_.kind; }
    const Failure& failure() const { return failure_; }

private:
    Failure failure_;
};

// The texts that name a failed read; every message about such a read contains one.
inline constexpr std::string_view end_of_file_text = "end-of-file during read";
inline constexpr std::string_view list_syntax_text = "list-directed I/O syntax error";
inline constexpr std::string_view conversion_text = "input conversion error";

[[noreturn]] void fail(Failure failure);
[[noreturn]] void fail(FailureKind kind, std::string message);
// A failure of the program's own making (FailureKind::internal).
[[noreturn]] void fail(std::string message);
// The failure again, its kind, file and line kept, its message followed by more.
[[noreturn]] void fail_further(const RunFailure& failure, std::string_view more);

}  // namespace stationspec::core
