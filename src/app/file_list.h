#pragma once
// A series' files listed in a file, one path a line, for archives past the argument limit
// and for pipelines from find: `--files-from FILE`, or `--files-from -` for standard input.
#include <cstdio>
#include <string>
#include <vector>

namespace stationspec::app {

struct FileList {
    std::vector<std::string> paths;
    std::vector<std::size_t> lines;  // each path's 1-based line in the list
};

// Reads the list: blank lines and lines whose first character past blanks is "#" are
// skipped, a line's CR LF end is taken as its end. A list that does not open, holds a NUL
// byte (the output of find -print0) or names no file is refused (RequestRefusal), named
// as "--files-from NAME" and its line. "-" reads standard_input.
FileList read_file_list(const std::string& name, std::FILE* standard_input);

// How a list's file is named in a message: "--files-from "list.txt", line 4: "a.spc"".
std::string listed_file_subject(const std::string& list_name, const FileList& list, std::size_t k);

}  // namespace stationspec::app
