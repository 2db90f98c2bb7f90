#pragma once
// The lines a sink without a file has gathered, each checked to end in CR LF.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "io/text_sink.h"

namespace stationspec::output::testing_support {

inline std::vector<std::string> lines_of(const io::TextSink& sink) {
    const std::string_view pending = sink.pending();
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < pending.size()) {
        const std::size_t end = pending.find("\r\n", start);
        EXPECT_NE(end, std::string::npos) << "a line without CR LF: " << pending.substr(start);
        if (end == std::string::npos) break;
        lines.emplace_back(pending.substr(start, end - start));
        start = end + 2;
    }
    return lines;
}

// A field of a file format: its first and last column (1-based) and the text that fills it.
struct FormatField {
    std::size_t first;
    std::size_t last;
    std::string_view text;
};

// The line of the given width that holds each field's text in its columns, blanks elsewhere.
// Each text fills its field, so that a field written one column off shows.
inline std::string line_of_fields(std::size_t width, std::initializer_list<FormatField> fields) {
    std::string line(width, ' ');
    for (const FormatField& field : fields) {
        EXPECT_EQ(field.text.size(), field.last - field.first + 1) << "columns " << field.first << "-" << field.last;
        EXPECT_LE(field.last, width);
        if (field.text.size() == field.last - field.first + 1 && field.last <= width) {
            line.replace(field.first - 1, field.text.size(), field.text);
        }
    }
    return line;
}

}  // namespace stationspec::output::testing_support
