#pragma once
// Text behind a line source, as the reader tests feed it, and the message a call ends the
// run with.
#include <cstdio>
#include <string>
#include <string_view>

#include "core/failure.h"
#include "io/line_source.h"

namespace stationspec::testing_input {

// The channels that the layers above read their spectrum files and the console through;
// the line source only passes a channel on into its messages.
inline constexpr int spectrum_channel = 11;
inline constexpr int console_input_channel = 5;

inline std::FILE* temp_stream(const std::string& content) {
    std::FILE* stream = std::tmpfile();
    std::fwrite(content.data(), 1, content.size(), stream);
    std::rewind(stream);
    return stream;
}

// A spectrum file's text (or the console's, when console is set), named as messages name it.
struct Input {
    std::FILE* stream = nullptr;
    io::LineSource source;

    explicit Input(const std::string& content, bool console = false) : stream(temp_stream(content)) {
        if (console) {
            io::open_stream_source(source, stream, console_input_channel, "console (standard input)", true);
        } else {
            io::open_stream_source(source, stream, spectrum_channel, "x.spc", false);
        }
    }
    ~Input() {
        io::close_source(source);
        std::fclose(stream);
    }
    Input(const Input&) = delete;
    Input& operator=(const Input&) = delete;

    std::string next() {
        std::string_view line;
        return io::next_line(source, line) ? std::string(line) : "(end)";
    }
};

inline std::string failure_of(auto&& action) {
    try {
        action();
    } catch (const core::RunFailure& failure) {
        return failure.what();
    }
    return "(no failure)";
}

}  // namespace stationspec::testing_input
