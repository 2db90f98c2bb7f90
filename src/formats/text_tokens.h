#pragma once
// The words of a point-spectra text file, read as its writers write them: blank-separated
// numbers (where a fixed-width field runs a negative number into the one before it, the
// sign begins a new one), 'quoted names' with blanks inside, keyword lines whose words after
// the first are a comment. Every word knows its line, for the messages.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace stationspec::formats {

class TextTokens {
public:
    // Reads the whole file; throws core::RunFailure (cannot_open) naming it when it cannot.
    explicit TextTokens(const std::string& path);

    const std::string& path() const { return path_; }
    // The line of the next word (or of the end, past the last line).
    std::int64_t line() const;
    bool at_end();

    // The next word: a quoted name without its quotes, or a run of other characters up to a
    // blank (or up to a sign that starts the next number).
    std::optional<std::string_view> word();
    // The first word of the next line that is not blank or a comment (starting with comment),
    // the rest of that line passed over; nothing at the end.
    std::optional<std::string_view> line_head(char comment);
    // The words of the rest of the current line (none after a line_head).
    std::string_view rest_of_line();
    // The next line that is not blank or a comment (starting with comment), whole.
    std::optional<std::string_view> next_line(char comment);

    // Failures of the file, at the current line: "PATH line N: what" (end_of_file at the
    // end, malformed_value otherwise).
    [[noreturn]] void fail(const std::string& what) const;
    [[noreturn]] void fail_at(std::int64_t line, const std::string& what) const;

    // The next word as a number, failing with "expected WHAT" otherwise.
    double number(const std::string& what);
    long long whole(const std::string& what);

    // A number of a word, or nothing when the word is not all of one.
    static std::optional<double> as_number(std::string_view word);
    static std::optional<long long> as_whole(std::string_view word);

private:
    void skip_blanks();

    std::string path_;
    std::string text_;
    std::size_t at_ = 0;
    std::int64_t line_ = 1;
};

}  // namespace stationspec::formats
