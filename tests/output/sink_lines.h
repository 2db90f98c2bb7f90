#pragma once
// The lines a sink without a file has gathered, each checked to end in CR LF.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "text/text_sink.h"

namespace stationspec::output::testing_support {

inline std::vector<std::string> lines_of(const text::TextSink& sink) {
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

}  // namespace stationspec::output::testing_support
