#pragma once
// The one way a failed read, write or computation ends the run: a RunFailure is thrown
// where the file and the line are known, and main reports it after the output files
// have been flushed.
#include <stdexcept>
#include <string>
#include <string_view>

namespace stationspec::text {

class RunFailure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The texts that name a failed read; every message about such a read contains one.
inline constexpr std::string_view end_of_file_text = "end-of-file during read";
inline constexpr std::string_view list_syntax_text = "list-directed I/O syntax error";
inline constexpr std::string_view conversion_text = "input conversion error";

[[noreturn]] void fail(std::string message);

}  // namespace stationspec::text
