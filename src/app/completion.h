#pragma once
// Shell completion for bash and zsh, written from the program's own options, so that an
// option added to the command line is completed without another list to keep.
#include <string>
#include <vector>

namespace stationspec::app {

struct CompletedOption {
    std::vector<std::string> names;  // as typed: "--first", "-q"
    // What its value is called in the usage ("PATH", "end|keep"); empty for a flag. A
    // path is completed by file name, a choice among words by those words.
    std::string value;
    std::string description;
};

// A script that `source` or bash-completion's folder takes: completes the options, the
// choices of an option's value, and file names where a value is a path.
std::string bash_completion(const std::vector<CompletedOption>& options);
// A #compdef function for zsh's fpath (as _stationspec).
std::string zsh_completion(const std::vector<CompletedOption>& options);

}  // namespace stationspec::app
