/*
 * Turns a list of paths, from a named file or from standard input, into matching vectors of paths
 * and line numbers. The bytes are read in blocks and gathered into one line at a time, and each
 * finished line is either kept or skipped. The refusals and listed_file_subject share one label,
 * so a list is named the same way in both.
 */
#include "app/file_list.h"

#include <cerrno>
#include <cstring>
#include <system_error>

#include "app/station_table.h"
#include "core/quoted.h"
#include "io/owned_file.h"

namespace stationspec::app {

namespace {

using core::in_quotes;

std::string list_label(const std::string& name) {
    return name == "-" ? std::string("--files-from - (standard input)") : "--files-from " + in_quotes(name);
}

// Only the test looks past leading blanks: "  a.spc" is kept as a path with its two spaces.
bool skipped(const std::string& line) {
    const std::size_t first = line.find_first_not_of(" \t");
    return first == std::string::npos || line[first] == '#';
}

}  // namespace

FileList read_file_list(const std::string& name, std::FILE* standard_input) {
    const std::string label = list_label(name);
    // Stays empty for "-", so standard input is borrowed and not closed here.
    io::OwnedFile opened;
    std::FILE* in = standard_input;
    if (name != "-") {
        opened.reset(std::fopen(name.c_str(), "rb"));
        if (!opened) {
            throw RequestRefusal(label + " cannot be opened (" + std::generic_category().message(errno) + ")");
        }
        in = opened.get();
    }
    FileList list;
    std::string line;
    std::size_t number = 1;
    const auto take_line = [&] {
        // The CR goes before the blank test, which knows only spaces and tabs: an empty CR LF line
        // would otherwise be kept as a path.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!skipped(line)) {
            list.paths.push_back(line);
            list.lines.push_back(number);
        }
        line.clear();
        ++number;
    };
    char buffer[1 << 16];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, in)) > 0) {
        for (std::size_t k = 0; k < got; ++k) {
            const char c = buffer[k];
            if (c == '\n') {
                take_line();
            } else if (c == '\0') {
                throw RequestRefusal(label + ", line " + std::to_string(number) +
                                     ": holds a NUL byte; the list takes one path a line (find -print, not -print0)");
            } else {
                line += c;
            }
        }
    }
    // fread returns 0 at the end and on an error alike; without this test a list cut short would
    // pass as whole.
    if (std::ferror(in)) {
        throw RequestRefusal(label + " cannot be read (" + std::generic_category().message(errno) + ")");
    }
    // A last line without a newline is still pending here.
    if (!line.empty()) take_line();
    if (list.paths.empty()) throw RequestRefusal(label + " names no file");
    return list;
}

std::string listed_file_subject(const std::string& list_name, const FileList& list, std::size_t k) {
    return list_label(list_name) + ", line " + std::to_string(list.lines[k]) + ": " + in_quotes(list.paths[k]);
}

}  // namespace stationspec::app
